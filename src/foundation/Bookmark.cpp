#include "Bookmark.h"

#include "foundation/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <sys/stat.h>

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
    object.insert(QStringLiteral("size"), static_cast<qint64>(info->st_size));
    object.insert(QStringLiteral("mtime"),
                  static_cast<double>(info->st_mtim.tv_sec) + static_cast<double>(info->st_mtim.tv_nsec) / 1e9);
    return QByteArray(kMagic, kMagicSize) + jsonCompact(object);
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
    if (!reader.ok() || !path || !device || !inode || !QDir::isAbsolutePath(*path))
        return std::nullopt;
    const auto wantedDevice = static_cast<dev_t>(*device);
    const auto wantedInode = static_cast<ino_t>(*inode);

    if (const auto info = statOf(*path)) {
        const bool same = info->st_dev == wantedDevice && info->st_ino == wantedInode;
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
    // an item of the other kind found there is not the one bookmarked (a
    // deleted folder is not the file a save wrote next to it a moment later).
    if (auto found = findInode(ancestor, wantedDevice, wantedInode)) {
        const auto foundInfo = statOf(*found, false);
        if (directory && (!foundInfo || S_ISDIR(foundInfo->st_mode) != *directory))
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
