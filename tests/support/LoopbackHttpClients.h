#pragma once

// Raw HTTP clients of a local web server from chosen loopback addresses
// (127.0.0.1, 127.0.0.2, ...): to the server each address is another device
// on the venue network. For the intake tests of the notes and stage display
// servers; everything is driven by the test's own event loop.

#include "support/TestSupport.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <chrono>
#include <memory>
#include <vector>

namespace corvallet::test {

class LoopbackHttpClient {
public:
    // Connects from `fromAddress` to 127.0.0.1:`port` (from an IPv6 address
    // to ::1, in a network namespace of the test's own), waiting (without
    // running the event loop) until the connection is made.
    LoopbackHttpClient(const QString& fromAddress, quint16 port)
    {
        const QHostAddress from(fromAddress);
        m_socket.bind(from, 0);
        m_socket.connectToHost(QHostAddress(from.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::LocalHostIPv6
                                                                                              : QHostAddress::LocalHost),
                               port);
        m_connected = m_socket.waitForConnected(30000);
    }

    bool connected() const { return m_connected; }

    // Writes and waits until the system took the bytes (no event loop).
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        while (m_socket.bytesToWrite() > 0 && m_socket.waitForBytesWritten(30000)) {
        }
    }

    // Everything received so far.
    const QByteArray& received()
    {
        m_received += m_socket.readAll();
        return m_received;
    }

    // The server closed the connection (or it failed).
    bool closed()
    {
        received();
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }

    // What the server sent until it closed the connection or a whole reply
    // (its head and Content-Length bytes of body) came on a connection it
    // keeps open; "" when it closed without an answer.
    QByteArray answer(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        waitUntil([this] { return closed() || holdsWholeReply(); }, limit);
        return received();
    }

    // As answer(), but this thread waits on the socket alone: its event
    // loop does not run meanwhile (a busy main thread, as far as anything
    // posted to it can tell). With `atLeast`, until that many bytes came
    // (a later reply on the same connection).
    QByteArray answerWithoutEventLoop(std::chrono::milliseconds limit = std::chrono::seconds(60), qsizetype atLeast = 0)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while ((!holdsWholeReply() || received().size() < atLeast)
               && m_socket.state() == QAbstractSocket::ConnectedState) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            m_socket.waitForReadyRead(int(left.count()));
        }
        return received();
    }

    bool holdsWholeReply()
    {
        const QByteArray& bytes = received();
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const qsizetype at = bytes.left(end).indexOf("\r\nContent-Length: ");
        if (at < 0)
            return false;
        const qsizetype lineEnd = bytes.indexOf("\r\n", at + 2);
        const qint64 length = bytes.mid(at + 18, lineEnd - at - 18).toLongLong();
        return bytes.size() >= end + 4 + length;
    }

    // The status of the answer's first line; 0 while none has arrived.
    int status()
    {
        const QByteArray& bytes = received();
        const qsizetype end = bytes.indexOf("\r\n");
        if (!bytes.startsWith("HTTP/1.1 ") || end < 0)
            return 0;
        return bytes.mid(9, 3).toInt();
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_connected = false;
};

using LoopbackHttpClients = std::vector<std::unique_ptr<LoopbackHttpClient>>;

// `count` clients from `fromAddress`, each sending `bytes` once connected.
inline void openLoopbackClients(LoopbackHttpClients& into, const QString& fromAddress, quint16 port, int count,
                                const QByteArray& bytes)
{
    for (int i = 0; i < count; ++i) {
        into.push_back(std::make_unique<LoopbackHttpClient>(fromAddress, port));
        if (into.back()->connected())
            into.back()->send(bytes);
    }
}

// The client has the head of a 200 answer and a first whole event after it.
inline bool holdsFirstEvent(LoopbackHttpClient& client)
{
    const QByteArray& bytes = client.received();
    const qsizetype head = bytes.indexOf("\r\n\r\n");
    return client.status() == 200 && head >= 0 && bytes.indexOf("\n\n", head + 4) >= 0;
}

// A stream request is settled: its first event came, it was refused (another
// status), or it was closed (unanswered, or given up before its first event).
inline bool streamSettled(LoopbackHttpClient& client)
{
    return holdsFirstEvent(client) || client.closed() || (client.status() != 0 && client.status() != 200);
}

// The clients whose stream delivered and is still open.
inline int openStreams(LoopbackHttpClients& clients)
{
    int open = 0;
    for (const auto& one : clients)
        open += holdsFirstEvent(*one) && !one->closed() ? 1 : 0;
    return open;
}

// Opens event streams from `fromAddress`, one after another, each sending
// `request` and waited for until its first event came (kept in `into`) or it
// was refused (another status, or closed unanswered); stops at the first
// refusal or after `limit` opens. Returns how many it opened that delivered.
inline int openStreamsUntilRefused(LoopbackHttpClients& into, const QString& fromAddress, quint16 port,
                                   const QByteArray& request, int limit)
{
    int delivered = 0;
    for (int i = 0; i < limit; ++i) {
        auto client = std::make_unique<LoopbackHttpClient>(fromAddress, port);
        if (!client->connected())
            return delivered;
        client->send(request);
        waitUntil([&] { return streamSettled(*client); }, std::chrono::seconds(60));
        const bool refused = !holdsFirstEvent(*client);
        into.push_back(std::move(client));
        if (refused)
            return delivered;
        ++delivered;
    }
    return delivered;
}

}  // namespace corvallet::test
