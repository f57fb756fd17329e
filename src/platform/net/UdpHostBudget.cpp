#include "platform/net/UdpHostBudget.h"

#include <QHash>

#include <algorithm>
#include <mutex>

namespace corvallet {

UdpHostBudget::UdpHostBudget() : UdpHostBudget(Limits{}) {}

UdpHostBudget::UdpHostBudget(Limits limits) : m_limits(limits), m_entries(kHosts * 2) {}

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

bool UdpHostBudget::take(const QString& host, std::chrono::nanoseconds now)
{
    const std::lock_guard hold(m_lock);
    const long long window = now.count() / std::max<long long>(1, m_limits.window.count());
    if (window != m_window) {
        m_window = window;
        m_taken = 0;
        m_newcomersTaken = 0;
        m_used = 0;
    }
    Entry& entry = entryFor(host);
    if (entry.count >= m_limits.perHost)
        return false;
    if (m_taken >= m_limits.total) {
        if (entry.count > 0 || m_newcomersTaken >= m_limits.newcomers)
            return false;
        ++m_newcomersTaken;
    }
    ++entry.count;
    ++m_taken;
    return true;
}

}  // namespace corvallet
