#pragma once

#include "platform/net/HttpIntakeLimits.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class ByteStreamConnection;
struct HttpRequest;

// What the head check of a route decides about a request whose body is still
// to come.
struct HttpHeadVerdict {
    enum class Kind {
        readBody,  // let the body come
        answered,  // the checker wrote its answer (writeAndClose): read no more
        drop,      // close without an answer
    };
    Kind kind = Kind::readBody;
    // readBody: the head showed the request to be a session's (it carries
    // the PIN or a session): the wait for its body is kept, never closed to
    // make room for another host. Else the wait is anyone's, shared as the
    // wait for a head is (ByteStreamConnection::setAwaitingBody).
    bool session = false;
};

// Called on the connection's queue with the parsed head (its body empty) of a
// request whose declared body has not all arrived with it, before any more is
// read. `decide` may be called on any thread, once; meanwhile nothing is read
// and the request's deadline keeps running.
using HttpHeadCheck = std::function<void(const std::shared_ptr<ByteStreamConnection>& connection,
                                         const HttpRequest& head, std::function<void(HttpHeadVerdict)> decide)>;

// Reads one HTTP request from a connection, on the connection's queue, with
// the bounds every local web server shares:
// - at most 16,384 bytes per read;
// - no head end within the first `headerLimit` bytes: the connection is
//   closed without an answer;
// - the body is complete when Content-Length bytes follow the head; a body
//   still short once `bodyLimit` bytes are buffered is handed on cut off;
// - a declared body above the route's `refuseAbove` is refused at once, and
//   `checkHead` looks at the head before any more of the body is read (a
//   request that may not be made sends no body into memory); while the body
//   comes the connection counts as waiting (setAwaitingBody), unless the
//   head check found it a session's;
// - the whole request must arrive within `deadline` of the call, else the
//   connection is closed without an answer (a silent peer holds nothing); a
//   connection whose host holds more than `hostShare` connections must send
//   its head within `crowdedHeaderDeadline`, and one whose host has not yet
//   sent a whole head on any connection it holds open within
//   `firstHeadDeadline` (when set);
// - with `maxRequestsPerConnection` above 1, a request that lets the
//   connection persist (HTTP/1.1 without "Connection: close", HTTP/1.0 with
//   "Connection: keep-alive", its body whole and sized by Content-Length)
//   arms the connection's reply turn: the reply the owner writes with
//   writeAndClose keeps the connection open (its "Connection: close" becomes
//   "Connection: keep-alive"), and once it is written the next request is
//   read with the same limits and handed to the same handler. Requests on one
//   connection are thus answered one after the other, in order; bytes of a
//   pipelined request wait in the reader meanwhile. Between requests the
//   connection is idle (ByteStreamConnection::setIdle) and closed after
//   `keepAliveIdle` (`crowdedHeaderDeadline` when shorter and the host is
//   crowded) without a byte; once a byte came, the request's own deadline
//   runs. The last request a connection may make, a request that asks for
//   the close, and a reply that is not a whole reply of http::reply (no
//   "Connection: close" and Content-Length in its head) close it as before.
//   A route that writes with write() (event streams, upgrades) takes the
//   connection over: it is never read again.
struct HttpReadLimits {
    HttpReadLimits() = default;
    // The reader's part of a web server's intake limits.
    explicit HttpReadLimits(const HttpIntakeLimits& intake)
        : headerLimit(intake.headerLimit),
          deadline(intake.requestDeadline),
          hostShare(intake.hostShare),
          crowdedHeaderDeadline(intake.crowdedHeaderDeadline),
          firstHeadDeadline(intake.firstHeadDeadline),
          keepAliveIdle(intake.keepAliveIdle),
          maxRequestsPerConnection(intake.maxRequestsPerConnection)
    {
    }

    std::size_t headerLimit = 32768;
    // Chosen per request from its method and path once the head is in, so
    // that one route (uploads) may take more than the others. A declared
    // Content-Length above `refuseAbove` is answered by the `tooLarge` outcome
    // without reading the body.
    std::function<std::size_t(const QString& method, const QString& path)> bodyLimit;
    std::function<std::size_t(const QString& method, const QString& path)> refuseAbove;
    std::chrono::milliseconds deadline{10000};
    // Once the head is in (and passed its check): a new deadline for the
    // rest, counted from then (none: the first one stands).
    std::function<std::optional<std::chrono::milliseconds>(const QString& method, const QString& path)> bodyDeadline;
    std::size_t hostShare = std::size_t(-1);
    std::chrono::milliseconds crowdedHeaderDeadline{2000};
    std::optional<std::chrono::milliseconds> firstHeadDeadline;
    // None: every body is read.
    HttpHeadCheck checkHead;
    std::chrono::milliseconds keepAliveIdle{15000};
    // 1 (unless set): one request per connection.
    std::size_t maxRequestsPerConnection = 1;
};

enum class HttpReadOutcome {
    complete,  // the buffer holds the request (perhaps a cut-off body)
    tooLarge,  // the declared body exceeds the route's bound: answer 413
    dropped,   // closed, or given up: nothing to answer
    answered,  // the head check answered: nothing more to do
};

using HttpReadHandler = std::function<void(HttpReadOutcome outcome, const QByteArray& buffer)>;

// The handler runs on the connection's queue, once per request (more than
// once only on a persistent connection, see above). The buffer holds the one
// request (its head and body, nothing of a request after it).
void readHttpRequest(const std::shared_ptr<ByteStreamConnection>& connection, HttpReadLimits limits,
                     HttpReadHandler handler);

}  // namespace corvallet
