/*
 * Turns the file names of note stills into paths by testing a short, ordered list of folders.
 * StillFolders::folders builds that list, resolveIn returns the first hit for one name, and
 * resolveAll does so for many names over one list.
 */
#include "ui/notes/NoteStillLookup.h"

#include "foundation/PathNames.h"
#include "notesserver/NoteSnapshotManager.h"

#include <QFileInfo>

namespace corvallet {

namespace NoteStillLookup {

QString recordingStillFolder(const QUrl& movie, const std::optional<QUrl>& projectSnapshotsFolder)
{
    return NoteSnapshotManager::resolvedSidecarFolder(movie, QString::fromLatin1(NoteSnapshotManager::kFolderSuffix),
                                                      projectSnapshotsFolder)
        .toLocalFile();
}

std::optional<QString> resolveIn(const QStringList& folders, const QString& fileName)
{
    for (const QString& folder : folders) {
        // A movie URL that is not a local file can give an empty folder path, which would
        // otherwise be searched as a relative one.
        if (folder.isEmpty())
            continue;
        const std::optional<QString> path = childPathInside(folder, fileName);
        if (path && QFileInfo(*path).isFile())
            return path;
    }
    return std::nullopt;
}

QStringList StillFolders::folders() const
{
    QStringList found;
    // The order decides which still wins when both folders hold the name.
    if (movie)
        found << recordingStillFolder(*movie, projectSnapshotsFolder);
    if (cloudFolder)
        found << *cloudFolder;
    return found;
}

QHash<QString, std::optional<QString>> resolveAll(const StillFolders& folders, const QStringList& fileNames)
{
    const QStringList paths = folders.folders();
    QHash<QString, std::optional<QString>> resolved;
    resolved.reserve(fileNames.size());
    // A repeated name is tested once, and a name without a still keeps an entry holding none: a,
    // a, b gives two entries.
    for (const QString& name : fileNames)
        if (!resolved.contains(name))
            resolved.insert(name, resolveIn(paths, name));
    return resolved;
}

}  // namespace NoteStillLookup

}  // namespace corvallet
