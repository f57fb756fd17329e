#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QString>

namespace corvallet {

// A show logo chosen from a file: read whole, bytes unchanged, from a
// regular file no larger than the bound (a FIFO, a device or a folder is
// refused, so a read never blocks on what is not a file). Blocking: run it
// on a worker.
struct ShowLogoFile {
    static constexpr qint64 maxBytes = 25 * 1024 * 1024;

    // The bytes, or the message to show ("… is larger than 25 MB …").
    static Expected<QByteArray> read(const QString& path, qint64 limit = maxBytes);
};

}  // namespace corvallet
