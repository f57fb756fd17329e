#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QString>

namespace corvallet {

// A show logo chosen from a file: read whole from a regular file no larger
// than the bound (a FIFO, a device or a folder is refused, so a read never
// blocks on what is not a file). A PNG or JPEG is kept byte for byte; another
// picture Qt's image plugins read (TIFF, GIF, HEIC where a plugin reads it)
// becomes a PNG of the same picture, so the stage display, the overlay and
// the cloud can all show it; bytes no plugin reads are kept as they are.
// The one conversion of the project settings and the new-show wizard.
// Blocking: run it on a worker.
struct ShowLogoFile {
    static constexpr qint64 maxBytes = 25 * 1024 * 1024;

    // The bytes as a PNG or JPEG where they are a picture of another kind.
    static QByteArray servableLogo(const QByteArray& bytes);

    // The bytes, or the message to show ("… is larger than 25 MB …").
    static Expected<QByteArray> read(const QString& path, qint64 limit = maxBytes);
};

}  // namespace corvallet
