#include "platform/net/UdpHostBudget.h"

#include <QHash>

#include <algorithm>
#include <mutex>

namespace corvallet {

UdpHostBudget::UdpHostBudget() : UdpHostBudget(Limits{}) {}

UdpHostBudget::UdpHostBudget(Limits limits) : m_limits(limits), m_entries(kHosts * 2)
{
    m_regulars.reserve(kRegulars);
    m_calmNow.reserve(std::size_t(std::max(0, m_limits.calmHosts)));
    m_known.reserve(kRegulars + 64);
}

UdpHostBudget::Entry& UdpHostBudget::entryFor(const QString& key)
{
    // Open addressing; an entry of an earlier window is free again.
    const std::size_t mask = m_entries.size() - 1;
    for (std::size_t i = qHash(key) & mask;; i = (i + 1) & mask) {
        Entry& entry = m_entries[i];
        if (entry.window == m_window && entry.key == key)
            return entry;
        if (entry.window != m_window) {
            if (m_used >= kHosts)
                break;
            ++m_used;
            entry.key = key;
            entry.count = 0;
            entry.window = m_window;
            return entry;
        }
    }
    if (m_crowd.window != m_window) {
        m_crowd.window = m_window;
        m_crowd.count = 0;
    }
    return m_crowd;
}

UdpHostBudget::Entry& UdpHostBudget::knownEntryFor(const QString& key, std::chrono::nanoseconds now)
{
    // Few: configured hosts and kRegulars. An entry of an earlier window,
    // or of a host no longer known, is used again; a host's bucket stays
    // with its entry across windows.
    Entry* free = nullptr;
    for (Entry& entry : m_known) {
        if (entry.key == key) {
            if (entry.window != m_window) {
                entry.window = m_window;
                entry.count = 0;
            }
            return entry;
        }
        if (!free && entry.window != m_window)
            free = &entry;
    }
    if (!free) {
        m_known.emplace_back();
        free = &m_known.back();
    }
    free->key = key;
    free->window = m_window;
    free->count = 0;
    free->tokens = double(std::max(0, m_limits.knownBurst));
    free->filledAt = now;
    return *free;
}

bool UdpHostBudget::takeFromBucket(Entry& entry, std::chrono::nanoseconds now, int cost) const
{
    if (m_limits.knownBurst < 0)
        return true;
    if (now > entry.filledAt) {
        entry.tokens = std::min(double(m_limits.knownBurst),
                                entry.tokens
                                    + std::chrono::duration<double>(now - entry.filledAt).count()
                                          * m_limits.knownPerSecond);
        entry.filledAt = now;
    }
    const double taken = double(std::max(1, cost));
    if (entry.tokens < taken)
        return false;
    entry.tokens -= taken;
    return true;
}

bool UdpHostBudget::knownLocked(const QString& key) const
{
    if (m_configured.contains(key))
        return true;
    return std::any_of(m_regulars.begin(), m_regulars.end(), [&](const Regular& r) { return r.key == key; });
}

bool UdpHostBudget::isKnown(const QString& host) const
{
    const std::lock_guard hold(m_lock);
    return knownLocked(host);
}

void UdpHostBudget::setKnown(const QStringList& hosts, const QStringList& unbounded)
{
    const std::lock_guard hold(m_lock);
    m_configured = hosts + unbounded;
    m_unbounded = unbounded;
    if (m_known.capacity() < std::size_t(hosts.size()) + kRegulars)
        m_known.reserve(std::size_t(hosts.size()) + kRegulars);
}

void UdpHostBudget::restart(std::chrono::nanoseconds now)
{
    const std::lock_guard hold(m_lock);
    m_origin = now;
    m_restarted = true;
}

void UdpHostBudget::rollCalm(long long calmWindow)
{
    if (calmWindow == m_calmWindow)
        return;
    // A calm window over, after a calm one: the hosts heard in it are
    // expected from now on. A crowd's first hosts are not: their window
    // did not end calm.
    if (isCalm())
        for (const QString& key : m_calmNow)
            if (!knownLocked(key))
                earn(key, m_calmWindow);
    m_calmBefore = calmWindow == m_calmWindow + 1 ? m_calmNow.size() : 0;
    m_calmNow.clear();
    m_calmWindow = calmWindow;
}

void UdpHostBudget::hearCalm(const QString& key)
{
    if (m_calmNow.size() < std::size_t(std::max(0, m_limits.calmHosts))
        && std::find(m_calmNow.begin(), m_calmNow.end(), key) == m_calmNow.end())
        m_calmNow.push_back(key);
}

bool UdpHostBudget::isCalm() const
{
    const auto calm = std::size_t(std::max(0, m_limits.calmHosts));
    return m_calmNow.size() < calm && m_calmBefore < calm;
}

void UdpHostBudget::earn(const QString& key, long long window)
{
    if (m_regulars.size() < kRegulars) {
        m_regulars.push_back({key, window});
        return;
    }
    // Full: the one heard longest ago gives way, if it has been idle long.
    auto oldest = std::min_element(m_regulars.begin(), m_regulars.end(),
                                   [](const Regular& a, const Regular& b) { return a.lastWindow < b.lastWindow; });
    if (window - oldest->lastWindow >= kRegularIdleWindows)
        *oldest = {key, window};
}

UdpHostBudget::Verdict UdpHostBudget::judge(const QString& host, std::chrono::nanoseconds now, int cost)
{
    const std::lock_guard hold(m_lock);
    const long long index = std::max<long long>(0, (now - m_origin).count())
                            / std::max<long long>(1, m_limits.window.count());
    if (index != m_windowIndex || m_restarted) {
        m_restarted = false;
        m_windowIndex = index;
        ++m_window;
        m_taken = 0;
        m_newcomersTaken = 0;
        m_used = 0;
    }
    const long long calmWindow = now.count() / std::max<long long>(1, m_limits.calmWindow.count());
    rollCalm(calmWindow);
    hearCalm(host);
    // A known host: its own share, outside the strangers'.
    for (Regular& regular : m_regulars)
        if (regular.key == host)
            regular.lastWindow = calmWindow;
    if (knownLocked(host)) {
        if (m_unbounded.contains(host))
            return Verdict::known;
        Entry& entry = knownEntryFor(host, now);
        if (m_limits.knownPerHost >= 0 && entry.count >= m_limits.knownPerHost)
            return Verdict::refused;
        if (!takeFromBucket(entry, now, cost))
            return Verdict::refused;
        ++entry.count;
        return Verdict::known;
    }
    Entry& entry = entryFor(host);
    if (entry.count >= m_limits.perHost)
        return Verdict::refused;
    if (m_taken >= m_limits.total) {
        if (entry.count > 0 || m_newcomersTaken >= m_limits.newcomers)
            return Verdict::refused;
        ++m_newcomersTaken;
    }
    ++entry.count;
    ++m_taken;
    return Verdict::stranger;
}

}  // namespace corvallet
