#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvallet {

class UserDefaults;

// Movie files the user pointed the library at from outside the project: what
// the folders under "library.extraSearchDirPaths" hold, then the files listed
// under "library.extraFilePaths", ordered by "library.otherSort". Stateless
// and synchronous: it reads the defaults and the file system, so callers on
// the main thread list through ExtraLibraryFilesListing (on the pool).
struct ExtraLibraryFiles {
    // The order of other files, stored by its raw value.
    enum class Sort { newestFirst, oldestFirst, name };

    static QString searchFoldersKey() { return QStringLiteral("library.extraSearchDirPaths"); }
    static QString filesKey() { return QStringLiteral("library.extraFilePaths"); }
    static QString sortKey() { return QStringLiteral("library.otherSort"); }

    static QList<Sort> allSorts();
    static QString rawValue(Sort sort);
    // Exact raw values only; none for any other text.
    static std::optional<Sort> sortFromRawValue(const QString& raw);

    // Movie file extensions the folder scan picks up (lower case).
    static const QStringList& movieExtensions();

    // What the three settings name, read at one moment: a scan on a worker
    // takes this copy, never the defaults themselves (their owner may be gone
    // by the time the scan runs).
    struct Sources {
        QStringList folders;
        QStringList files;
        Sort sort = Sort::newestFirst;
    };
    static Sources savedSources(const UserDefaults& defaults);

    // The folders' movie files followed by the extra files, each existing file
    // once (the first occurrence wins), leaving out the paths in `excluded`,
    // ordered by the saved sort.
    static QList<QUrl> listFiles(const UserDefaults& defaults, const QSet<QString>& excluded);
    static QList<QUrl> listFiles(const Sources& sources, const QSet<QString>& excluded);

    // Each folder's direct movie files (no descent, hidden files skipped),
    // newest first within the folder; folders in the given order. A folder
    // that cannot be listed contributes nothing.
    static QList<QUrl> scanFolders(const QStringList& folderPaths);

    static QList<QUrl> sorted(QList<QUrl> files, Sort sort);
    // The order of `name`: case-insensitive, numbers inside names by value
    // ("Take 2" before "Take 10"). Negative, 0 or positive.
    static int compareFileNames(const QString& a, const QString& b);
    // "oldestFirst" and "name" as stored; anything else reads as newestFirst.
    static Sort savedSort(const UserDefaults& defaults);
    // The content modification date; the distant past when unreadable.
    static QDateTime modificationDate(const QUrl& file);
};

}  // namespace corvallet
