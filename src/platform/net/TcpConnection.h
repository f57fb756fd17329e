#pragma once

#include "platform/net/NetConnectionState.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace corvallet {

class SerialQueue;

// A TCP connection to one host and port (a name, an IPv4 or an IPv6 address),
// living on its owner's SerialQueue: the stand-in for a TCP network
// connection. States: preparing (lookup and connect, without blocking the
// queue) → ready → failed (with the reason's text) or cancelled.
//
// Receiving hands on the bytes as they come, in chunks of at most
// `readChunkSize`; framing is the owner's (it bounds its own frames). Sending
// queues whole messages and writes them in order; more than
// `maxPendingSendBytes` waiting fails the connection ("send buffer full")
// rather than growing without end. The peer closing its side fails the
// connection with "connection closed by the peer".
//
// To reconnect, cancel or destroy the old connection first, then make a new
// one: a connection never restarts.
//
// Threads: every call from any thread; handlers run on the queue, one at a
// time. cancel() reports cancelled once as the last call; destroying the
// connection stops every handler without a cancelled call (a call already
// running on the queue still finishes). A failure ("send buffer full") or a
// cancel that comes before start() is reported by start(), which then does
// not connect. The socket is closed on the queue,
// so the queue must outlive the connection.
class TcpConnection {
public:
    using ReceiveHandler = std::function<void(const QByteArray& bytes)>;

    struct Options {
        // No answer to the connect within this time fails the connection;
        // zero waits as long as the system does.
        std::chrono::milliseconds connectTimeout{10000};
        int readChunkSize = 65536;
        qint64 maxPendingSendBytes = 4 * 1024 * 1024;
    };

    TcpConnection(SerialQueue& queue, QString host, quint16 port);
    TcpConnection(SerialQueue& queue, QString host, quint16 port, Options options);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Once; later calls do nothing.
    void start(NetStateHandler stateHandler, ReceiveHandler receiveHandler);
    // Queues bytes to send; before ready they wait, after failed or cancelled
    // they are dropped.
    void send(QByteArray bytes);
    void cancel();

    const QString& host() const;
    quint16 port() const;
    NetConnectionState state() const;
    // The reason of the failure, empty otherwise.
    QString errorText() const;

    struct Impl;  // opaque

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace corvallet
