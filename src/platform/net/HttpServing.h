#pragma once

#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpRequestReader.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace corvallet {

// What an HTTP server whose state lives on the main thread is told. Each
// handler runs on the main thread, and only while the server's owner lives.
struct HttpMainThreadHandlers {
    using Connection = std::shared_ptr<ByteStreamConnection>;
    // A connection closed (by either side).
    std::function<void(const Connection&)> closed;
    // One complete request (its head and body) to answer.
    std::function<void(const Connection&, const QByteArray& request)> request;
    // The outcome of the listener's start.
    std::function<void(const ByteStreamServer::ListenerState&)> listenerState;
    // A refusal or a stream given up (ByteStreamServer::IntakeEvent), on a
    // later turn of the main loop; optional.
    std::function<void(const ByteStreamServer::IntakeEvent&)> intake;
    // Optional, and the one exception to the main thread: asked first, on
    // the server's queue, about each complete request; true when it took the
    // request (answers it itself), which the main thread then never sees.
    std::function<bool(const Connection&, const QByteArray& request)> onQueue = {};
};

// Starts (restarts) `server` on `options`: each connection's requests are read
// on the server's queue under `limits` and handed to the main thread (unless
// `onQueue` took them). A body
// above its route's bound is answered 413 there on the queue; a connection
// given up, or one whose request arrives after `owner` is gone, is cancelled;
// one its head check answered is left to that answer.
void serveHttpOnMain(ByteStreamServer& server, const ByteStreamServer::Options& options, HttpReadLimits limits,
                     const QObject* owner, HttpMainThreadHandlers handlers);

// The answer to a stream or a connection a server's caps had no room for:
// 503 with `text` (plain text a page shows) and a Retry-After.
QByteArray httpFullReply(const QByteArray& text);

// The status text of a listener that did not start on `host` (empty: every
// address) and `port`.
QString httpListenerFailureText(const ByteStreamServer::ListenerState& state, const QString& host, int port);

// What a server's settings say while the address it is set to listen on is
// no address of this computer (a setting brought from another computer, a
// network left): it listens on no address until the address is back or
// another is chosen. `server` is the server's name ("Live Notes").
QString absentHostAddressText(const QString& host, const QString& server);

}  // namespace corvallet
