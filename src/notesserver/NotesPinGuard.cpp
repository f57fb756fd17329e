#include "notesserver/NotesPinGuard.h"

#include <QByteArray>

#include <algorithm>

namespace corvallet {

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

std::optional<int> NotesPinGuard::retryAfter(const QString& host, std::chrono::nanoseconds now) const
{
    const auto it = m_hosts.constFind(host);
    if (it == m_hosts.constEnd() || it->lockedUntil <= now)
        return std::nullopt;
    const auto left = it->lockedUntil - now;
    return int(std::chrono::ceil<std::chrono::seconds>(left).count());
}

void NotesPinGuard::recordFailure(const QString& host, std::chrono::nanoseconds now)
{
    if (!m_hosts.contains(host) && m_hosts.size() >= maxHosts) {
        auto oldest = m_hosts.begin();
        for (auto it = m_hosts.begin(); it != m_hosts.end(); ++it)
            if (it->lastSeen < oldest->lastSeen && it->lockedUntil <= now)
                oldest = it;
        m_hosts.erase(oldest);
    }
    Record& record = m_hosts[host];
    record.lastSeen = now;
    if (++record.failures < attemptsBeforeLock)
        return;
    record.failures = 0;
    const auto lock = std::min<std::chrono::nanoseconds>(firstLock * (1LL << std::min(record.locks, 10)), longestLock);
    ++record.locks;
    record.lockedUntil = now + lock;
}

void NotesPinGuard::recordSuccess(const QString& host)
{
    m_hosts.remove(host);
}

}  // namespace corvallet
