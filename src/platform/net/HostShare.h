#pragma once

#include <QHash>
#include <QString>

#include <cstddef>

namespace corvallet {

// The fair share of one cap of a server (its connections, or its streams)
// among the remote hosts that hold part of it (the byte-stream server counts
// each IPv6 /64 as one host, as one device may take any of its addresses),
// seen from a host that wants
// one more once the cap is reached: the cap divided by the hosts holding any,
// that host counted. A host that holds more than that share, and more than
// the newcomer would with its one more, has something to give up; as hosts
// join, each one's share shrinks, so however many hosts hold all they may, a
// host that holds less than its share is never turned away while another
// holds more.
class HostShare {
public:
    // `held`: what each host holds now (hosts holding nothing may be left
    // out); `newcomer` the host that wants one more.
    HostShare(const QHash<QString, std::size_t>& held, const QString& newcomer, std::size_t cap);

    // Whether a host holding `count` gives up one for the newcomer: more
    // than its share, and at least `lead` more than the newcomer would then
    // hold. A lead of 0 lets two hosts trade places (for what costs nothing
    // to lose: a connection that waits); 1 never takes back what was given,
    // so two hosts never take a stream from each other in turn.
    bool givesWay(std::size_t count, std::size_t lead) const;

    double share() const { return m_share; }
    // The hosts the cap is shared among, the newcomer included.
    std::size_t hosts() const { return m_hosts; }
    // What the newcomer would hold with its one more.
    std::size_t newcomerWouldHold() const { return m_wouldHold; }

private:
    double m_share = 0;
    std::size_t m_hosts = 1;
    std::size_t m_wouldHold = 1;
};

}  // namespace corvallet
