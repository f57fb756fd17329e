/*
 * Runs a one-client TCP server on its own thread, so that a test can drive the link through real
 * sockets. The thread polls the listening and client sockets, gathers bytes in a buffer, cuts
 * complete frames out of it and answers each at once from values the test has set. Test and thread
 * share those values and the list of methods under one mutex, while the running flag, drop request
 * and connection count are atomics. The client socket and the buffer belong to the thread alone
 * until the destructor has joined it.
 */
#pragma once

// A FAKE Pixera API server for the tests, written from Pixera's published
// JSON-RPC API description: frames of "pxr1", a 32-bit little-endian length
// and one JSON object, over TCP on 127.0.0.1. It answers the calls the link
// makes (selected timelines, current time, attributes, monitoring) from the
// values the test sets, writes every reply split into single bytes with
// garbage between frames, and can drop its client to play a server that
// vanishes. Not Pixera: only what the link reads is modelled.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace corvallet::test {

class FakePixeraPeer {
public:
    FakePixeraPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Zero initialisation leaves the port at 0, so the system picks a free one, which
        // getsockname() reads back below.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t length = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        // Started last, because run() uses the listening socket, and in the body rather than the
        // initialiser list, when the members declared after m_thread already exist.
        m_thread = std::thread([this] { run(); });
    }
    ~FakePixeraPeer()
    {
        m_running.store(false);
        // The loop sees the cleared flag after at most one 20 ms poll when idle. Joining comes
        // before closing, so no socket is closed under the running thread.
        m_thread.join();
        closeClient();
        ::close(m_listen);
    }

    quint16 port() const { return m_port; }
    // Counts accepted connections, so a reconnect after dropClient() raises it by one.
    int connections() const { return m_connections.load(); }
    // The methods asked for, in order.
    QStringList methods() const
    {
        std::lock_guard lock(m_mutex);
        return m_methods;
    }
    // A handle of 0 or less stands for no selection: the selected-timelines call then gets an
    // empty array.
    void setTimeline(qint64 handle, const QString& name, double fps)
    {
        std::lock_guard lock(m_mutex);
        m_handle = handle;
        m_name = name;
        m_fps = fps;
    }
    void setCurrentFrames(double frames)
    {
        std::lock_guard lock(m_mutex);
        m_frames = frames;
    }
    void setCountdown(double frames)
    {
        std::lock_guard lock(m_mutex);
        m_countdown = frames;
    }
    // Closes the client's connection, as a server that goes away.
    void dropClient() { m_dropRequested.store(true); }

private:
    void closeClient()
    {
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }

    void run()
    {
        while (m_running.load()) {
            // exchange() clears the request while reading it, so one dropClient() closes one
            // connection and not the next one too.
            if (m_dropRequested.exchange(false))
                closeClient();
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_client, POLLIN, 0}};
            // Without a client only the first entry is polled. The timeout keeps the loop
            // returning to the stop and drop flags when no traffic comes.
            if (::poll(fds, m_client >= 0 ? 2 : 1, 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(m_listen, nullptr, nullptr);
                if (client >= 0) {
                    // A new connection replaces the old one, and the buffer is emptied so that
                    // half a frame from the old client cannot run into the new stream.
                    closeClient();
                    m_client = client;
                    int one = 1;
                    ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    m_buffer.clear();
                    m_connections.fetch_add(1);
                }
                // fds[1] still describes the former client, so the new one is read only after a
                // fresh poll.
                continue;
            }
            if (m_client >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
                char chunk[4096];
                const ssize_t n = ::recv(m_client, chunk, sizeof chunk, 0);
                // Zero means the client closed its end; a negative result is treated the same way.
                if (n <= 0) {
                    closeClient();
                    continue;
                }
                m_buffer.append(chunk, int(n));
                readFrames();
            }
        }
    }

    void readFrames()
    {
        while (m_buffer.size() >= 8 && m_buffer.startsWith("pxr1")) {
            // The length is little-endian: bytes 2C 01 00 00 give 300, so the frame is complete at
            // 308 bytes. With fewer, the buffer is kept until more arrive.
            const quint32 length = quint32(quint8(m_buffer[4])) | quint32(quint8(m_buffer[5])) << 8
                | quint32(quint8(m_buffer[6])) << 16 | quint32(quint8(m_buffer[7])) << 24;
            if (m_buffer.size() < qsizetype(8 + length))
                return;
            const QJsonObject request = QJsonDocument::fromJson(m_buffer.mid(8, qsizetype(length))).object();
            m_buffer.remove(0, qsizetype(8 + length));
            answer(request);
        }
    }

    void answer(const QJsonObject& request)
    {
        const QString method = request.value(QStringLiteral("method")).toString();
        const int id = request.value(QStringLiteral("id")).toInt();
        QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}};
        {
            // Held only while the reply is built; the sends below run without it, so a slow client
            // does not block the test's setters.
            std::lock_guard lock(m_mutex);
            m_methods.append(method);
            if (method == QStringLiteral("Pixera.Timelines.getTimelinesSelected"))
                reply.insert(QStringLiteral("result"), m_handle > 0 ? QJsonArray{double(m_handle)} : QJsonArray{});
            else if (method == QStringLiteral("Pixera.Timelines.Timeline.getCurrentTime"))
                reply.insert(QStringLiteral("result"), m_frames);
            else if (method == QStringLiteral("Pixera.Timelines.Timeline.getAttributes"))
                reply.insert(QStringLiteral("result"), QJsonObject{{QStringLiteral("name"), m_name}, {QStringLiteral("fps"), m_fps}});
            else if (method == QStringLiteral("Pixera.Utility.pollMonitoring"))
                reply.insert(QStringLiteral("result"),
                             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("timelineCountdowns")},
                                                    {QStringLiteral("entries"),
                                                     QJsonArray{QJsonObject{{QStringLiteral("handle"), double(m_handle)},
                                                                            {QStringLiteral("value"), m_countdown}}}}}});
            else
                reply.insert(QStringLiteral("result"), QStringLiteral("ok"));
        }
        const QByteArray payload = QJsonDocument(reply).toJson(QJsonDocument::Compact);
        QByteArray frame("pxr1");
        const quint32 length = quint32(payload.size());
        // Writes the low byte first: a payload of 300 bytes becomes 2C 01 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            frame.append(char((length >> shift) & 0xFF));
        frame.append(payload);
        // Garbage first (a stray partial magic among it), then the frame a byte at a time.
        const QByteArray garbage("\x00pxr\xffjunk", 9);
        ::send(m_client, garbage.constData(), size_t(garbage.size()), MSG_NOSIGNAL);
        // One send per byte, with TCP_NODELAY set, makes the reader put a frame together from
        // pieces. MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE
        // that would end the test process.
        for (const char byte : frame)
            ::send(m_client, &byte, 1, MSG_NOSIGNAL);
    }

    int m_listen = -1;
    int m_client = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_dropRequested{false};
    std::atomic<int> m_connections{0};
    QByteArray m_buffer;
    // Guards the members below it, which the test sets or reads while the thread answers.
    mutable std::mutex m_mutex;
    QStringList m_methods;
    qint64 m_handle = 7;
    QString m_name = QStringLiteral("Main");
    double m_fps = 25;
    double m_frames = 0;
    // At the default 25 frames per second, 250 frames are 10 seconds.
    double m_countdown = 250;
};

}  // namespace corvallet::test
