#pragma once

#include <QtGlobal>

#include <optional>

namespace corvallet {

// The kernel's count of datagrams it dropped at a socket because its receive
// queue was full (SO_MEMINFO's drop counter); none where the kernel does not
// give it.
std::optional<quint32> socketDropCount(int fd);

}  // namespace corvallet
