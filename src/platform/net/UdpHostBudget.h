#pragma once

#include "foundation/PriorityInheritingMutex.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <vector>

namespace corvallet {

// How many of one costly kind of datagram (an OSC note, which makes a still
// and lands in the take) the hosts that send it may have taken in, in each
// window of the monotonic clock: each host (its key, shareHostKey) at most
// perHost, and all hosts together at most total; past that total, a host
// that has had none yet this window still gets one, up to newcomers more.
// So a crowd of addresses has at most total + newcomers a window taken in,
// however many addresses it has, and one that sends much never shuts out one
// that sends little. The first kHosts hosts of a window are counted each on
// its own, later ones together. Judged where the datagram is read, before
// the main thread sees it. Any thread (a lock of its own, shared with nobody
// else; priority inheriting, for a real-time reader).
class UdpHostBudget {
public:
    struct Limits {
        int perHost = 5;
        int total = 20;
        int newcomers = 20;
        std::chrono::nanoseconds window = std::chrono::seconds(10);
    };
    static constexpr std::size_t kHosts = 512;

    UdpHostBudget();
    explicit UdpHostBudget(Limits limits);

    // Whether `host`'s datagram at `now` (monotonic) is taken in; counted
    // when it is.
    bool take(const QString& host, std::chrono::nanoseconds now);
    const Limits& limits() const { return m_limits; }

private:
    struct Entry {
        QString key;
        int count = 0;
        long long window = -1;
    };
    Entry& entryFor(const QString& key);

    PriorityInheritingMutex m_lock;
    const Limits m_limits;
    long long m_window = -1;
    int m_taken = 0;
    int m_newcomersTaken = 0;
    std::size_t m_used = 0;
    std::vector<Entry> m_entries;
    Entry m_crowd;
};

}  // namespace corvallet
