#pragma once

#include "cues/CueBackupStore.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// The copies of a recording's cue metadata on disk, and which one to trust.
// A recording may carry its metadata in several places at once: boxes
// appended to an MP4, the embedded item the box tool writes, the sidecar
// places beside the movie, a loose cue JSON in its folder and backups. A copy
// that is not the recording's own but holds more cues heals it.
//
// Reads files only and keeps no state; any thread.
class CueMetadataReader {
public:
    struct Copy {
        SidecarData meta;
        QString url;
        QString label;  // how the copy is named to people
        bool inFile = false;
        std::optional<CueBackupStore::Backup> backup;
    };

    struct Choice {
        Copy winner;
        // Cues in the copy the recording normally carries: the one inside an
        // MP4, the sidecar of any other movie; 0 without one.
        int homeCueCount = 0;
        // The winner is neither that copy nor inside the movie, and holds more
        // cues than it: loading it heals the recording.
        bool heals = false;
    };

    // The appended copy (its fullest version), then the sidecar places that
    // exist, then the best backup; each when it reads.
    static QList<Copy> copiesOf(const QString& videoPath, const CueBackupStore& backups);
    // Among the copies of the same recording (recording dates within 1 s of
    // the reference: the first copy inside the movie with cues, else the
    // fullest) the one with the most cues, the earlier of equal counts. None
    // without copies.
    static std::optional<Choice> choose(const QList<Copy>& copies, const QString& videoPath);

    // The record a recording carries: the appended copy (a sidecar place with
    // cues when the appended copy has none), the embedded item, then the
    // first sidecar place that reads.
    static std::optional<SidecarData> recordOf(const QString& videoPath, const EmbeddedCueMetadataStore& embedded);
    // As recordOf, without the embedded item, reading only sidecar places
    // that exist.
    static std::optional<SidecarData> metadataOnDisk(const QString& videoPath);
    // The first sidecar place with cues when `inMovie` has none.
    static std::optional<SidecarData> sidecarWithCues(const QString& videoPath, const SidecarData& inMovie);
    // A cue JSON in `folder` named after the movie: "<name>.json",
    // "<name>_cues.json" or "<name>…_cues….json".
    static std::optional<QString> findLooseCueJSON(const QString& folder, const QString& name);
    // The appended block, the embedded item, then the sidecar places; the
    // first that holds cues.
    static QList<CueEvent> storedCues(const QString& moviePath);
    static std::optional<SidecarData> readSidecarFile(const QString& path);
};

}  // namespace corvallet
