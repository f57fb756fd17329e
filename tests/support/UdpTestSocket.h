#pragma once

// A plain UDP socket bound to a local address, for sending from a known
// address, receiving on a port of its own, or holding a port: no address or
// port reuse, so the port stays taken until the socket closes.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace corvallet::test {

// Every datagram waiting on a socket now, oldest first, without blocking.
inline std::vector<QByteArray> waitingDatagrams(int fd)
{
    std::vector<QByteArray> datagrams;
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0)
            break;
        datagrams.emplace_back(buffer.data(), static_cast<int>(n));
    }
    return datagrams;
}

class UdpTestSocket {
public:
    // `address` "0.0.0.0" holds the port on every interface; port 0 takes any.
    // With `reuse` it binds with address and port reuse, as a program that
    // lets others share its port does.
    explicit UdpTestSocket(const char* address = "127.0.0.1", std::uint16_t port = 0, bool reuse = false)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (reuse) {
            const int one = 1;
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        socklen_t length = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
    }
    ~UdpTestSocket() { close(); }
    UdpTestSocket(const UdpTestSocket&) = delete;
    UdpTestSocket& operator=(const UdpTestSocket&) = delete;

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool isBound() const { return m_bound; }
    std::uint16_t port() const { return m_port; }
    int fd() const { return m_fd; }

    // To `port` on 127.0.0.1.
    void sendTo(const QByteArray& data, std::uint16_t port) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(m_fd, data.constData(), size_t(data.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

    // Every datagram waiting now, oldest first.
    std::vector<QByteArray> take() const { return waitingDatagrams(m_fd); }

private:
    int m_fd = -1;
    bool m_bound = false;
    std::uint16_t m_port = 0;
};

}  // namespace corvallet::test
