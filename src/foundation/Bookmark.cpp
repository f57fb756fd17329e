#include "Bookmark.h"

#include "foundation/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

namespace corvallet {

namespace {

constexpr char kMagic[] = "CVBK1";
constexpr int kMagicSize = 5;

std::optional<struct stat> statOf(const QString& path, bool followLinks = true)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    const int rc = followLinks ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info);
    if (rc != 0)
        return std::nullopt;
    return info;
}

// What tells an item from a later one that took its inode: the file system
// hands a deleted item's inode to the next one made, but the birth time and
// the generation number are the new item's own. Either is missing where the
// file system does not keep it.
struct Identity {
    std::optional<qint64> birth;  // nanoseconds since the epoch
    std::optional<qint64> generation;
};

// Of the item a link leads to, like the device and inode a bookmark keeps.
Identity identityOf(const QString& path)
{
    Identity identity;
    const QByteArray native = QFile::encodeName(path);
    struct statx info {};
    if (::statx(AT_FDCWD, native.constData(), 0, STATX_BTIME, &info) == 0 && (info.stx_mask & STATX_BTIME)
        && (info.stx_btime.tv_sec != 0 || info.stx_btime.tv_nsec != 0))
        identity.birth = static_cast<qint64>(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        // The request is declared as reading a long: ext4 writes an int into
        // it, but FUSE copies out the declared size (and does so even when
        // the answer is a failure), so the buffer is a zeroed long and the
        // generation its low 32 bits.
        long generation = 0;
        if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0)
            identity.generation = static_cast<quint32>(static_cast<unsigned long>(generation) & 0xffffffffUL);
        ::close(fd);
    }
    return identity;
}

// An identity field recorded on both sides that differs means another item.
bool sameIdentity(const Identity& recorded, const Identity& found)
{
    const auto differs = [](const std::optional<qint64>& a, const std::optional<qint64>& b) {
        return a && b && *a != *b;
    };
    return !differs(recorded.birth, found.birth) && !differs(recorded.generation, found.generation);
}

// Breadth-first, so a file moved next door is found before a deep search.
std::optional<QString> findInode(const QString& root, dev_t device, ino_t inode)
{
    struct Pending {
        QString path;
        int depth;
    };
    std::deque<Pending> queue{{root, 0}};
    int visited = 0;
    while (!queue.empty()) {
        const Pending folder = queue.front();
        queue.pop_front();
        QDir dir(folder.path);
        const QStringList names =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            if (++visited > Bookmark::kSearchEntries)
                return std::nullopt;
            const QString path = dir.filePath(name);
            const auto info = statOf(path, false);  // never follow links out of the tree
            if (!info || info->st_dev != device)
                continue;
            if (info->st_ino == inode)
                return QDir::cleanPath(path);
            if (S_ISDIR(info->st_mode) && folder.depth + 1 < Bookmark::kSearchDepth)
                queue.push_back({path, folder.depth + 1});
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QByteArray> Bookmark::create(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const auto info = statOf(absolute);
    if (!info)
        return std::nullopt;
    QJsonObject object;
    object.insert(QStringLiteral("path"), absolute);
    object.insert(QStringLiteral("device"), static_cast<qint64>(info->st_dev));
    object.insert(QStringLiteral("inode"), static_cast<qint64>(info->st_ino));
    object.insert(QStringLiteral("directory"), S_ISDIR(info->st_mode));
    const Identity identity = identityOf(absolute);
    if (identity.birth)
        object.insert(QStringLiteral("birth"), *identity.birth);
    if (identity.generation)
        object.insert(QStringLiteral("generation"), *identity.generation);
    object.insert(QStringLiteral("size"), static_cast<qint64>(info->st_size));
    object.insert(QStringLiteral("mtime"),
                  static_cast<double>(info->st_mtim.tv_sec) + static_cast<double>(info->st_mtim.tv_nsec) / 1e9);
    return QByteArray(kMagic, kMagicSize) + jsonCompact(object);
}

std::optional<QString> Bookmark::recordedPath(const QByteArray& bytes)
{
    if (!bytes.startsWith(QByteArray(kMagic, kMagicSize)))
        return std::nullopt;
    const auto object = parseJsonObject(bytes.mid(kMagicSize));
    if (!object)
        return std::nullopt;
    const JsonReader reader(*object);
    const auto path = reader.optionalString(QStringLiteral("path"));
    return reader.ok() && path && QDir::isAbsolutePath(*path) ? path : std::nullopt;
}

std::optional<Bookmark::Resolved> Bookmark::resolve(const QByteArray& bytes)
{
    if (!bytes.startsWith(QByteArray(kMagic, kMagicSize)))
        return std::nullopt;
    auto object = parseJsonObject(bytes.mid(kMagicSize));
    if (!object)
        return std::nullopt;
    JsonReader reader(*object);
    const auto path = reader.optionalString(QStringLiteral("path"));
    const auto device = reader.optionalInt64(QStringLiteral("device"));
    const auto inode = reader.optionalInt64(QStringLiteral("inode"));
    // Absent from bookmarks made before it was written.
    const auto directory = reader.optionalBool(QStringLiteral("directory"));
    const Identity recorded{reader.optionalInt64(QStringLiteral("birth")),
                            reader.optionalInt64(QStringLiteral("generation"))};
    if (!reader.ok() || !path || !device || !inode || !QDir::isAbsolutePath(*path))
        return std::nullopt;
    const auto wantedDevice = static_cast<dev_t>(*device);
    const auto wantedInode = static_cast<ino_t>(*inode);

    if (const auto info = statOf(*path)) {
        const bool same = info->st_dev == wantedDevice && info->st_ino == wantedInode
            && sameIdentity(recorded, identityOf(*path));
        return Resolved{*path, !same};
    }

    QString ancestor = QFileInfo(*path).absolutePath();
    while (!statOf(ancestor)) {
        const QString parent = QFileInfo(ancestor).absolutePath();
        if (parent == ancestor)
            return std::nullopt;
        ancestor = parent;
    }
    const auto ancestorInfo = statOf(ancestor);
    if (!ancestorInfo || ancestorInfo->st_dev != wantedDevice)
        return std::nullopt;
    // The file system gives a deleted item's inode to the next one made, so
    // an item found there that is of the other kind, or was born another
    // time, is not the one bookmarked (a deleted folder is not the file or
    // folder a save made next to it a moment later).
    if (auto found = findInode(ancestor, wantedDevice, wantedInode)) {
        const auto foundInfo = statOf(*found, false);
        if (directory && (!foundInfo || S_ISDIR(foundInfo->st_mode) != *directory))
            return std::nullopt;
        if (!sameIdentity(recorded, identityOf(*found)))
            return std::nullopt;
        return Resolved{*found, true};
    }
    return std::nullopt;
}

bool Bookmark::startAccessing(const QString&)
{
    return true;
}

void Bookmark::stopAccessing(const QString&)
{
}

}  // namespace corvallet
