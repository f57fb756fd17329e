#pragma once

#include <chrono>
#include <cstddef>

namespace corvallet {

// What a local web server lets in, in one place: the listener's caps on
// connections and event streams (ByteStreamServer) and the bounds on reading
// one request (readHttpRequest). Each server's own limits start from these
// with its own values, and a test sets them there.
//
// One remote host may hold only part of what the server offers, so a single
// device (or one attacker) opening connection after connection, or event
// stream after event stream, never locks out every other browser. An IPv6
// /64 counts as one host where shares are reckoned (one device may take any
// of its addresses). The caps are sized for what the event-driven servers
// hold cheaply (a stream costs a socket and the bytes of at most a few
// events, shared with every other stream), and the connections' cap leaves
// room for requests beside every stream there may be.
struct HttpIntakeLimits {
    // Open connections in all; beyond this a new one is refused at once
    // (unless one that waits can be closed for it).
    std::size_t maxConnections = 2048;
    // Open connections of one remote address (those holding a session's
    // stream not counted); beyond this its new ones are refused at once.
    // Below maxConnections, so other hosts keep room.
    std::size_t maxConnectionsPerHost = 24;
    // Open connections of one network (an IPv6 /64, which one device may
    // fill with addresses): half of those in all, so one network never
    // fills the server. Its addresses share them fairly: beyond this its new
    // ones are refused unless one of its addresses over its share has a
    // waiting connection to give up. Connections holding a session's stream
    // are not counted.
    std::size_t maxConnectionsPerNetwork = 1024;
    // A host holding more than this many open connections is crowding the
    // server: each further connection of it must send its head within
    // crowdedHeaderDeadline (a browser sends it at once; a connection left
    // half-sent is dropped sooner).
    std::size_t hostShare = 8;
    std::chrono::milliseconds crowdedHeaderDeadline{2000};
    // A host none of whose open connections has sent a whole head must send
    // one within this time: a host that never sends a request holds no slot
    // for long.
    std::chrono::milliseconds firstHeadDeadline{5000};
    // Long-lived streams (events, pictures, sound) open to anyone, in all,
    // for one remote address and for one network (an IPv6 /64); counted from
    // the moment a stream is accepted. At a full cap a new host takes the
    // place of one over its share, the newest stream of one holding as many
    // as it would when none holds more (ByteStreamConnection::claimStreamSlot).
    std::size_t maxStreams = 1024;
    std::size_t maxStreamsPerHost = 16;
    std::size_t maxStreamsPerNetwork = 64;
    // Where hosts holding one each trade places at a full cap, a stream open
    // less than this is not the first to give way, and a host that just
    // gave one up takes none back by trading until this has passed.
    std::chrono::milliseconds streamSettle{10000};
    // Room beyond those that only devices holding a session (they gave the
    // PIN) may take, in all and per address: however many strangers hold
    // streams, the crew's are never refused.
    std::size_t sessionStreams = 256;
    std::size_t sessionStreamsPerHost = 16;
    // A head without its end within this many bytes is dropped unanswered.
    std::size_t headerLimit = 32768;
    // The whole request must arrive within this time (a route may give its
    // body longer once the head is in).
    std::chrono::milliseconds requestDeadline{10000};
    // Persistent connections (HTTP/1.1, or HTTP/1.0 asking for keep-alive):
    // a connection waits this long for its next request after a reply, and
    // answers at most this many requests before it closes. 1: one request
    // per connection.
    std::chrono::milliseconds keepAliveIdle{15000};
    std::size_t maxRequestsPerConnection = 200;
};

}  // namespace corvallet
