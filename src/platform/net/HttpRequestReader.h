#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class ByteStreamConnection;

// Reads one HTTP request from a connection, on the connection's queue, with
// the bounds every local web server shares:
// - at most 16,384 bytes per read;
// - no head end within the first `headerLimit` bytes: the connection is
//   closed without an answer;
// - the body is complete when Content-Length bytes follow the head; a body
//   still short once `bodyLimit` bytes are buffered is handed on cut off;
// - the whole request must arrive within `deadline` of the call, else the
//   connection is closed without an answer (a silent peer holds nothing).
struct HttpReadLimits {
    std::size_t headerLimit = 32768;
    // Chosen per request from its method and path once the head is in, so
    // that one route (uploads) may take more than the others. A declared
    // Content-Length above `refuseAbove` is answered by the `tooLarge` outcome
    // without reading the body.
    std::function<std::size_t(const QString& method, const QString& path)> bodyLimit;
    std::function<std::size_t(const QString& method, const QString& path)> refuseAbove;
    std::chrono::milliseconds deadline{10000};
    // Once the head is in: a new deadline for the rest, counted from then
    // (none: the first one stands).
    std::function<std::optional<std::chrono::milliseconds>(const QString& method, const QString& path)> bodyDeadline;
};

enum class HttpReadOutcome {
    complete,  // the buffer holds the request (perhaps a cut-off body)
    tooLarge,  // the declared body exceeds the route's bound: answer 413
    dropped,   // closed, or given up: nothing to answer
};

using HttpReadHandler = std::function<void(HttpReadOutcome outcome, const QByteArray& buffer)>;

// The handler runs once on the connection's queue.
void readHttpRequest(const std::shared_ptr<ByteStreamConnection>& connection, HttpReadLimits limits,
                     HttpReadHandler handler);

}  // namespace corvallet
