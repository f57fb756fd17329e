#include "notesserver/NotesPinGuard.h"

#include "platform/net/HostKey.h"

#include <QByteArray>
#include <QLocale>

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

Nanos NotesPinGuard::refillTime(double credit) const
{
    if (credit <= 0)
        return Nanos(0);
    return std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(refillEvery) * (credit / m_share));
}

Nanos NotesPinGuard::forgottenAt(Nanos proved) const
{
    const Nanos held = proved + Nanos(stationHeldFor);
    if (m_pinNewAt && proved < *m_pinNewAt)
        return std::min(held, *m_pinNewAt + Nanos(provedAgainWithin));
    return held;
}

bool NotesPinGuard::provesPinInForce(const QString& station) const
{
    const auto it = m_stations.constFind(station);
    return it != m_stations.cend() && (!m_pinNewAt || *it >= *m_pinNewAt);
}

void NotesPinGuard::forgetGoneStations(Nanos now)
{
    bool forgot = false;
    for (auto it = m_stations.begin(); it != m_stations.end();) {
        if (now > forgottenAt(it.value())) {
            it = m_stations.erase(it);
            forgot = true;
        } else {
            ++it;
        }
    }
    if (!forgot)
        return;
    forgetSpentLoans(now);
    // What came so far came at the old share's pace; what this guard holds
    // grows to the new share by the refill only.
    refill(now);
    m_share = std::max(m_share, 1.0 / double(m_stations.size() + 1));
}

void NotesPinGuard::stationProved(const QString& station, Nanos now)
{
    if (station.isEmpty())
        return;
    forgetGoneStations(now);
    if (const auto it = m_stations.find(station); it != m_stations.end()) {
        *it = now;
        return;
    }
    // One host's stations make room among themselves (a host showing one
    // certificate after another forgets none of another host's); past
    // maxStations the one heard from least lately is forgotten. Its share
    // stays spread among the others (the share never grows back), and what
    // its host was lent stays held (lendShare).
    const QString host = holderOf(station);
    int ofHost = 0;
    auto oldestOfHost = m_stations.end();
    auto oldest = m_stations.end();
    for (auto it = m_stations.begin(); it != m_stations.end(); ++it) {
        if (holderOf(it.key()) == host) {
            ++ofHost;
            if (oldestOfHost == m_stations.end() || it.value() < oldestOfHost.value())
                oldestOfHost = it;
        }
        if (oldest == m_stations.end() || it.value() < oldest.value())
            oldest = it;
    }
    if (ofHost >= stationsPerHost)
        m_stations.erase(oldestOfHost);
    else if (m_stations.size() >= maxStations)
        m_stations.erase(oldest);
    m_stations.insert(station, now);
    const double share = 1.0 / double(m_stations.size() + 1);
    if (share >= m_share)
        return;
    // The share shrinks by what the new station holds of the one budget,
    // and what this station spent stays spent: stations that each spent
    // before they learnt of each other hold together what one budget that
    // took all those checks holds, not a part of each one's own. Never so
    // low that the loan of the new share lends no check once quiet (a
    // station cut off from the others right after still lets a phone in),
    // unless what it held shrunk with its share would be lower still: what
    // one spent beyond that is what the others, which cannot know it, still
    // hold.
    refill(now);
    const double held = m_budget - failureBudget * (m_share - share);
    const double shrunk = m_budget * share / m_share;
    m_share = share;
    m_budget = std::max({held, std::min(shrunk, 1.0 - debt()), -debt()});
}

QVariantMap NotesPinGuard::saved(Nanos now) const
{
    // The names (as every version reads them) and how long ago each proved
    // the PIN, so that a relaunch forgets each when this run would have.
    QVariantList stations;
    QVariantMap provedAgo;
    for (auto it = m_stations.cbegin(); it != m_stations.cend(); ++it) {
        stations.append(it.key());
        provedAgo.insert(it.key(), std::chrono::duration<double>(std::max(Nanos(0), now - it.value())).count());
    }
    // What each host still holds of its loans, so that a relaunch lends it
    // no more than this run would.
    QVariantMap lent;
    for (auto it = m_lent.cbegin(); it != m_lent.cend(); ++it) {
        if (const double held = stillLent(*it, now); held > 0)
            lent.insert(it.key(), held);
    }
    QVariantMap saved{{QStringLiteral("budget"), budgetAt(now)}, {QStringLiteral("share"), m_share},
                      {QStringLiteral("stations"), stations}, {QStringLiteral("provedAgo"), provedAgo},
                      {QStringLiteral("lent"), lent}};
    if (m_pinNewAt)
        saved.insert(QStringLiteral("pinNewFor"), std::chrono::duration<double>(std::max(Nanos(0), now - *m_pinNewAt)).count());
    // How long the show has been quiet: a relaunch lends no check sooner.
    if (m_lastCheckedFailure)
        saved.insert(QStringLiteral("quietFor"), std::chrono::duration<double>(std::max(Nanos(0), now - *m_lastCheckedFailure)).count());
    return saved;
}

void NotesPinGuard::restore(const QVariantMap& saved, Nanos now, Nanos away)
{
    const QVariant budget = saved.value(QStringLiteral("budget"));
    const QVariant share = saved.value(QStringLiteral("share"));
    if (budget.typeId() != QMetaType::Double || share.typeId() != QMetaType::Double)
        return;
    const double savedShare = share.toDouble();
    if (!std::isfinite(savedShare) || !std::isfinite(budget.toDouble()))
        return;
    // Times of the run before, on this run's clock: `away` and how long
    // before the save (a state saved without them: as of now).
    const Nanos awayFor = std::max(Nanos(0), away);
    const auto before = [&](const QVariant& ago) -> std::optional<Nanos> {
        if (ago.typeId() != QMetaType::Double || !std::isfinite(ago.toDouble()))
            return std::nullopt;
        return now - awayFor - std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(std::clamp(ago.toDouble(), 0.0, 1e7)));
    };
    m_pinNewAt = before(saved.value(QStringLiteral("pinNewFor")));
    const QVariantMap provedAgo = saved.value(QStringLiteral("provedAgo")).toMap();
    bool forgot = false;
    for (const QVariant& station : saved.value(QStringLiteral("stations")).toList()) {
        const QString name = station.toString();
        if (name.isEmpty() || m_stations.size() >= maxStations)
            continue;
        const Nanos proved = provedAgo.contains(name) ? before(provedAgo.value(name)).value_or(now) : now;
        if (now <= forgottenAt(proved))
            m_stations.insert(name, proved);
        else
            forgot = true;
    }
    // The smaller of the share saved and the one its stations make.
    const double fromStations = 1.0 / double(m_stations.size() + 1);
    m_share = std::clamp(std::min(savedShare, fromStations), 1.0 / double(maxStations + 1), 1.0);
    const double earned = std::chrono::duration<double>(std::max(Nanos(0), away)) / std::chrono::duration<double>(refillEvery) * m_share;
    m_budget = std::clamp(budget.toDouble() + earned, -debt(), capacity());
    // Stations whose time ran out meanwhile are forgotten as a run going on
    // would have forgotten them (forgetGoneStations): their share comes
    // back, and what the budget holds grows to it by the refill only.
    if (forgot)
        m_share = std::max(m_share, fromStations);
    m_refilledAt = now;
    // A loan held at the save is held as of then: the time away counts
    // towards its end as the refill does.
    const QVariantMap lent = saved.value(QStringLiteral("lent")).toMap();
    m_lent.clear();
    for (auto it = lent.cbegin(); it != lent.cend() && m_lent.size() < maxStations; ++it) {
        const double held = it.value().toDouble();
        if (!it.key().isEmpty() && std::isfinite(held) && held > 0)
            m_lent.insert(it.key(), Lent{std::min(held, lentToOne), now - std::max(Nanos(0), away)});
    }
    if (const QVariant quiet = saved.value(QStringLiteral("quietFor")); quiet.typeId() == QMetaType::Double && std::isfinite(quiet.toDouble())) {
        const auto ago = std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(std::clamp(quiet.toDouble(), 0.0, 1e7)))
                         + std::max(Nanos(0), away);
        m_lastKey.clear();
        m_lastCheckedFailure = now - ago;
        m_othersLastCheckedFailure = m_lastCheckedFailure;
    }
}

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
    return exactHostKey(host);
}

double NotesPinGuard::budgetAt(Nanos now) const
{
    if (now <= m_refilledAt)
        return m_budget;
    // Tries borrowed beyond the share are not refilled.
    if (m_budget >= capacity())
        return m_budget;
    const double earned = std::chrono::duration<double>(now - m_refilledAt) / std::chrono::duration<double>(refillEvery) * m_share;
    return std::min(capacity(), m_budget + earned);
}

void NotesPinGuard::refill(Nanos now)
{
    m_budget = budgetAt(now);
    m_refilledAt = std::max(m_refilledAt, now);
    if (m_budget <= capacity() && m_pending == 0)
        m_ceiling = 0;
}

bool NotesPinGuard::wantsShare(Nanos now)
{
    m_lendersLookedAt = now;
    if (!m_shareWanted || stations() < 2 || now - *m_shareWanted > 2 * Nanos(shareAskEvery))
        return false;
    if (m_shareAsked && now - *m_shareAsked < Nanos(shareAskEvery))
        return false;
    m_shareAsked = now;
    return true;
}

double NotesPinGuard::stillLent(const Lent& lent, Nanos now) const
{
    // The asker's own part of the refill, split among the stations it may
    // borrow from (all but itself): together they see it hold what they
    // lent less no faster than its part comes (the parts of the stations
    // of one host, lent to as one).
    const double lenders = std::max(1, stations() - 1);
    const double came = std::chrono::duration<double>(std::max(Nanos(0), now - lent.at))
                        / std::chrono::duration<double>(refillEvery) * m_share / lenders * lent.stations;
    return std::max(0.0, lent.checks - came);
}

int NotesPinGuard::stationsOf(const QString& host) const
{
    int of = 0;
    for (auto it = m_stations.cbegin(); it != m_stations.cend(); ++it)
        of += holderOf(it.key()) == host ? 1 : 0;
    return of;
}

int NotesPinGuard::lendShare(const QString& asker, Nanos now)
{
    // A station asking itself keeps what it holds (two stations short at
    // once do not hand their tries back and forth).
    if (m_shareWanted && now - *m_shareWanted <= 2 * Nanos(shareAskEvery))
        return 0;
    forgetGoneStations(now);
    if (!provesPinInForce(asker))
        return 0;
    // What the asker's host holds, whichever of its certificates asked.
    const QString host = holderOf(asker);
    const auto held = m_lent.constFind(host);
    const double lent = held == m_lent.cend() ? 0.0 : stillLent(*held, now);
    // One check for each of its stations remembered (two stations of one
    // computer are two askers), however many certificates it showed.
    const int askers = std::clamp(stationsOf(host), 1, stationsPerHost);
    if (held == m_lent.cend() && m_lent.size() >= maxStations) {
        // Full: the host holding least of its loans makes room.
        forgetSpentLoans(now);
        if (m_lent.size() >= maxStations) {
            auto least = m_lent.begin();
            for (auto it = m_lent.begin(); it != m_lent.end(); ++it) {
                if (stillLent(*it, now) < stillLent(*least, now))
                    least = it;
            }
            m_lent.erase(least);
        }
    }
    refill(now);
    const double room = std::min(m_budget + debt(), lentToOne * askers - lent);
    if (room < shareQuantum)
        return 0;
    // Less than two checks cannot be split into one for each.
    const double giving = room < 2.0 ? room : room / 2.0;
    const int quanta = int(std::floor(giving / shareQuantum + 1e-9));
    m_budget -= quanta * shareQuantum;
    m_lent.insert(host, Lent{lent + quanta * shareQuantum, now, askers});
    return quanta;
}

QString NotesPinGuard::holderOf(const QString& station)
{
    const qsizetype at = station.lastIndexOf(QLatin1String(stationHostMark));
    return at < 0 ? station : station.mid(at + QLatin1String(stationHostMark).size());
}

void NotesPinGuard::forgetSpentLoans(Nanos now)
{
    // A host's loan is kept while it holds some of it, whether or not a
    // station of that host is still remembered: a certificate forgotten
    // and proved again (or another one of the host) is lent no more.
    for (auto it = m_lent.begin(); it != m_lent.end();) {
        if (stillLent(*it, now) <= 0)
            it = m_lent.erase(it);
        else
            ++it;
    }
}

void NotesPinGuard::borrowShare(int quanta, Nanos now)
{
    // No more than one station's part of the show's budget and loans (or
    // one check) can come from one lender: a peer answering with more
    // makes no tries, and what goes beyond is dropped.
    const double most = std::max(1.0, double(failureBudget + quietDebt) / double(stations()));
    quanta = std::clamp(quanta, 0, int(std::ceil(most / shareQuantum - 1e-9)));
    if (quanta == 0)
        return;
    refill(now);
    // Never more than the whole budget: what goes beyond it is dropped.
    m_budget = std::min(m_budget + quanta * shareQuantum, double(failureBudget));
    m_ceiling = std::max(m_ceiling, m_budget);
    if (m_budget >= 1.0)
        m_shareWanted.reset();
}

Nanos NotesPinGuard::othersLastCheckedFailure(const QString& key) const
{
    const std::optional<Nanos>& last = key == m_lastKey ? m_othersLastCheckedFailure : m_lastCheckedFailure;
    return last.value_or(Nanos::min() / 2);
}

void NotesPinGuard::noteAttempt(const QString& key, Record* record, Nanos now, bool checked)
{
    if (checked) {
        if (key != m_lastKey) {
            m_othersLastCheckedFailure = m_lastCheckedFailure;
            m_lastKey = key;
        }
        m_lastCheckedFailure = now;
    }
    m_lastAttempt = now;
    if (!record)
        return;
    record->lastSeen = now;
    ++record->attempts;
}

std::optional<int> NotesPinGuard::reserve(const QString& host, Nanos now, bool rightPin)
{
    settleStale(now);
    forgetGoneStations(now);
    const QString key = hostKey(host);
    Record* record = recordFor(key, now);
    std::optional<Nanos> wait;
    const double budget = budgetAt(now);
    if (record && record->lockedUntil > now) {
        wait = record->lockedUntil - now;
    } else if (budget < 1.0) {
        // The bucket is empty: a check lent once no other host's wrong PIN
        // has been checked for quietAfter, or the bucket's next refill.
        Nanos quietFor = now - othersLastCheckedFailure(key);
        // Refusals break no one's quiet (a phone that mistyped may keep
        // trying, and phones told to come back do not hold each other up),
        // but a host's own checked PINs break its own: a lone guesser is
        // lent one check per quietAfter.
        if (record && record->lastChecked)
            quietFor = std::min(quietFor, now - *record->lastChecked);
        // A try being checked now (its end not yet known) is no quiet
        // either: lent checks go one at a time.
        if (m_pending > 0)
            quietFor = Nanos(0);
        const Nanos untilQuiet = std::max(Nanos(0), Nanos(quietAfter) - quietFor);
        const Nanos untilLent = std::max(untilQuiet, refillTime(1.0 - debt() - budget - 1e-9));
        if (untilLent > Nanos(0))
            wait = std::min(untilLent, refillTime(1.0 - budget));
    }
    if (wait) {
        if (!rightPin)
            noteAttempt(key, record, now, false);
        // The other stations may hold tries: asked for them, this one may
        // check again within shareAskEvery.
        if (!(record && record->lockedUntil > now) && stations() > 1 && m_lendersLookedAt
            && now - *m_lendersLookedAt < Nanos(lendersLookWithin)) {
            m_shareWanted = now;
            // A wait within the quiet is told as it is; a longer one is
            // what the lending shortens.
            if (*wait > Nanos(quietAfter))
                wait = Nanos(shareAskEvery);
        }
        // A station forgotten meanwhile makes the share larger.
        if (!m_stations.isEmpty() && !(record && record->lockedUntil > now)) {
            Nanos firstForgotten = Nanos::max();
            for (const Nanos proved : std::as_const(m_stations))
                firstForgotten = std::min(firstForgotten, forgottenAt(proved));
            wait = std::min(*wait, std::max(Nanos(1), firstForgotten - now + Nanos(1)));
        }
        return secondsUntil(*wait);
    }
    // Taken before the check: from the bucket, or lent from its refill to come.
    m_shareWanted.reset();
    refill(now);
    m_budget -= 1.0;
    if (record) {
        ++record->pending;
        ++m_pending;
        m_trying.insert(key);
        record->reservedAt = now;
        record->lastSeen = now;
        countTowardsLock(*record, now);
    }
    return std::nullopt;
}

void NotesPinGuard::settleStale(Nanos now)
{
    if (m_trying.isEmpty())
        return;
    const QSet<QString> trying = m_trying;
    for (const QString& key : trying) {
        const auto it = m_hosts.find(key);
        if (it == m_hosts.end() || it->pending <= 0) {
            m_trying.remove(key);
            continue;
        }
        if (now - it->reservedAt <= Nanos(longestTry))
            continue;
        while (it->pending > 0)
            settle(key, false, now);
    }
}

void NotesPinGuard::countTowardsLock(Record& record, Nanos now)
{
    if (++record.failures < attemptsBeforeLock)
        return;
    record.failures = 0;
    const auto lock = std::min<Nanos>(firstLock * (qint64(1) << std::min(record.locks, 16)), longestLock);
    ++record.locks;
    record.lockedUntil = now + lock;
}

void NotesPinGuard::noteChecked(const QString& key, Record* record, Nanos now)
{
    ++m_failuresChecked;
    if (budgetAt(now) < 1.0)
        m_budgetSpentAt = now;
    noteAttempt(key, record, now, true);
    if (record)
        record->lastChecked = now;
}

NotesPinGuard::Record* NotesPinGuard::endPending(const QString& key)
{
    const auto it = m_hosts.find(key);
    if (it == m_hosts.end() || it->pending <= 0)
        return nullptr;
    --it->pending;
    --m_pending;
    if (it->pending == 0)
        m_trying.remove(key);
    return &*it;
}

void NotesPinGuard::settle(const QString& host, bool right, Nanos now)
{
    const QString key = hostKey(host);
    Record* const it = endPending(key);
    if (!it)
        return;
    if (!right) {
        noteChecked(key, it, now);
        return;
    }
    // Given back; the host starts over, and a lock its tries at once set
    // meanwhile protects nothing from a host that knows the PIN.
    refill(now);
    m_budget = std::min(ceiling(), m_budget + 1.0);
    it->failures = 0;
    it->locks = 0;
    it->attempts = 0;
    it->lockedUntil = std::min(it->lockedUntil, now);
    it->lastSeen = std::max(it->lastSeen, now);
}

void NotesPinGuard::release(const QString& host, Nanos now)
{
    Record* const it = endPending(hostKey(host));
    if (!it)
        return;
    // reserve() counted it towards the host's lock as it took it.
    if (it->failures > 0)
        --it->failures;
    refill(now);
    m_budget = std::min(ceiling(), m_budget + 1.0);
}

void NotesPinGuard::recordTold(const QString& host, Nanos now)
{
    // The station that checked it paid for it from its own share: here it
    // counts towards the host's lock and the news of guessing only, so one
    // wrong PIN never spends two stations' shares.
    const QString key = hostKey(host);
    Record* record = recordFor(key, now);
    noteChecked(key, record, now);
    if (record)
        countTowardsLock(*record, now);
}

void NotesPinGuard::startAfresh(Nanos now)
{
    // Only the stations that prove the new PIN count: the others are
    // forgotten once the links had the time to prove it again (from the
    // latest PIN), and are lent nothing meanwhile. Until then they keep the
    // share, so a new PIN makes no station hold more.
    m_pinNewAt = now;
    m_budget = capacity();
    m_lent.clear();
    m_ceiling = 0;
    m_shareWanted.reset();
    m_refilledAt = std::max(m_refilledAt, now);
    m_lastKey.clear();
    m_lastCheckedFailure.reset();
    m_othersLastCheckedFailure.reset();
    m_pending = 0;
    m_trying.clear();
    for (Record& record : m_hosts) {
        record.failures = 0;
        record.locks = 0;
        record.lockedUntil = Nanos(0);
        record.lastChecked.reset();
        record.pending = 0;
    }
}

NotesPinGuard::Record* NotesPinGuard::recordFor(const QString& key, Nanos now)
{
    auto it = m_hosts.find(key);
    if (it != m_hosts.end()) {
        // Quiet for long, not locked and trying nothing: a host starts afresh.
        if (it->lockedUntil <= now && it->pending == 0 && now - it->lastSeen > forgetAfter)
            *it = Record{};
        return &*it;
    }
    if (m_hosts.size() >= maxHosts) {
        // The host heard from least lately makes room, a locked one never.
        auto victim = m_hosts.end();
        for (auto candidate = m_hosts.begin(); candidate != m_hosts.end(); ++candidate) {
            if (candidate->lockedUntil > now || candidate->pending > 0)
                continue;
            if (victim == m_hosts.end() || candidate->lastSeen < victim->lastSeen)
                victim = candidate;
        }
        if (victim == m_hosts.end())
            return nullptr;
        m_hosts.erase(victim);
    }
    Record fresh;
    fresh.lastSeen = now;
    return &*m_hosts.insert(key, fresh);
}

bool NotesPinGuard::guessingUnderWay(Nanos now) const
{
    return m_budgetSpentAt && m_lastAttempt && now - *m_lastAttempt < guessingEndsAfter;
}

QStringList NotesPinGuard::guessingHosts(Nanos now, int* total) const
{
    std::vector<std::pair<qint64, QString>> seen;
    if (guessingUnderWay(now))
        for (auto it = m_hosts.constBegin(); it != m_hosts.constEnd(); ++it)
            if (it->attempts > 0 && now - it->lastSeen < guessingEndsAfter)
                seen.emplace_back(it->attempts, it.key());
    if (total)
        *total = int(seen.size());
    const auto named = seen.begin() + std::min<std::ptrdiff_t>(namedHosts, std::ptrdiff_t(seen.size()));
    std::partial_sort(seen.begin(), named, seen.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    QStringList hosts;
    for (auto it = seen.begin(); it != named; ++it)
        hosts.append(it->second);
    return hosts;
}

QString NotesPinGuard::guessingHostsText(Nanos now) const
{
    int total = 0;
    const QStringList named = guessingHosts(now, &total);
    if (named.isEmpty())
        return QStringLiteral("unknown addresses");
    QString text = named.join(QStringLiteral(", "));
    if (const int others = total - int(named.size()); others > 0)
        text += QStringLiteral(" and %1 other %2").arg(QLocale::c().toString(others), others == 1 ? QStringLiteral("address") : QStringLiteral("addresses"));
    return text;
}

std::optional<NotesPinGuard::GuessingNews> NotesPinGuard::guessingNews(Nanos now)
{
    const bool underWay = guessingUnderWay(now);
    if (underWay != m_guessingReported) {
        m_guessingReported = underWay;
        m_hostsTold = underWay ? guessingHostsText(now) : QString();
        return underWay ? GuessingNews::started : GuessingNews::ended;
    }
    if (!underWay)
        return std::nullopt;
    QString hosts = guessingHostsText(now);
    if (hosts == m_hostsTold)
        return std::nullopt;
    m_hostsTold = std::move(hosts);
    return GuessingNews::hostsChanged;
}

void NotesPinGuard::watchGuessing(Scheduler& scheduler, std::function<void(GuessingNews news)> tell)
{
    if (m_guessingLook.isPending())
        return;
    if (const std::optional<GuessingNews> news = guessingNews(scheduler.clock().now()))
        tell(*news);
    if (!guessingUnderWay(scheduler.clock().now()))
        return;
    // Dropped when the guard goes first (its destructor cancels it).
    m_guessingLook = scheduler.schedule(guessingLookEvery, [this, &scheduler, tell = std::move(tell)] {
        watchGuessing(scheduler, tell);
    });
}

std::vector<std::chrono::seconds> NotesPinGuard::fastestGuesses(int guesses)
{
    NotesPinGuard guard;
    Nanos now{0};
    int fresh = 0;
    std::vector<std::chrono::seconds> times;
    times.reserve(std::size_t(std::max(0, guesses)));
    while (int(times.size()) < guesses) {
        // A fresh address for each check can do whatever a used one can.
        const QString host = QStringLiteral("10.%1.%2.%3").arg(fresh >> 16 & 255).arg(fresh >> 8 & 255).arg(fresh & 255);
        if (const auto wait = guard.reserve(host, now)) {
            // It asks again, from the same address, once the wait is over.
            now += std::chrono::seconds(*wait);
            continue;
        }
        guard.settle(host, false, now);
        times.push_back(std::chrono::duration_cast<std::chrono::seconds>(now));
        ++fresh;
    }
    return times;
}

std::chrono::seconds NotesPinGuard::shortestTimeFor(int guesses)
{
    const std::vector<std::chrono::seconds> times = fastestGuesses(guesses);
    return times.empty() ? std::chrono::seconds(0) : times.back();
}

}  // namespace corvallet
