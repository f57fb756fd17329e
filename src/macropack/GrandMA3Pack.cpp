/*
 * Lists the mounted drives that can take the macro library and installs the library from a zip
 * archive onto one of them. An install claims its target folder, unpacks the archive into a fresh
 * temporary folder, copies the library from there file by file, and then deletes the temporary
 * folder. The claims sit in one process-wide set behind a mutex, so a second install to the same
 * target is turned away as busy instead of waiting. Failures come back as Error values, most of
 * them built by makePackError.
 */
#include "macropack/GrandMA3Pack.h"

#include "foundation/AppPaths.h"
#include "platform/volumes/MountTable.h"
#include "stage/MVRArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <mutex>

#include <cstdio>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corvallet {

namespace {

const QString kGma3Library = QString::fromLatin1(GrandMA3Pack::libraryFolderName);

// Falls back to the last part of the home folder when USER is unset or empty: "/home/ann" gives
// "ann".
QString packUserName()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = QDir(AppPaths::home()).dirName();
    return user;
}

// Whether a zip entry's name may be written below a folder: relative, no
// "..", no backslash or NUL, nothing that leaves the folder.
bool packEntryNameIsSafe(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(u'\0')))
        return false;
    // Empty parts are skipped, so a folder entry such as "a/b/" passes, while "a/../b" is refused
    // even though it would stay inside.
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return true;
}

// lstat looks at the link itself instead of what it points to. A path that can't be examined
// counts as no link.
bool packIsSymlink(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A link whose target is gone still counts as existing here; a check that follows links would
// report the name as free.
bool packExists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// False for a link to a folder, which is why callers can use it to insist on a real one.
bool packIsDirectory(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

QString GrandMA3Pack::errorDescription(PackError error, const QString& name)
{
    switch (error) {
    case PackError::notWritable:
        return QStringLiteral("Corvallet couldn't write to ") + name
             + QStringLiteral(". Check the drive isn't locked or full, and try again.");
    case PackError::packMissing:
        return QStringLiteral("The macro pack is missing from this copy of Corvallet. Download the pack from "
                              "corvallet.com instead.");
    case PackError::busy:
        return QStringLiteral("The macros are already being copied to ") + name
             + QStringLiteral(". Wait for that copy to finish.");
    }
    return QString();
}

Error GrandMA3Pack::makePackError(PackError error, const QString& name)
{
    return makeError(QString::fromLatin1(errorDomain), int(error), errorDescription(error, name));
}

GrandMA3Pack::VolumeProbe GrandMA3Pack::VolumeProbe::system()
{
    VolumeProbe probe;
    probe.mountInfo = [] { return readMountInfo(); };
    probe.removable = [](const QString& source) { return isRemovableDevice(source); };
    probe.freeBytes = [](const QString& path) -> std::optional<std::int64_t> {
        struct statvfs info {};
        if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
            return std::nullopt;
        // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of
        // 4096 bytes give 4096000. Both are widened first so that the product is computed in 64
        // bits.
        return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
    };
    probe.writable = [](const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; };
    probe.user = packUserName();
    return probe;
}

// Removable drives come first, then names without regard to case. Names differing only in case
// compare equal, and the stable sort in listDrives leaves those in mount table order.
bool GrandMA3Pack::driveOrder(const Drive& a, const Drive& b)
{
    if (a.removable != b.removable)
        return a.removable;
    return a.name.toLower() < b.name.toLower();
}

QList<GrandMA3Pack::Drive> GrandMA3Pack::listDrives(const VolumeProbe& probe)
{
    QList<Drive> drives;
    if (!probe.mountInfo)
        return drives;
    const QStringList roots = removableMediaRoots(probe.user);
    // Holds accepted mount points only. A row that is refused does not keep a later row with the
    // same mount point from being listed.
    QSet<QString> seen;
    for (const MountRow& row : parseMountInfo(probe.mountInfo())) {
        const QString path = row.mountPoint;
        if (path.isEmpty() || seen.contains(path))
            continue;
        if (path == QLatin1String("/"))
            continue;
        if (!std::any_of(roots.begin(), roots.end(), [&](const QString& root) { return path.startsWith(root); }))
            continue;
        // A network volume is never touched: not resolved, nor asked for its
        // space or rights (a server that went away would hang the call).
        if (isNetworkFileSystem(row.fileSystem))
            continue;
        // Catches a mount point that resolves to the root through links. This has to stay after
        // the network test, because resolving a path touches the file system.
        if (QFileInfo(path).canonicalFilePath() == QLatin1String("/"))
            continue;
        if (row.readOnlyMount || (probe.writable && !probe.writable(path)))
            continue;
        seen.insert(path);
        Drive drive;
        drive.path = path;
        drive.name = QFileInfo(path).fileName();
        if (drive.name.isEmpty())
            drive.name = path;
        // A drive whose kind can't be determined is listed as not removable, and so sorts after
        // the removable ones.
        drive.removable = probe.removable ? probe.removable(row.source).value_or(false) : false;
        if (probe.freeBytes) {
            const std::optional<std::int64_t> free = probe.freeBytes(path);
            // Zero free bytes are left unset, just like a failed query, so a set value is at least
            // 1.
            if (free && *free >= 1)
                drive.freeBytes = free;
        }
        drives.append(drive);
    }
    std::stable_sort(drives.begin(), drives.end(), driveOrder);
    return drives;
}

bool GrandMA3Pack::isOnPCInstalled(const QString& home)
{
    return packExists(home + QStringLiteral("/MALightingTechnology"));
}

QString GrandMA3Pack::onPCLibrary(const QString& home)
{
    return home + QStringLiteral("/MALightingTechnology/") + kGma3Library;
}

// Gives a path only for an existing file. The empty result travels through install to
// unpackArchive, which reports it as packMissing.
std::optional<QString> GrandMA3Pack::packArchivePath(const QString& resourcesFolder)
{
    if (resourcesFolder.isEmpty())
        return std::nullopt;
    const QString path = resourcesFolder + QLatin1Char('/') + QString::fromLatin1(archiveName);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

std::optional<QString> GrandMA3Pack::packArchivePath()
{
    return packArchivePath(AppPaths::resources());
}

// On success the caller owns the temporary folder around the returned library and must pass that
// library to removeUnpackFolder. On a refusal the folder is already gone. Apart from a temporary
// folder that can't be created, every failure is reported as packMissing.
Expected<QString> GrandMA3Pack::unpackArchive(const std::optional<QString>& archive, const QString& tempRoot, Limits limits)
{
    const Error missing = makePackError(PackError::packMissing);
    if (!archive)
        return missing;
    // removeUnpackFolder recognises the folder by this prefix, so the two must change together.
    // The UUID keeps parallel unpacks apart.
    const QString folder = tempRoot + QStringLiteral("/gma3-pack-")
                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!QDir().mkpath(folder))
        return makeError(QStringLiteral("FileSystem"), 1, QStringLiteral("Couldn't create the folder ") + folder + QLatin1Char('.'));
    auto refuse = [&]() -> Expected<QString> {
        QDir(folder).removeRecursively();
        return missing;
    };

    QFile file(*archive);
    // The size is tested before readAll, so an oversized archive is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > limits.maxBytes)
        return refuse();
    MVRArchive::Limits zipLimits;
    // One ceiling serves for the archive file, each entry and the unpacked total; the loop below
    // adds up the bytes really extracted against it once more.
    zipLimits.maxEntryBytes = limits.maxBytes;
    zipLimits.maxTotalBytes = limits.maxBytes;
    Expected<MVRArchive> zip = MVRArchive::open(file.readAll(), zipLimits);
    if (!zip || zip->entries().empty() || int(zip->entries().size()) > limits.maxEntries)
        return refuse();

    std::int64_t written = 0;
    for (const MVRArchive::Entry& entry : zip->entries()) {
        if (!packEntryNameIsSafe(entry.name))
            return refuse();
        // A type of 0 is accepted as well; such an entry is a folder if its name ends in a slash
        // and a regular file otherwise.
        const std::uint32_t type = entry.unixFileType();
        const bool folderEntry = entry.name.endsWith(QLatin1Char('/')) || type == S_IFDIR;
        // Links, devices and pipes are never unpacked; archive modes are not applied.
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            return refuse();
        const QString target = folder + QLatin1Char('/') + entry.name;
        if (folderEntry) {
            if (!QDir().mkpath(target))
                return refuse();
            continue;
        }
        const std::optional<QByteArray> bytes = zip->extractChecked(entry);
        written += bytes ? bytes->size() : 0;
        if (!bytes || written > limits.maxBytes)
            return refuse();
        // Parent folders are made here because a zip may hold a file without an entry for its
        // folder. A second entry with the same name finds the target present and the whole archive
        // is refused.
        if (!QDir().mkpath(QFileInfo(target).path()) || packExists(target))
            return refuse();
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(*bytes) != bytes->size())
            return refuse();
    }
    const QString library = folder + QLatin1Char('/') + kGma3Library;
    if (!packIsDirectory(library))
        return refuse();
    return library;
}

// Merges the library into the target: files of the same name are replaced and others stay. A
// failure midway leaves the files copied so far in place. The returned count covers files, not
// folders.
Expected<GrandMA3Pack::InstallResult> GrandMA3Pack::copyLibrary(const QString& destination,
                                                                const std::optional<QString>& source)
{
    if (!source)
        return makePackError(PackError::packMissing);
    const QString cleanDestination = QDir::cleanPath(destination);
    const QString target = targetFolder(destination);
    const Error notWritable = makePackError(PackError::notWritable, QFileInfo(cleanDestination).fileName());

    // The tree is listed completely before anything is written, so an empty or absent source is
    // reported with the destination untouched.
    QStringList paths;
    const QString root = QDir::cleanPath(*source);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(root).relativeFilePath(it.next()));
    if (paths.isEmpty())
        return makePackError(PackError::packMissing);
    // Sorting puts a folder ahead of its contents, as "a" comes before "a/b", and makes the copy
    // order repeatable.
    std::sort(paths.begin(), paths.end());

    // The library folder itself, and any folder on the way below it, must
    // be a real folder, never a link to somewhere else.
    if (packIsSymlink(target) || (packExists(target) && !packIsDirectory(target)))
        return notWritable;
    if (!QDir().mkpath(target))
        return notWritable;
    // Checks the folders above an entry, not the entry itself: for "a/b/c" it looks at "a" and
    // "a/b", and the caller checks "c". Folders that don't exist yet pass, since mkpath creates
    // them.
    auto pathIsSafe = [&](const QString& relative) {
        QString at = target;
        const QStringList parts = relative.split(QLatin1Char('/'));
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            at += QLatin1Char('/') + parts[i];
            if (packIsSymlink(at) || (packExists(at) && !packIsDirectory(at)))
                return false;
        }
        return true;
    };

    int count = 0;
    for (const QString& relative : paths) {
        const QStringList parts = relative.split(QLatin1Char('/'));
        // A dot at the start of any part is enough, so everything below a hidden folder is left
        // out along with the folder.
        if (std::any_of(parts.begin(), parts.end(), [](const QString& part) { return part.startsWith(QLatin1Char('.')); }))
            continue;
        const QString from = root + QLatin1Char('/') + relative;
        const QString to = target + QLatin1Char('/') + relative;
        // Links in the source are skipped without failing the copy, unlike links in the
        // destination, which stop it.
        if (!packExists(from) || packIsSymlink(from))
            continue;
        if (!pathIsSafe(relative) || packIsSymlink(to))
            return notWritable;
        if (packIsDirectory(from)) {
            if ((packExists(to) && !packIsDirectory(to)) || !QDir().mkpath(to))
                return notWritable;
            continue;
        }
        // A rename can't put a file in the place of a folder, so a folder of that name ends the
        // copy before anything is written for this file.
        if (packIsDirectory(to) || !QDir().mkpath(QFileInfo(to).path()))
            return notWritable;
        // Written beside the file and renamed over it: a failed copy keeps
        // the file that was there.
        // The temporary name is this copy's own: nothing else writes it.
        const QString temporary = QFileInfo(to).path() + QStringLiteral("/.tmp_")
                                  + QUuid::createUuid().toString(QUuid::Id128).left(12) + u'_' + QFileInfo(to).fileName();
        if (!QFile::copy(from, temporary)) {
            QFile::remove(temporary);
            return notWritable;
        }
        // std::rename replaces an existing file, which QFile::rename refuses to do. The temporary
        // file lies in the same folder as its target because a rename doesn't work across file
        // systems.
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(to).constData()) != 0) {
            QFile::remove(temporary);
            return notWritable;
        }
        ++count;
    }
    return InstallResult{target, count};
}

// Expects the path unpackArchive returned and deletes the folder above it. The prefix test leaves
// the parent alone when the library came from anywhere else.
void GrandMA3Pack::removeUnpackFolder(const QString& libraryFolder)
{
    const QString parent = QFileInfo(libraryFolder).path();
    if (QFileInfo(parent).fileName().startsWith(QLatin1String("gma3-pack-")))
        QDir(parent).removeRecursively();
}

// The destination may be a drive or the library folder itself; the name is added only if it isn't
// already last. cleanPath drops a trailing slash first, as fileName would otherwise be empty. Both
// spellings thus give claimInstall the same key.
QString GrandMA3Pack::targetFolder(const QString& destination)
{
    const QString cleanDestination = QDir::cleanPath(destination);
    return QFileInfo(cleanDestination).fileName() == kGma3Library ? cleanDestination
                                                                  : cleanDestination + QLatin1Char('/') + kGma3Library;
}

namespace {

std::mutex& claimsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read or change the set only while holding claimsMutex.
QSet<QString>& claimedTargets()
{
    static QSet<QString> targets;
    return targets;
}

}  // namespace

GrandMA3Pack::InstallClaim::~InstallClaim()
{
    if (m_target.isEmpty())
        return;
    std::lock_guard lock(claimsMutex());
    claimedTargets().remove(m_target);
}

// Lookup and insertion happen under one lock, so of two threads asking for the same target just
// one gets the claim. The target is free again when the claim is destroyed.
std::optional<GrandMA3Pack::InstallClaim> GrandMA3Pack::claimInstall(const QString& destination)
{
    const QString target = targetFolder(destination);
    std::lock_guard lock(claimsMutex());
    if (claimedTargets().contains(target))
        return std::nullopt;
    claimedTargets().insert(target);
    return InstallClaim(target);
}

Expected<GrandMA3Pack::InstallResult> GrandMA3Pack::install(const QString& destination,
                                                            const std::optional<QString>& archive,
                                                            const QString& tempRoot, Limits limits)
{
    // Held in a local until the function returns, so the claim covers unpacking, copying and
    // cleaning up on every way out.
    const std::optional<InstallClaim> claim = claimInstall(destination);
    if (!claim)
        return makePackError(PackError::busy, QFileInfo(QDir::cleanPath(destination)).fileName());
    Expected<QString> library = unpackArchive(archive, tempRoot, limits);
    if (!library)
        return library.error();
    Expected<InstallResult> result = copyLibrary(destination, *library);
    // Runs whether or not the copy succeeded; the result is kept first so that its error still
    // reaches the caller.
    removeUnpackFolder(*library);
    return result;
}

Expected<GrandMA3Pack::InstallResult> GrandMA3Pack::install(const QString& destination)
{
    return install(destination, packArchivePath(), AppPaths::temporary());
}

}  // namespace corvallet
