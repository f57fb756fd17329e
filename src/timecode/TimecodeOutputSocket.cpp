/*
 * Wraps one IPv4 UDP socket whose descriptor m_fd is -1 while closed. open() creates and
 * optionally binds it, and applies the options on every successful pass, also to a socket that is
 * already open. One parser serves validation, binding and sending, so all three accept the same
 * addresses.
 */
#include "timecode/TimecodeOutputSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvallet {

namespace {

bool toAddress(const QString& text, in_addr& out)
{
    const QByteArray ascii = text.toLatin1();
    // 15 characters is the longest dotted form, as in 255.255.255.255.
    if (ascii.isEmpty() || ascii.size() > 15 || text.size() != ascii.size())
        return false;
    return ::inet_pton(AF_INET, ascii.constData(), &out) == 1;
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

TimecodeOutputSocket::~TimecodeOutputSocket()
{
    close();
}

bool TimecodeOutputSocket::isValidIPv4(const QString& text)
{
    in_addr address{};
    return toAddress(text, address);
}

QString TimecodeOutputSocket::open(const QString& interfaceAddress)
{
    QString problem;
    // An open socket keeps its binding. To bind to another interface address, call close() first;
    // otherwise only the multicast interface set by configure() changes.
    if (m_fd < 0) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return QStringLiteral("socket() failed: ") + systemErrorText(errno);
        // Stored before bind(), so a failed bind still leaves a socket that can send and that
        // close() releases.
        m_fd = fd;
        in_addr local{};
        if (!interfaceAddress.isEmpty() && toAddress(interfaceAddress, local)) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            // Port 0 lets the system choose a free source port.
            address.sin_port = 0;
            address.sin_addr = local;
            if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                problem = QStringLiteral("bind to ") + interfaceAddress + QStringLiteral(" failed: ") + systemErrorText(errno);
        }
    }
    configure(interfaceAddress);
    return problem;
}

void TimecodeOutputSocket::configure(const QString& interfaceAddress)
{
    const int broadcast = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast);
    const unsigned char loop = 1;
    ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    in_addr local{};
    if (!interfaceAddress.isEmpty() && toAddress(interfaceAddress, local))
        ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
}

void TimecodeOutputSocket::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Without this a second close(), such as the destructor's, could close an unrelated
        // descriptor that has been given the same number.
        m_fd = -1;
    }
}

void TimecodeOutputSocket::send(const QByteArray& payload, const QString& address, quint16 port)
{
    in_addr destination{};
    if (m_fd < 0 || !toAddress(address, destination))
        return;
    // MSG_DONTWAIT makes a full send buffer drop the datagram instead of blocking the calling
    // queue.
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr = destination;
    ::sendto(m_fd, payload.constData(), static_cast<size_t>(payload.size()), MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

}  // namespace corvallet
