#pragma once

#include "foundation/Expected.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// A take's movie and the files that belong to it by name: the cue sidecar
// ("<name>_cues.json"), the tracking file ("<name>_psn.bin"), the hidden cue
// recovery file (".<name>.tindamar-cues-recovery.json") and its cue journal, the cue and note
// snapshot folders and the backup mirror's copy. Renaming the take renames them all,
// so nothing of the take is left behind under its old name (what lies in
// another folder through renameCopy, on that folder's queue). Blocking file
// work: run it off the main thread.
class TakeCompanionFiles {
public:
    struct Renamed {
        QString movie;          // the movie's new path
        QStringList companions;  // new paths of the companions that were moved
        QStringList left;        // companions that could not be moved, with why
    };

    // `moviePath` becomes "<new stem>.<its extension>" in its folder.
    // `snapshotFolder`, `noteSnapshotFolder`: the take's cue and note still
    // folders when they are not the ones beside the movie. Fails
    // (and moves nothing) when the movie is missing or the new name is
    // taken; a companion that cannot be moved is listed in `left`.
    static Expected<Renamed> rename(const QString& moviePath, const QString& newStem,
                                    const std::optional<QString>& snapshotFolder = std::nullopt,
                                    const std::optional<QString>& noteSnapshotFolder = std::nullopt);

    // A file or folder of a take kept elsewhere (the backup mirror's copy,
    // still folders in the show's folder) renamed after
    // the take was: `oldStem` in its name becomes `newStem`, in its own
    // folder. Its new path; fails when it is missing or the name is taken.
    static Expected<QString> renameCopy(const QString& copy, const QString& oldStem, const QString& newStem);

    static QString sidecarPath(const QString& moviePath);
    static QString trackingPath(const QString& moviePath);
    static QString recoveryPath(const QString& moviePath);
    // The cue journal kept beside a recovery file: ".<name>.tindamar-cues-journal.jsonl"
    // beside ".<name>.tindamar-cues-recovery.json"; "<file>.journal" beside any other.
    static QString journalBesideRecoveryFile(const QString& recoveryFile);
    static QString snapshotFolderBeside(const QString& moviePath);
    static QString noteSnapshotFolderBeside(const QString& moviePath);
};

}  // namespace corvallet
