#pragma once

#include "foundation/Tasks.h"

#include <QString>

#include <optional>

namespace corvallet {

// SHA-256 of a file's content as 64 lower-case hexadecimal digits, read in
// 8 MiB pieces so large recordings never sit in memory. None when the file
// cannot be opened or a read fails. Blocking: call it off the main thread.
std::optional<QString> sha256HexOfFile(const QString& path);
// The same, given up between pieces (none) once `cancel` is cancelled.
std::optional<QString> sha256HexOfFile(const QString& path, const CancelToken& cancel);

}  // namespace corvallet
