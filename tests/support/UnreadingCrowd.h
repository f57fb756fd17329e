#pragma once

// A stranger's crowd that asks and never reads: from `addresses` loopback
// aliases (aliasAddress(1 + a / 250, a % 250)), `perAddress` connections each
// to 127.0.0.1:`port`, each with a receive buffer of 1 KiB, each pipelining
// `pipelined` copies of `request` at once. The replies fill the buffers and
// wait on the crowd, which holds every connection open until it is
// destroyed. Needs the aliases (CORVALLET_RUN_WITH_LOOPBACK_ALIASES).

#include "support/LoopbackAliases.h"
#include "support/TestSupport.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace corvallet::test {

class UnreadingCrowd {
public:
    UnreadingCrowd(quint16 port, int addresses, int perAddress, int pipelined, const QByteArray& request)
    {
        QByteArray bytes;
        for (int r = 0; r < pipelined; ++r)
            bytes += request;
        for (int a = 0; a < addresses; ++a) {
            const QByteArray from = aliasAddress(1 + a / 250, a % 250).toLatin1();
            for (int k = 0; k < perAddress; ++k) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd < 0)
                    continue;
                int small = 1024;
                ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                sockaddr_in local{};
                local.sin_family = AF_INET;
                ::inet_pton(AF_INET, from.constData(), &local.sin_addr);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(port);
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
                    || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                    ::close(fd);
                    continue;
                }
                (void)::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
                m_fds.push_back(fd);
            }
        }
    }
    UnreadingCrowd(const UnreadingCrowd&) = delete;
    UnreadingCrowd& operator=(const UnreadingCrowd&) = delete;
    ~UnreadingCrowd()
    {
        for (const int fd : m_fds)
            ::close(fd);
    }

    int connections() const { return int(m_fds.size()); }

    // Every connection of the crowd has been answered (a reply waiting in
    // its buffer, or a refusal) or closed: the server has taken it in.
    bool settled(std::chrono::milliseconds within = std::chrono::seconds(120)) const
    {
        return waitUntil(
            [&] {
                for (const int fd : m_fds) {
                    int waiting = 0;
                    if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting > 0)
                        continue;
                    char one = 0;
                    if (::recv(fd, &one, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                        continue;  // closed by the server
                    return false;
                }
                return true;
            },
            within);
    }

private:
    std::vector<int> m_fds;
};

}  // namespace corvallet::test
