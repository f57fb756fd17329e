#pragma once

#include "foundation/PriorityInheritingMutex.h"

#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstddef>
#include <vector>

namespace corvallet {

// How many of one costly kind of datagram (an OSC note, which makes a still
// and lands in the take; a console cue, which lands in the take) the hosts
// that send it may have taken in, in each window of the monotonic clock.
//
// Hosts whose datagrams are expected (known) are counted on their own:
// each at most knownPerHost a window (none: without bound), and where
// knownBurst is set at most that many at once and knownPerSecond after it,
// whatever the others send. A host is known when it is configured (setKnown: the
// console's address, the remembered targets), or when it earned it: it
// sent in a calm window (one that ended with fewer than calmHosts hosts
// heard, after another such), so a host that sent before a crowd came
// keeps its share through it, and the crowd's first hosts earn nothing. At most kRegulars earn
// it; one not heard for kRegularIdleWindows windows gives its place to the
// next.
//
// Every other host (a stranger) at most perHost a window, and all of them
// together at most total; past that total, a stranger that has had none yet
// this window still gets one, up to newcomers more. So a crowd of addresses
// has at most total + newcomers a window taken in, however many addresses
// it has, and one that sends much never shuts out one that sends little.
// The first kHosts hosts of a window are counted each on its own, later
// ones together. Judged where the datagram is read, before the main thread
// sees it. Any thread (a lock of its own, shared with nobody else;
// priority inheriting, for a real-time reader).
class UdpHostBudget {
public:
    struct Limits {
        int perHost = 5;
        int total = 20;
        int newcomers = 20;
        std::chrono::nanoseconds window = std::chrono::seconds(10);
        // A known host's own share a window; negative: without bound.
        int knownPerHost = 5;
        // Hosts heard in a calm window (and the one before) below this:
        // they earn their place as known when it ends.
        int calmHosts = 4;
        std::chrono::nanoseconds calmWindow = std::chrono::seconds(10);
        // A known host's datagrams at once (a bucket of this many, filled
        // again at knownPerSecond, whatever the windows); negative: none.
        int knownBurst = -1;
        double knownPerSecond = 0;
    };
    static constexpr std::size_t kHosts = 512;
    static constexpr std::size_t kRegulars = 16;
    static constexpr int kRegularIdleWindows = 6;

    // What take() decided.
    enum class Verdict { stranger, known, refused };

    UdpHostBudget();
    explicit UdpHostBudget(Limits limits);

    // Whether `host`'s datagram at `now` (monotonic) is taken in; counted
    // when it is. `cost`: what it takes of a known host's bucket
    // (knownBurst), at least 1.
    bool take(const QString& host, std::chrono::nanoseconds now) { return judge(host, now) != Verdict::refused; }
    Verdict judge(const QString& host, std::chrono::nanoseconds now, int cost = 1);
    // The configured hosts (their keys, shareHostKey), in place of the last;
    // `unbounded` (known too) are counted without any bound (this
    // computer's own programs, which no host of the network can send as).
    void setKnown(const QStringList& hosts, const QStringList& unbounded = {});
    // Starts a fresh window at `now` (a new take): every share is whole
    // again; who is known stays.
    void restart(std::chrono::nanoseconds now);
    bool isKnown(const QString& host) const;
    const Limits& limits() const { return m_limits; }

private:
    struct Entry {
        QString key;
        int count = 0;
        long long window = -1;
        // A known host's bucket (knownBurst): what is left, and when.
        double tokens = 0;
        std::chrono::nanoseconds filledAt{0};
    };
    struct Regular {
        QString key;
        long long lastWindow = -1;
    };
    Entry& entryFor(const QString& key);
    Entry& knownEntryFor(const QString& key, std::chrono::nanoseconds now);
    bool takeFromBucket(Entry& entry, std::chrono::nanoseconds now, int cost) const;
    bool knownLocked(const QString& key) const;
    void rollCalm(long long calmWindow);
    void hearCalm(const QString& key);
    bool isCalm() const;
    void earn(const QString& key, long long window);

    mutable PriorityInheritingMutex m_lock;
    const Limits m_limits;
    std::chrono::nanoseconds m_origin{0};
    // The window under way: its number from the origin, and its own count
    // of windows since this budget was made (what entries are marked with).
    long long m_windowIndex = -1;
    long long m_window = 0;
    bool m_restarted = false;
    int m_taken = 0;
    int m_newcomersTaken = 0;
    std::size_t m_used = 0;
    std::vector<Entry> m_entries;
    Entry m_crowd;
    // The known hosts' counts.
    std::vector<Entry> m_known;
    QStringList m_configured;
    QStringList m_unbounded;
    std::vector<Regular> m_regulars;
    // The distinct hosts heard in the calm window under way and the one
    // before, up to calmHosts each.
    long long m_calmWindow = -1;
    std::vector<QString> m_calmNow;
    std::size_t m_calmBefore = 0;
};

}  // namespace corvallet
