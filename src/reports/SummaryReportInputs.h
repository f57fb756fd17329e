#pragma once

#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "project/ProjectRecording.h"
#include "statistics/CueTimingTrendRow.h"
#include "tracking/SafeZone.h"
#include "tracking/SafeZoneCueRule.h"
#include "tracking/SafeZoneViolation.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace corvallet {

class ProjectManager;

// What a take's session summary takes from the project's earlier takes and
// from the disk: one set of rules for the summary written after a take and
// the one exported from the playback screen.
namespace SummaryReportInputs {

// Two cue numbers are one cue when they differ by strictly less than this.
inline constexpr double kCueNumberTolerance = 0.001;

// The project's recordings to compare with, in the order searched: from the
// one after the take's entry (from the first when the take is not listed or
// has no name), entries with the take's own file name passed over.
QList<ProjectRecording> earlierRecordings(const QList<ProjectRecording>& recordings,
                                          const std::optional<QString>& takeFileName);
// The run times of the first earlier recording with a measured run (a total,
// an act or an interval); none without one.
std::optional<ShowRunTimes> previousRunTimes(const QList<ProjectRecording>& recordings,
                                             const std::optional<QString>& takeFileName);
// From the first earlier recording with stored lighting cue numbers: each of
// them, in stored order and with repeats, that no lighting cue of `cues`
// lies strictly within kCueNumberTolerance of. Empty without such a recording.
QList<double> missingCues(const QList<ProjectRecording>& recordings, const std::optional<QString>& takeFileName,
                          const QList<CueEvent>& cues);

// The disk reads of one summary, taken on the main thread and read on a worker.
struct DiskRequest {
    std::optional<QUrl> videoURL;
    QList<CueEvent> cues;
    bool includeSnapshots = false;
    std::optional<QString> snapshotRoot;
    // The earlier takes the cue timing trend may read, nearest first.
    QList<QUrl> earlierTakes;
    std::optional<double> startCue;
    QList<SafeZone> zones;
    QList<SafeZoneCueRule> rules;
    // The tracking file's safe-zone scan; none: no violations.
    std::function<QList<SafeZoneViolation>(const QUrl& videoURL, const QList<SafeZone>& zones,
                                           const QList<SafeZoneCueRule>& rules, const QList<CueEvent>& cues)>
        violations;
};
struct DiskReads {
    QMap<QString, QImage> snapshots;
    QMap<QUrl, SidecarData> earlierSidecars;
    QList<SafeZoneViolation> violations;
    // A folder that did not answer within the bound, and what the summary
    // leaves out for it ("the stills").
    struct Unanswered {
        QString folder;
        QString what;
    };
    QList<Unanswered> unanswered;
};

// Main thread: the request with the project's lists and the earlier takes
// the trend would read (named by the project, nothing read yet). `done` gets
// it once the project has found its takes' files (off the main thread), on
// the main thread; never if the project goes first.
void diskRequest(ProjectManager& project, const std::optional<QString>& takeFileName,
                 const std::optional<QUrl>& videoURL, const QList<CueEvent>& cues, std::optional<double> startCue,
                 bool includeSnapshots, std::function<void(DiskRequest)> done);
// Main thread: the stills, the earlier sidecars (read until as many as the
// trend compares with can be timed) and the violations, each read on the
// queue of the folder it lies in (FolderQueues: the still folder's, each
// earlier take's folder's, the take's own), so a folder that hangs holds
// only its own reads. `done` gets, on the main thread, what was read once
// every read is in or `bound` after this call, whichever comes first; a read
// still under way then is left out, its folder named in `unanswered`.
void readDiskWithin(const DiskRequest& request, std::chrono::milliseconds bound, std::function<void(DiskReads)> done);
// Main thread: the trend from the sidecars read beforehand.
QList<CueTimingTrendRow> cueTrend(ProjectManager& project, const std::optional<QString>& takeFileName,
                                  const QList<CueEvent>& cues, std::optional<double> startCue, const DiskReads& reads);

}  // namespace SummaryReportInputs

}  // namespace corvallet
