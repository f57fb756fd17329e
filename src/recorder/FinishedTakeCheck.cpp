/*
 * Asks stat whether the path names a regular file with bytes in it, and only then flushes file and
 * folder, through the given syncer or, without one, through fsync. Each early return leaves the
 * later fields unset, which keeps onDisk() false.
 */
#include "recorder/FinishedTakeCheck.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvallet {

namespace {

std::optional<QString> finishedTakeSyncOne(const QString& path, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    int result = 0;
    // A signal can cut fsync short with EINTR, which says nothing about the data, so it is tried
    // again.
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // Kept before close, which may overwrite errno.
    const int code = errno;
    ::close(fd);
    if (result != 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
    return std::nullopt;
}

}  // namespace

std::optional<QString> FinishedTakeCheck::syncToDisk(const QString& path)
{
    if (auto failed = finishedTakeSyncOne(path, O_RDONLY))
        return failed;
    return finishedTakeSyncOne(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
}

FinishedTakeCheck::Result FinishedTakeCheck::verify(const QString& path, const Syncer& sync)
{
    Result result;
    if (path.isEmpty())
        return result;
    struct stat status {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &status) != 0) {
        // A stat refused for another reason, such as EACCES, counts the file as existing, but with
        // no size.
        result.exists = errno != ENOENT && errno != ENOTDIR;
        return result;
    }
    result.exists = true;
    if (!S_ISREG(status.st_mode))
        return result;
    result.size = std::int64_t(status.st_size);
    if (*result.size > 0)
        result.syncError = sync ? sync(path) : syncToDisk(path);
    return result;
}

}  // namespace corvallet
