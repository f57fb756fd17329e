#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvallet {

// Where a note's still is found. The file name comes from phones and the
// cloud, so only a plain file name is looked up (through childPathInside):
// "../x", an absolute path or a name with a separator is no still at all.
// Reads the file system (existence tests): the notes list resolves a
// recording's names on the thread pool, the PDF and reel on their workers.
namespace NoteStillLookup {

// A recording's still folders as a view knows them: the movie (its take's
// folder), the open project's still folder and the cloud show's. Turning
// them into folder paths reads the file system.
struct StillFolders {
    std::optional<QUrl> movie;
    std::optional<QUrl> projectSnapshotsFolder;
    std::optional<QString> cloudFolder;

    bool operator==(const StillFolders& other) const = default;
    // The take's folder, then the cloud show's (reads the file system).
    QStringList folders() const;
};

// Each name's still (none where the name is not a plain file name or no
// folder holds it), the folders read once for all names. Off the main thread.
QHash<QString, std::optional<QString>> resolveAll(const StillFolders& folders, const QStringList& fileNames);

// The take's own still folder: "<take stem>_note_snapshots" beside the movie,
// or the folder of that name inside the project's still folder when it exists
// there. Creates nothing.
QString recordingStillFolder(const QUrl& movie, const std::optional<QUrl>& projectSnapshotsFolder = std::nullopt);

// The still's path in the first of the folders holding the file (the
// take's folder before the cloud show's); none otherwise, and none for a
// name that is not a plain file name.
std::optional<QString> resolveIn(const QStringList& folders, const QString& fileName);

}  // namespace NoteStillLookup

}  // namespace corvallet
