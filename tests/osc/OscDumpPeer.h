#pragma once

// liblo's oscdump as a child process listening on a free UDP port of
// 127.0.0.1, its output captured in a file.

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
    OscDump() : m_port(freeUdpPort()), m_output(makeTempDir() + QStringLiteral("/oscdump.txt"))
    {
        m_thread = std::thread([this] {
            ChildProcessRequest request;
            request.program = QStringLiteral("sh");
            request.arguments = {QStringLiteral("-c"), QStringLiteral("exec oscdump -L \"$0\" > \"$1\""),
                                 QString::number(m_port), m_output};
            request.timeLimit = std::chrono::seconds(120);
            request.terminateGrace = std::chrono::milliseconds(500);
            request.cancel = m_cancel;
            ChildProcess::run(request);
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

    // Sends probes of our own until oscdump prints one.
    bool waitReady()
    {
        QByteArray probe("/probe\0\0,\0\0\0", 12);
        return waitUntil([&] {
            sendLoopback(probe, m_port);
            return waitUntil([&] { return text().contains(QStringLiteral("/probe")); }, std::chrono::milliseconds(100));
        });
    }

    bool waitFor(const QString& fragment)
    {
        return waitUntil([&] { return text().contains(fragment); });
    }

private:
    std::uint16_t m_port;
    QString m_output;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread m_thread;
};

}  // namespace corvallet::test
