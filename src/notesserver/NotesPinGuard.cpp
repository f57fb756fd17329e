#include "notesserver/NotesPinGuard.h"

#include <QByteArray>
#include <QHostAddress>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {
using Nanos = std::chrono::nanoseconds;

int secondsUntil(Nanos left)
{
    return std::max(1, int(std::chrono::ceil<std::chrono::seconds>(left).count()));
}
}  // namespace

NotesPinGuard::~NotesPinGuard()
{
    m_guessingLook.cancel();
}

bool NotesPinGuard::sameText(const QString& candidate, const QString& pin)
{
    const QByteArray a = candidate.toUtf8();
    const QByteArray b = pin.toUtf8();
    // Every byte of the longer text is looked at whatever the content.
    const qsizetype n = std::max(a.size(), b.size());
    unsigned difference = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned x = i < a.size() ? uchar(a[i]) : 0u;
        const unsigned y = i < b.size() ? uchar(b[i]) : 0u;
        difference |= x ^ y;
    }
    return difference == 0;
}

QString NotesPinGuard::hostKey(const QString& host)
{
    QHostAddress address;
    if (!address.setAddress(host))
        return host;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

double NotesPinGuard::creditAt(double credit, int cap, Nanos now) const
{
    if (now <= m_refilledAt)
        return credit;
    const double earned = std::chrono::duration<double>(now - m_refilledAt) / std::chrono::duration<double>(refillEvery);
    return std::min(double(cap), credit + earned);
}

void NotesPinGuard::refill(Nanos now)
{
    m_budget = creditAt(m_budget, failureBudget, now);
    m_newHostCredit = creditAt(m_newHostCredit, newHostChecks, now);
    m_refilledAt = std::max(m_refilledAt, now);
}

Nanos NotesPinGuard::paceGap() const
{
    const Nanos gap = firstPace * (qint64(1) << std::min(m_pacedFailures, 16));
    return std::min<Nanos>(gap, slowestPace);
}

std::optional<int> NotesPinGuard::retryAfter(const QString& host, Nanos now) const
{
    const auto it = m_hosts.constFind(hostKey(host));
    const Record* record = it == m_hosts.constEnd() ? nullptr : &*it;
    if (record && record->lockedUntil > now)
        return secondsUntil(record->lockedUntil - now);
    if (record && record->knowsPin)
        return std::nullopt;
    const double budget = creditAt(m_budget, failureBudget, now);
    if (budget >= 1.0 || now >= m_nextPaced)
        return std::nullopt;
    const bool stale = record && now - record->lastSeen > forgetAfter;
    const bool fresh = !record || stale || (record->failures == 0 && record->locks == 0);
    const double newHostCredit = creditAt(m_newHostCredit, newHostChecks, now);
    if (fresh && newHostCredit >= 1.0)
        return std::nullopt;
    // The first of: the next paced attempt, the budget's next refill, and
    // for a fresh host the allowance's.
    auto untilCredit = [](double credit) {
        return std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(refillEvery) * (1.0 - credit));
    };
    Nanos wait = std::min(m_nextPaced - now, untilCredit(budget));
    if (fresh)
        wait = std::min(wait, untilCredit(newHostCredit));
    return secondsUntil(wait);
}

NotesPinGuard::Record* NotesPinGuard::recordFor(const QString& key, Nanos now)
{
    auto it = m_hosts.find(key);
    if (it != m_hosts.end()) {
        // Quiet for long and not locked: a host starts afresh (a mark of
        // knowing the PIN is kept).
        if (!it->knowsPin && it->lockedUntil <= now && now - it->lastSeen > forgetAfter)
            *it = Record{};
        return &*it;
    }
    if (m_hosts.size() >= maxHosts) {
        // The host heard from least lately makes room; one that knows the
        // PIN only when no other can, and a locked one never.
        auto victim = m_hosts.end();
        for (auto candidate = m_hosts.begin(); candidate != m_hosts.end(); ++candidate) {
            if (candidate->lockedUntil > now)
                continue;
            if (victim == m_hosts.end() || (victim->knowsPin && !candidate->knowsPin)
                || (victim->knowsPin == candidate->knowsPin && candidate->lastSeen < victim->lastSeen))
                victim = candidate;
        }
        if (victim == m_hosts.end())
            return nullptr;
        if (victim->knowsPin)
            --m_knownHosts;
        m_hosts.erase(victim);
    }
    return &*m_hosts.insert(key, Record{});
}

void NotesPinGuard::recordFailure(const QString& host, Nanos now)
{
    refill(now);
    ++m_failuresChecked;
    Record* record = recordFor(hostKey(host), now);
    const bool fresh = !record || (record->failures == 0 && record->locks == 0);
    // What pays for this failure, in the order retryAfter() lets one through.
    if (record && record->knowsPin) {
        record->knowsPin = false;
        --m_knownHosts;
    } else if (m_budget >= 1.0) {
        m_budget -= 1.0;
    } else if (now >= m_nextPaced || !fresh || m_newHostCredit < 1.0) {
        // The paced attempt (or one that nothing let through: it moves the
        // pace on all the same).
        if (now - m_lastPaced > paceResetAfter)
            m_pacedFailures = 0;
        m_nextPaced = std::max(now, m_nextPaced) + paceGap();
        ++m_pacedFailures;
        m_lastPaced = now;
    } else {
        m_newHostCredit -= 1.0;
    }
    if (m_budget < 1.0)
        m_budgetSpentAt = now;
    if (!record)
        return;
    record->lastSeen = now;
    if (++record->failures < attemptsBeforeLock)
        return;
    record->failures = 0;
    const auto lock = std::min<Nanos>(firstLock * (qint64(1) << std::min(record->locks, 16)), longestLock);
    ++record->locks;
    record->lockedUntil = now + lock;
}

void NotesPinGuard::recordSuccess(const QString& host, Nanos now)
{
    Record* record = recordFor(hostKey(host), now);
    if (!record)
        return;
    record->failures = 0;
    record->locks = 0;
    record->lastSeen = now;
    if (record->knowsPin)
        return;
    if (m_knownHosts >= maxKnownHosts) {
        // The known host heard from least lately loses its mark.
        auto oldest = m_hosts.end();
        for (auto it = m_hosts.begin(); it != m_hosts.end(); ++it)
            if (it->knowsPin && (oldest == m_hosts.end() || it->lastSeen < oldest->lastSeen))
                oldest = it;
        if (oldest != m_hosts.end()) {
            oldest->knowsPin = false;
            --m_knownHosts;
        }
    }
    record->knowsPin = true;
    ++m_knownHosts;
}

bool NotesPinGuard::guessingUnderWay(Nanos now) const
{
    return m_budgetSpentAt && now - *m_budgetSpentAt < paceResetAfter;
}

std::optional<bool> NotesPinGuard::guessingNews(Nanos now)
{
    const bool underWay = guessingUnderWay(now);
    if (underWay == m_guessingReported)
        return std::nullopt;
    m_guessingReported = underWay;
    return underWay;
}

void NotesPinGuard::watchGuessing(Scheduler& scheduler, std::function<void(bool underWay)> tell)
{
    if (const std::optional<bool> news = guessingNews(scheduler.clock().now()))
        tell(*news);
    if (!guessingUnderWay(scheduler.clock().now()) || m_guessingLook.isPending())
        return;
    // Dropped when the guard goes first (its destructor cancels it).
    m_guessingLook = scheduler.schedule(guessingLookEvery, [this, &scheduler, tell = std::move(tell)] {
        watchGuessing(scheduler, tell);
    });
}

std::chrono::seconds NotesPinGuard::shortestTimeFor(int guesses)
{
    NotesPinGuard guard;
    Nanos now{0};
    int fresh = 0;
    for (int failed = 0; failed < guesses;) {
        // A fresh address can do whatever a used one can (a stranger has
        // none that knows the PIN).
        const QString host = QStringLiteral("10.%1.%2.%3").arg(fresh >> 16 & 255).arg(fresh >> 8 & 255).arg(fresh & 255);
        if (const auto wait = guard.retryAfter(host, now)) {
            now += std::chrono::seconds(*wait);
            continue;
        }
        guard.recordFailure(host, now);
        ++fresh;
        ++failed;
    }
    return std::chrono::duration_cast<std::chrono::seconds>(now);
}

}  // namespace corvallet
