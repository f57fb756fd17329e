#pragma once

// The receive side of a process a normal user runs, for a test process that
// runs as root: without CAP_NET_ADMIN (so it may not force a socket's receive
// queue past the system's limit) and with a socket's queue cut to what a
// stock kernel's limit gives an unprivileged socket (net.core.rmem_max of
// 212,992 bytes), without touching the machine's settings.

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvallet::test {

// A stock kernel's net.core.rmem_max.
inline constexpr int kStockReceiveQueueLimit = 212992;

// For a child between fork and exec (async-signal-safe calls only): the
// capability leaves the bounding set, so the program exec'd, even as root,
// never gets it, and leaves the sets the child holds now.
inline void dropNetAdmin()
{
    ::prctl(PR_CAPBSET_DROP, CAP_NET_ADMIN, 0, 0, 0);
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    const unsigned word = CAP_NET_ADMIN / 32;
    const std::uint32_t bit = 1u << (CAP_NET_ADMIN % 32);
    data[word].effective &= ~bit;
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;
    ::syscall(SYS_capset, &header, data);
}

// Whether this process (its calling thread) may use CAP_NET_ADMIN.
inline bool hasNetAdmin()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return true;
    return (data[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
}

// Sets the receive queue of this process's IPv4 UDP socket bound to `port`
// to `bytes`, as an unprivileged socket gets when the system's limit is
// `bytes`; returns what the kernel reports it holds for datagrams (half its
// doubled figure), none when no such socket is open.
inline std::optional<int> capReceiveQueue(std::uint16_t port, int bytes)
{
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok)
            continue;
        int type = 0;
        socklen_t typeLength = sizeof type;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0
            || address.sin_family != AF_INET || ntohs(address.sin_port) != port)
            continue;
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
            return std::nullopt;
        int reported = 0;
        socklen_t reportedLength = sizeof reported;
        if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &reported, &reportedLength) != 0)
            return std::nullopt;
        return reported / 2;
    }
    return std::nullopt;
}

}  // namespace corvallet::test
