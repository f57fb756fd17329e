/*
 * Lists take files, sums up folders in a signature, maps file names to paths and turns one take
 * into a candidate entry. One suffix test decides what counts as a take for all the listings.
 * takeFiles and pickupSignature share a flat iterator, while nameTable walks folders by its own
 * recursion because there the order of the visit decides which path wins. No state is kept between
 * calls, and a failure shows only as an empty, zero or shortened result.
 */
#include "library/LibraryScan.h"

#include "foundation/Bookmark.h"
#include "library/FileModificationDate.h"
#include "library/TakeFileReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>

namespace corvallet {

namespace {

bool libraryScanIsTakeSuffix(const QString& suffix)
{
    static const QStringList extensions = {QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"),
                                           QStringLiteral("m4a")};
    // QFileInfo::suffix gives the text after the last dot, so "Act.2.MOV" is tested as "mov" and
    // passes, while "Act.mov.part" is tested as "part" and does not.
    return extensions.contains(suffix.toLower());
}

// Hidden entries are left out because QDir::Hidden is not asked for; the
// iterator does not descend into hidden folders either.
QDirIterator libraryScanIterator(const QString& folder, bool recursive)
{
    // Without QDirIterator::FollowSymlinks the iterator does not enter linked folders, though a
    // link to a file is still listed.
    return QDirIterator(folder, QDir::Files | QDir::NoDotAndDotDot,
                        recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
}

void libraryScanNameWalk(const QString& folder, QHash<QString, QString>& table)
{
    const QDir dir(folder);
    if (!dir.isReadable())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    // Folders and files come mixed in name order, and a folder is walked completely at its place.
    // With a folder "Act" beside "x.mov", a take "Act/x.mov" is therefore met first and keeps the
    // name.
    for (const QFileInfo& info : entries) {
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            libraryScanNameWalk(info.filePath(), table);
            continue;
        }
        if (!info.isFile() || !libraryScanIsTakeSuffix(info.suffix()))
            continue;
        const QString key = info.fileName().toLower();
        // QHash::insert replaces an existing value, so this test is what lets the first path found
        // under a name stay.
        if (!table.contains(key))
            table.insert(key, info.filePath());
    }
}

}  // namespace

bool LibraryScan::isTakeFile(const QString& nameOrPath)
{
    return libraryScanIsTakeSuffix(QFileInfo(nameOrPath).suffix());
}

QStringList LibraryScan::takeFiles(const QString& folder, bool recursive)
{
    QStringList found;
    if (!QFileInfo(folder).isDir())
        return found;
    QDirIterator it = libraryScanIterator(folder, recursive);
    while (it.hasNext()) {
        const QString path = it.next();
        if (libraryScanIsTakeSuffix(it.fileInfo().suffix()))
            found.append(path);
    }
    // The iterator promises no order. QString's comparison goes by character code, not by locale,
    // so "B.mov" comes before "a.mov" on every machine.
    std::sort(found.begin(), found.end());
    return found;
}

QString LibraryScan::pickupSignature(const QStringList& roots)
{
    qint64 count = 0;
    // The starting value for the latest time, so that roots without matching files still give a
    // complete signature with count 0.
    const double distant = static_cast<double>(distantPast().toSecsSinceEpoch());
    double latest = distant;
    for (const QString& root : roots) {
        if (!QFileInfo(root).isDir())
            continue;
        QDirIterator it = libraryScanIterator(root, true);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString suffix = it.fileInfo().suffix();
            if (!libraryScanIsTakeSuffix(suffix) && suffix.toLower() != QLatin1String("json"))
                continue;
            // Counted before stat(), so a file whose attributes cannot be read still shows in the
            // count and only its time is missing.
            ++count;
            // stat() for the nanoseconds, which QFileInfo rounds to milliseconds.
            struct stat info {};
            if (::stat(QFile::encodeName(path).constData(), &info) != 0)
                continue;
            const double modified =
                static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
            latest = std::max(latest, modified);
        }
    }
    char buffer[64];
    // to_chars ignores the locale, so the decimal sign is a point everywhere and signatures stay
    // comparable as text.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, latest, std::chars_format::fixed);
    return QString::number(count) + QLatin1Char('|') + QString::fromLatin1(buffer, written.ptr - buffer);
}

QHash<QString, QString> LibraryScan::nameTable(const QString& folder)
{
    QHash<QString, QString> table;
    const QFileInfo root(folder);
    if (!root.isDir())
        return table;
    // The walk builds its paths from this one, so an absolute root makes the table's values
    // absolute too.
    const QString path = root.absoluteFilePath();
    const bool access = Bookmark::startAccessing(path);
    libraryScanNameWalk(path, table);
    // Access is given back only if it was obtained, which keeps start and stop calls paired.
    if (access)
        Bookmark::stopAccessing(path);
    return table;
}

qint64 LibraryScan::fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

LibraryScan::Candidate LibraryScan::readTake(const QString& path, const TakeFileReader& reader, const QDateTime& now)
{
    Candidate candidate;
    const QFileInfo info(path);
    // Both paths are filled in before the first early return, so a caller can tell which file a
    // candidate without an entry stands for.
    candidate.path = info.absoluteFilePath();
    candidate.canonicalPath = info.canonicalFilePath();
    if (!reader.loadCueDocument)
        return candidate;
    const std::optional<SidecarData> document = reader.loadCueDocument(candidate.path);
    if (!document)
        return candidate;
    const auto bookmark = Bookmark::create(candidate.path);
    if (!bookmark)
        return candidate;

    LibraryRecording entry;
    entry.bookmarkData = *bookmark;
    entry.lastKnownPath = candidate.path;
    entry.filename = info.fileName();
    if (!document->showName.isEmpty())
        entry.showName = document->showName;
    // The reader receives an entry that already has its bookmark, path, file name and show name,
    // and may change them. Note, size and date are set afterwards, so these values win over
    // anything it puts there.
    reader.applyDocument(*document, candidate.path, entry);
    entry.note = document->sessionNote;
    entry.size = fileSize(candidate.path);
    entry.dateAdded = now;
    candidate.entry = std::move(entry);
    return candidate;
}

}  // namespace corvallet
