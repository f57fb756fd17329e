#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvallet {

// A file's identity as seen on disk: taken after a read or write and compared
// with a fresh one before the next write, to notice another station's write.
struct DiskStamp {
    QDateTime modified;
    qint64 size = 0;

    bool operator==(const DiskStamp&) const = default;

    // None when the file's attributes cannot be read or hold no modification
    // date.
    static std::optional<DiskStamp> of(const QString& path);
};

}  // namespace corvallet
