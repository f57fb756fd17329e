#pragma once

#include "platform/net/UdpDatagram.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace corvallet {

// The datagrams one subscriber of the port hub has not taken yet, one share
// for each sending host (its address), so a host that sends faster than the
// subscriber reads fills only its own share: each host may hold at most
// hostBytes, all together at most totalBytes, and when the total is full it
// is the host holding the most that gives way (its newest datagram is
// dropped), never one holding less. Taken one datagram from each host in
// turn, each host's in the order they arrived. Every datagram is charged its
// length plus datagramCharge (its record), so a flood of empty datagrams is
// bounded too. Any thread.
class UdpPortHubInbox {
public:
    static constexpr std::size_t datagramCharge = 512;
    static constexpr std::size_t defaultHostBytes = std::size_t(4) << 20;
    static constexpr std::size_t defaultTotalBytes = std::size_t(16) << 20;

    explicit UdpPortHubInbox(std::size_t hostBytes = defaultHostBytes, std::size_t totalBytes = defaultTotalBytes);

    // Datagrams a host lost because its share was full.
    struct Dropped {
        QString host;
        quint64 count = 0;
    };
    struct Put {
        // The inbox was empty and nobody is taking from it: the taker must be
        // called.
        bool wake = false;
        std::vector<Dropped> dropped;
    };
    Put put(UdpDatagram datagram);

    // The next datagram in turn; none when empty, and then the next put
    // wakes the taker again.
    std::optional<UdpDatagram> take();

    std::size_t size() const;
    std::size_t bytes() const;

private:
    struct Host {
        std::deque<UdpDatagram> datagrams;
        std::size_t bytes = 0;
    };
    static std::size_t charge(const UdpDatagram& datagram);
    void dropNewest(const QString& host, Host& share, std::vector<Dropped>& dropped);

    mutable std::mutex m_lock;
    const std::size_t m_hostBytes;
    const std::size_t m_totalBytes;
    QHash<QString, Host> m_hosts;
    // Hosts with datagrams waiting, in turn.
    std::deque<QString> m_turns;
    std::size_t m_bytes = 0;
    std::size_t m_count = 0;
    bool m_taking = false;
};

}  // namespace corvallet
