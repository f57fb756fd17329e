#include "model/DiskStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace corvallet {

std::optional<DiskStamp> DiskStamp::of(const QString& path)
{
    // stat() reads fresh attributes every time (no cached file information),
    // which is the point of comparing a stamp with an earlier one.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    const qint64 ms = static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    DiskStamp stamp;
    stamp.modified = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    stamp.size = static_cast<qint64>(info.st_size);
    return stamp;
}

}  // namespace corvallet
