#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvallet {

// Where a note's still is found. The file name comes from phones and the
// cloud, so only a plain file name is looked up (through childPathInside):
// "../x", an absolute path or a name with a separator is no still at all.
// Reads the file system (an existence test): the notes views call it for the
// rows they make, the PDF and reel work off the main thread.
namespace NoteStillLookup {

// The take's own still folder: "<take stem>_note_snapshots" beside the movie,
// or the folder of that name inside the project's still folder when it exists
// there. Creates nothing.
QString recordingStillFolder(const QUrl& movie, const std::optional<QUrl>& projectSnapshotsFolder = std::nullopt);

// The still's path: in the take's folder when a file is there, else in the
// cloud show's still folder when one is there; none otherwise, and none for
// a name that is not a plain file name.
std::optional<QString> resolve(const QString& fileName, const std::optional<QString>& recordingFolder,
                               const std::optional<QString>& cloudFolder);
// The same in any list of folders, the first holding the file winning.
std::optional<QString> resolveIn(const QStringList& folders, const QString& fileName);

}  // namespace NoteStillLookup

}  // namespace corvallet
