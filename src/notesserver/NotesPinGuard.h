#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

namespace corvallet {

// The PIN test of the notes server: a comparison whose time does not depend
// on where the texts differ, and a limit on wrong attempts per remote host.
// After `attemptsBeforeLock` wrong PINs in a row a host is refused for a
// while (30 s, doubling with each further lock up to 15 minutes); a right
// PIN clears its record. At most `maxHosts` hosts are remembered; the one
// not heard from longest makes room. Main thread.
class NotesPinGuard {
public:
    static constexpr int attemptsBeforeLock = 5;
    static constexpr int maxHosts = 1024;
    static constexpr std::chrono::seconds firstLock{30};
    static constexpr std::chrono::seconds longestLock{900};

    static bool sameText(const QString& candidate, const QString& pin);

    // Seconds (rounded up) until the host may try again; none when it may now.
    std::optional<int> retryAfter(const QString& host, std::chrono::nanoseconds now) const;
    void recordFailure(const QString& host, std::chrono::nanoseconds now);
    void recordSuccess(const QString& host);
    int hostCount() const { return int(m_hosts.size()); }

private:
    struct Record {
        int failures = 0;
        int locks = 0;
        std::chrono::nanoseconds lockedUntil{0};
        std::chrono::nanoseconds lastSeen{0};
    };
    QHash<QString, Record> m_hosts;
};

}  // namespace corvallet
