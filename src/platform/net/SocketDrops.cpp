/*
 * Reads the drop counter from the socket's SO_MEMINFO array, and only when the length the kernel
 * returned reaches as far as that element.
 */
#include "platform/net/SocketDrops.h"

#include <linux/sock_diag.h>
#include <sys/socket.h>

namespace corvallet {

std::optional<quint32> socketDropCount(int fd)
{
    quint32 memory[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof memory;
    if (::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0
        || length < socklen_t((SK_MEMINFO_DROPS + 1) * sizeof(quint32)))
        return std::nullopt;
    return memory[SK_MEMINFO_DROPS];
}

}  // namespace corvallet
