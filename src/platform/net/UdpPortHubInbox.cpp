/*
 * Queues datagrams by sending host under one mutex: put() admits or drops by bytes, and take()
 * serves the host at the front of m_turns. A host is in m_hosts, and once in m_turns, exactly
 * while it has datagrams waiting. m_taking carries the wake: the put that finds it false asks for
 * one, and only a take that finds nothing clears it, so a woken taker has to go on until it gets
 * none.
 */
#include "platform/net/UdpPortHubInbox.h"

#include <algorithm>
#include <utility>

namespace corvallet {

UdpPortHubInbox::UdpPortHubInbox(std::size_t hostBytes, std::size_t totalBytes)
    : m_hostBytes(hostBytes), m_totalBytes(std::max(hostBytes, totalBytes))
{
}

std::size_t UdpPortHubInbox::charge(const UdpDatagram& datagram)
{
    return std::size_t(datagram.payload.size()) + datagramCharge;
}

void UdpPortHubInbox::dropNewest(const QString& host, Host& share, std::vector<Dropped>& dropped)
{
    const std::size_t freed = charge(share.datagrams.back());
    share.datagrams.pop_back();
    share.bytes -= freed;
    m_bytes -= freed;
    --m_count;
    const auto said = std::find_if(dropped.begin(), dropped.end(), [&](const Dropped& d) { return d.host == host; });
    if (said == dropped.end())
        dropped.push_back({host, 1});
    else
        ++said->count;
    // The entry goes from m_hosts last, because share refers into it.
    if (share.datagrams.empty()) {
        m_turns.erase(std::find(m_turns.begin(), m_turns.end(), host));
        m_hosts.remove(host);
    }
}

UdpPortHubInbox::Put UdpPortHubInbox::put(UdpDatagram datagram)
{
    Put put;
    const std::size_t cost = charge(datagram);
    const QString host = datagram.senderAddress;
    std::lock_guard hold(m_lock);
    const auto held = [&](const QString& name) {
        const auto it = m_hosts.constFind(name);
        return it == m_hosts.constEnd() ? std::size_t(0) : it->bytes;
    };
    // An exact fit is let in. With a share of 4 MiB, datagrams of 1000 bytes cost 1512 each, so
    // 2774 fit and the next is dropped.
    if (held(host) + cost > m_hostBytes) {
        put.dropped.push_back({host, 1});
        return put;
    }
    // The total is full: whoever holds the most (this host counted with the
    // datagram it brings) gives way.
    while (m_bytes + cost > m_totalBytes) {
        auto largest = m_hosts.end();
        for (auto it = m_hosts.begin(); it != m_hosts.end(); ++it) {
            if (largest == m_hosts.end() || it->bytes > largest->bytes)
                largest = it;
        }
        // A tie goes against the newcomer: a largest share of 5000 bytes gives way to a host that
        // would reach 4999, not to one that would reach 5000.
        if (largest == m_hosts.end() || largest.key() == host || largest->bytes <= held(host) + cost) {
            put.dropped.push_back({host, 1});
            return put;
        }
        // A copy, since dropNewest() may remove the entry that owns the key.
        const QString name = largest.key();
        dropNewest(name, *largest, put.dropped);
    }
    Host& share = m_hosts[host];
    if (share.datagrams.empty())
        m_turns.push_back(host);
    share.datagrams.push_back(std::move(datagram));
    share.bytes += cost;
    m_bytes += cost;
    ++m_count;
    put.wake = !std::exchange(m_taking, true);
    return put;
}

std::optional<UdpDatagram> UdpPortHubInbox::take()
{
    std::lock_guard hold(m_lock);
    if (m_turns.empty()) {
        m_taking = false;
        return std::nullopt;
    }
    const QString host = std::move(m_turns.front());
    m_turns.pop_front();
    const auto share = m_hosts.find(host);
    UdpDatagram datagram = std::move(share->datagrams.front());
    share->datagrams.pop_front();
    const std::size_t freed = charge(datagram);
    share->bytes -= freed;
    m_bytes -= freed;
    --m_count;
    // With three datagrams from A and one from B waiting, A first, the order is A, B, A, A.
    if (share->datagrams.empty())
        m_hosts.erase(share);
    else
        m_turns.push_back(host);
    return datagram;
}

std::size_t UdpPortHubInbox::size() const
{
    std::lock_guard hold(m_lock);
    return m_count;
}

std::size_t UdpPortHubInbox::bytes() const
{
    std::lock_guard hold(m_lock);
    return m_bytes;
}

}  // namespace corvallet
