#pragma once

// liblo's oscdump as a child process listening on a free UDP port of
// 127.0.0.1 (or, asked for, on a TCP port), its output captured in a file.

#include "foundation/ChildProcess.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace corvallet::test {

inline bool haveOscTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("oscdump")).isEmpty();
}

inline std::uint16_t freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Whether a TCP listener may bind `port` on every address, as oscdump's does
// (0.0.0.0 with SO_REUSEADDR): a port free on 127.0.0.1 alone may still be
// held elsewhere, e.g. by another program's connection from 127.0.0.2 or its
// TIME-WAIT, and then oscdump cannot listen on it.
inline bool tcpPortFreeOnEveryAddress(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return free;
}

// A port free for both UDP and TCP on every address at the time of asking
// (oscdump binds 0.0.0.0), so a TCP receiver can listen at the number of a
// UDP one.
inline std::uint16_t freeUdpAndTcpPort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &length);
        const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        const bool both = ::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(udp);
        ::close(tcp);
        if (both)
            return ntohs(a.sin_port);
    }
    return freeUdpPort();
}

inline void sendLoopback(const QByteArray& datagram, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(fd);
}

class OscDump {
public:
    enum class Transport { udp, tcp };

    OscDump() : OscDump(Transport::udp, freeUdpAndTcpPort()) {}
    // A receiver on `port` of the given transport (TCP and UDP ports are
    // separate, so a TCP receiver may share the number of a UDP one).
    OscDump(Transport transport, std::uint16_t port)
        : m_transport(transport), m_port(port), m_output(makeTempDir() + QStringLiteral("/oscdump.txt"))
    {
        const QString where = transport == Transport::tcp ? QStringLiteral("osc.tcp://:%1").arg(m_port)
                                                          : QString::number(m_port);
        m_thread = std::thread([this, where] {
            ChildProcessRequest request;
            request.program = QStringLiteral("sh");
            request.arguments = {QStringLiteral("-c"), QStringLiteral("exec oscdump -L \"$0\" > \"$1\""),
                                 where, m_output};
            request.timeLimit = std::chrono::seconds(120);
            request.terminateGrace = std::chrono::milliseconds(500);
            request.cancel = m_cancel;
            const ChildProcessResult result = ChildProcess::run(request);
            {
                std::lock_guard lock(*m_endingMutex);
                *m_ending = result.summary() + QStringLiteral(": ") + QString::fromUtf8(result.standardError).trimmed();
            }
            m_exited->store(true);
        });
    }
    ~OscDump()
    {
        m_cancel->store(true);
        m_thread.join();
    }

    std::uint16_t port() const { return m_port; }

    QString text() const
    {
        QFile f(m_output);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Sends `address` (no arguments) to this receiver over its transport;
    // over TCP through liblo's own oscsend, so the stream framing is liblo's.
    void send(const QString& address) const
    {
        if (m_transport == Transport::udp) {
            const QByteArray path = address.toUtf8();
            QByteArray message = path + QByteArray(4 - path.size() % 4, '\0') + QByteArray(",\0\0\0", 4);
            sendLoopback(message, m_port);
            return;
        }
        ChildProcessRequest request;
        request.program = QStringLiteral("oscsend");
        request.arguments = {QStringLiteral("osc.tcp://127.0.0.1:%1").arg(m_port), address};
        request.timeLimit = std::chrono::seconds(10);
        ChildProcess::run(request);
    }

    // Sends probes of our own until oscdump prints one (a loaded machine may
    // take a while to start it). False at once when oscdump has ended (its
    // port was taken).
    bool waitReady(std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        waitUntil([&] {
            if (m_exited->load())
                return true;
            send(QStringLiteral("/probe"));
            return waitUntil([&] { return text().contains(QStringLiteral("/probe")); }, std::chrono::milliseconds(100));
        }, limit);
        return text().contains(QStringLiteral("/probe"));
    }

    // How oscdump ended ("exit 1: ..." with what it wrote to standard
    // error), or empty while it runs.
    QString ending() const
    {
        std::lock_guard lock(*m_endingMutex);
        return *m_ending;
    }

    bool waitFor(const QString& fragment)
    {
        return waitUntil([&] { return text().contains(fragment); }, std::chrono::seconds(30));
    }

private:
    Transport m_transport = Transport::udp;
    std::uint16_t m_port;
    QString m_output;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> m_exited = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::mutex> m_endingMutex = std::make_shared<std::mutex>();
    std::shared_ptr<QString> m_ending = std::make_shared<QString>();
    std::thread m_thread;
};

}  // namespace corvallet::test
