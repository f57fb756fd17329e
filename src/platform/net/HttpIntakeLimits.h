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
// stream after event stream, never locks out every other browser.
struct HttpIntakeLimits {
    // Open connections in all; beyond this a new one is closed at once.
    std::size_t maxConnections = 64;
    // Open connections of one remote host; beyond this its new ones are
    // closed at once. Below maxConnections, so other hosts keep room.
    std::size_t maxConnectionsPerHost = 24;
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
    // Event streams open in all and for one remote host; counted from the
    // moment a stream is accepted.
    std::size_t maxStreams = 64;
    std::size_t maxStreamsPerHost = 16;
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
