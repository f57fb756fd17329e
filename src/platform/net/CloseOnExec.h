#pragma once

#include <fcntl.h>

namespace corvallet {

// Marks a socket the network layer opened so that child processes (encoders,
// peer tools) do not inherit it: a child must never keep a port or a
// connection of the application's open after the application closed it.
inline void closeOnExec(int fd)
{
    if (fd < 0)
        return;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace corvallet
