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

// A connected UDP socket to one host and port (a name, an IPv4 or an IPv6
// address), living on its owner's SerialQueue: the stand-in for a UDP
// network connection. The host is looked up without blocking the queue;
// the socket is then connected, so it receives only what that peer sends
// back to its local port.
//
// Use: make it, start() with the handlers, send() any time (datagrams given
// before ready wait, at most `maxWaitingSends`), and cancel() or destroy it.
// To reconnect, cancel or destroy the old connection first and then make a
// new one: a connection never restarts.
//
// Receiving: datagrams longer than `maxDatagramSize` are dropped and counted
// (never handed on cut short). A receive error (an ICMP "port unreachable"
// while the peer is not listening yet, for example) does not end the
// connection: receiving goes on after `receiveRetryDelay`.
//
// Threads: every call from any thread. Handlers run on the queue, one at a
// time. After cancel() the state handler is called once more with
// cancelled and then nothing is called; destroying the connection stops
// every handler without a cancelled call (a call already running on the
// queue at that moment still finishes). The socket is closed on the queue,
// so the queue must outlive the connection.
class UdpConnection {
public:
    using ReceiveHandler = std::function<void(const QByteArray& datagram)>;

    struct Options {
        int maxDatagramSize = 65507;
        int maxWaitingSends = 64;
        std::chrono::milliseconds receiveRetryDelay{250};
    };

    UdpConnection(SerialQueue& queue, QString host, quint16 port);
    UdpConnection(SerialQueue& queue, QString host, quint16 port, Options options);
    ~UdpConnection();
    UdpConnection(const UdpConnection&) = delete;
    UdpConnection& operator=(const UdpConnection&) = delete;

    // Once; later calls do nothing.
    void start(NetStateHandler stateHandler, ReceiveHandler receiveHandler);
    // Sends one datagram; silently dropped (and counted) after failed or
    // cancelled, or when too many wait for ready.
    void send(QByteArray datagram);
    void cancel();

    const QString& host() const;
    quint16 port() const;
    // The bound local port once ready, else 0.
    quint16 localPort() const;
    // The peer's address as connected ("127.0.0.1", "::1"), empty before ready.
    QString remoteAddress() const;
    // Received datagrams dropped for their size, plus sends dropped.
    quint64 droppedCount() const;

    struct Impl;  // opaque

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace corvallet
