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
        if (folder.isEmpty())
            continue;
        const std::optional<QString> path = childPathInside(folder, fileName);
        if (path && QFileInfo(*path).isFile())
            return path;
    }
    return std::nullopt;
}

std::optional<QString> resolve(const QString& fileName, const std::optional<QString>& recordingFolder,
                               const std::optional<QString>& cloudFolder)
{
    QStringList folders;
    for (const std::optional<QString>& folder : {recordingFolder, cloudFolder}) {
        if (folder)
            folders << *folder;
    }
    return resolveIn(folders, fileName);
}

}  // namespace NoteStillLookup

}  // namespace corvallet
