#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

namespace corvallet {

class UserDefaults;

// Movie files the user added to the library from outside the project: what
// the folders under "library.extraSearchDirPaths" hold, then the files listed
// under "library.extraFilePaths".
struct ExtraLibraryFiles {
    // Movie file extensions the folder scan picks up (lower case).
    static const QStringList& movieExtensions();

    // Each existing file once, in scan order, leaving out the paths in `excluded`.
    static QList<QUrl> files(const UserDefaults& defaults, const QSet<QString>& excluded);

    // The movie files below `folder` (hidden files and folders skipped), sorted by path.
    static QStringList scanFolder(const QString& folder);
};

}  // namespace corvallet
