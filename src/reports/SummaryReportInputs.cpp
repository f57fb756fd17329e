/*
 * Gathers what a session summary needs from a project's earlier takes and from disk without
 * reading files on the main thread. Two functions answer straight from the project's recordings
 * list: the previous run times and the missing cues, both searching through earlierRecordings. The
 * rest goes in steps: diskRequest notes what to read, readDiskWithin reads it on folder queues
 * under a time bound, and cueTrend builds the trend from the result. Shared gathering state is
 * touched only on the main thread, so it needs no lock.
 */
#include "reports/SummaryReportInputs.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "model/CueKinds.h"
#include "project/ProjectManager.h"
#include "reports/SessionSummaryPdf.h"
#include "statistics/CueHistoryAcrossRecordings.h"
#include "statistics/LoadSidecar.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvallet::SummaryReportInputs {

// With recordings D, C, B, C and the take C, the search starts after the first C and the second is
// filtered out, leaving B. A name that is not found leaves `start` at 0, so the whole list is
// returned.
QList<ProjectRecording> earlierRecordings(const QList<ProjectRecording>& recordings,
                                          const std::optional<QString>& takeFileName)
{
    qsizetype start = 0;
    if (takeFileName) {
        for (qsizetype i = 0; i < recordings.size(); ++i) {
            if (recordings[i].filename == *takeFileName) {
                start = i + 1;
                break;
            }
        }
    }
    QList<ProjectRecording> order;
    for (qsizetype i = start; i < recordings.size(); ++i)
        if (!takeFileName || recordings[i].filename != *takeFileName)
            order.append(recordings[i]);
    return order;
}

std::optional<ShowRunTimes> previousRunTimes(const QList<ProjectRecording>& recordings,
                                             const std::optional<QString>& takeFileName)
{
    for (const ProjectRecording& recording : earlierRecordings(recordings, takeFileName)) {
        if (!recording.runTimes)
            continue;
        const ShowRunTimes& times = *recording.runTimes;
        // A recording can carry run times with nothing measured in them; those are passed over so
        // that an older take with real figures is used.
        if (times.totalSeconds || !times.actSeconds.isEmpty() || !times.intervalSeconds.isEmpty())
            return times;
    }
    return std::nullopt;
}

QList<double> missingCues(const QList<ProjectRecording>& recordings, const std::optional<QString>& takeFileName,
                          const QList<CueEvent>& cues)
{
    QList<double> fired;
    for (const CueEvent& cue : cues)
        if (isLightingSource(cue.source))
            fired.append(cue.cueNumber);
    // Only one recording is compared: the first with stored numbers decides, even when nothing is
    // missing from it. Stored 1, 2 and 2.5 against fired 1 and 2.0004 gives 2.5, since 0.0004 is
    // within the tolerance.
    for (const ProjectRecording& recording : earlierRecordings(recordings, takeFileName)) {
        if (!recording.lightingCueNumbers || recording.lightingCueNumbers->isEmpty())
            continue;
        QList<double> missing;
        for (double number : *recording.lightingCueNumbers) {
            const bool matched = std::any_of(fired.cbegin(), fired.cend(), [number](double f) {
                return std::abs(f - number) < kCueNumberTolerance;
            });
            if (!matched)
                missing.append(number);
        }
        return missing;
    }
    return {};
}

namespace {

// Fills everything but `violations`, which stays empty here; readDiskWithin skips the safe-zone
// scan unless it has been set on the request.
DiskRequest requestNow(ProjectManager& project, const std::optional<QString>& takeFileName,
                       const std::optional<QUrl>& videoURL, const QList<CueEvent>& cues,
                       std::optional<double> startCue, bool includeSnapshots)
{
    DiskRequest request;
    request.videoURL = videoURL;
    request.cues = cues;
    request.includeSnapshots = includeSnapshots;
    if (const std::optional<QUrl> root = project.snapshotsFolder())
        request.snapshotRoot = root->toLocalFile();
    request.startCue = startCue;
    request.zones = project.safeZones();
    request.rules = project.safeZoneRules();
    // The project names the earlier takes; a reader that only notes them
    // keeps the disk out of the main thread.
    cueHistoryAcrossRecordings(project, takeFileName, cues, startCue, [&request](const QUrl& movie) {
        // The order of these calls becomes the order of `earlierTakes`, which earlierSidecarsIn
        // follows when it decides where to stop. The rows returned are dropped.
        request.earlierTakes.append(movie);
        return std::optional<SidecarData>();
    });
    return request;
}

}  // namespace

void diskRequest(ProjectManager& project, const std::optional<QString>& takeFileName,
                 const std::optional<QUrl>& videoURL, const QList<CueEvent>& cues, std::optional<double> startCue,
                 bool includeSnapshots, std::function<void(DiskRequest)> done)
{
    // The project answers only while it exists, so it is alive in here.
    project.resolveRecordingURLs(
        [&project, takeFileName, videoURL, cues, startCue, includeSnapshots, done = std::move(done)](
            const QHash<QUuid, QUrl>&) {
            // The project's lists are read at this point, not when diskRequest was called, so they
            // are as they stand once the files are resolved. The take's name, cues and start cue
            // are the copies made at the call.
            done(requestNow(project, takeFileName, videoURL, cues, startCue, includeSnapshots));
        });
}

namespace {

// One summary's reads as they come in, on the main thread.
struct DiskGather {
    DiskReads reads;
    // The reads not in yet, by number: their folder and what they are for.
    QMap<int, DiskReads::Unanswered> waiting;
    int next = 0;
    std::function<void(DiskReads)> done;

    // Hands over the result once. It is reached both from the last read to land and from the
    // timer, and an empty `done` tells the later of them that there is nothing left to do.
    void finish()
    {
        if (!done)
            return;
        // One line a folder, in the order asked.
        for (const DiskReads::Unanswered& late : std::as_const(waiting)) {
            // If the stills and the violations of one folder are both late, they share an entry
            // reading "the stills and the safe-zone violations".
            const auto same = std::find_if(reads.unanswered.begin(), reads.unanswered.end(),
                                           [&late](const DiskReads::Unanswered& u) { return u.folder == late.folder; });
            if (same == reads.unanswered.end())
                reads.unanswered.append(late);
            else
                same->what += QStringLiteral(" and ") + late.what;
        }
        waiting.clear();
        // `done` is emptied before it is called, so anything that reaches this gather during or
        // after the call sees it as finished.
        std::exchange(done, {})(std::move(reads));
    }
};

// The earlier sidecars in one folder, in the request's order, until as many
// as the trend compares with can be timed.
QMap<QUrl, SidecarData> earlierSidecarsIn(const QList<QUrl>& movies, std::optional<double> startCue)
{
    QMap<QUrl, SidecarData> sidecars;
    int timed = 0;
    for (const QUrl& movie : movies) {
        // The count is kept per folder, so takes spread over several folders can yield more
        // sidecars than the trend uses; cueTrend's pass over the history settles which count.
        if (timed >= CueTimingTrendRow::maximumEarlierRecordings)
            break;
        const std::optional<SidecarData> sidecar = loadSidecar(movie);
        if (!sidecar)
            continue;
        sidecars.insert(movie, *sidecar);
        // A sidecar's own show start cue goes before the request's. One that cannot be timed is
        // still kept in the map but does not use up a place.
        if (CueTimingTrendRow::cueTimes(sidecar->cues, sidecar->showStartCue ? sidecar->showStartCue : startCue))
            ++timed;
    }
    return sidecars;
}

}  // namespace

void readDiskWithin(const DiskRequest& request, std::chrono::milliseconds bound, std::function<void(DiskReads)> done)
{
    // Each queued read and the timer share ownership, so the state outlives this call and lasts
    // until the slowest read has come back.
    auto gather = std::make_shared<DiskGather>();
    gather->done = std::move(done);
    // Each piece: its folder, what it is, the read, and how it lands.
    const auto read = [gather](const QString& folder, const QString& what, auto work, auto land) {
        // Cleaning the path gives "/shows/a/" and "/shows/a" one key, so they share a queue and a
        // line in `unanswered`.
        const QString key = QDir::cleanPath(folder);
        const int number = gather->next++;
        gather->waiting.insert(number, {key, what});
        FolderQueues::run(key, [gather, number, work = std::move(work), land = std::move(land)] {
            auto result = work();
            runOnMain([gather, number, land, result = std::move(result)]() mutable {
                // A read that comes in after the bound finds `done` empty and is dropped, so it
                // cannot change results already handed over.
                if (!gather->done || gather->waiting.remove(number) == 0)
                    return;
                land(gather->reads, std::move(result));
                if (gather->waiting.isEmpty())
                    gather->finish();
            });
        });
    };
    const QString takeFolder = request.videoURL ? FolderQueues::folderOf(request.videoURL->toLocalFile()) : QString();
    if (request.includeSnapshots && request.videoURL) {
        // In the show's still folder when it holds the take's, else beside the take.
        const QString folder = request.snapshotRoot && !request.snapshotRoot->isEmpty() ? *request.snapshotRoot : takeFolder;
        read(folder, QStringLiteral("the stills"),
             [request] { return noteSnapshotsForSummary(request.videoURL, true, request.snapshotRoot); },
             [](DiskReads& reads, QMap<QString, QImage> stills) { reads.snapshots = std::move(stills); });
    }
    // One read per folder, its movies in the request's order. A folder that hangs then costs only
    // the sidecars that lie in it.
    QMap<QString, QList<QUrl>> byFolder;
    for (const QUrl& movie : request.earlierTakes)
        byFolder[QDir::cleanPath(FolderQueues::folderOf(movie.toLocalFile()))].append(movie);
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it)
        read(it.key(), QStringLiteral("the cue timing of its earlier takes there"),
             [movies = it.value(), startCue = request.startCue] { return earlierSidecarsIn(movies, startCue); },
             [](DiskReads& reads, QMap<QUrl, SidecarData> sidecars) { reads.earlierSidecars.insert(sidecars); });
    // The work captures the request by value, since the caller's object may be gone by the time
    // the queue gets to it.
    if (request.videoURL && request.violations)
        read(takeFolder, QStringLiteral("the safe-zone violations"),
             [request] { return request.violations(*request.videoURL, request.zones, request.rules, request.cues); },
             [](DiskReads& reads, QList<SafeZoneViolation> found) { reads.violations = std::move(found); });
    // With nothing to read, `done` runs before this function returns; callers must be ready for
    // that as well as for a later call.
    if (gather->waiting.isEmpty()) {
        gather->finish();
        return;
    }
    (void)runOnMainAfter(bound, [gather] { gather->finish(); });
}

QList<CueTimingTrendRow> cueTrend(ProjectManager& project, const std::optional<QString>& takeFileName,
                                  const QList<CueEvent>& cues, std::optional<double> startCue, const DiskReads& reads)
{
    // Pass the same take, cues and start cue as for the request, so that the history asks for the
    // movies noted then. A take whose folder did not answer looks here like one without a sidecar.
    return cueHistoryAcrossRecordings(project, takeFileName, cues, startCue, [&reads](const QUrl& movie) {
        const auto found = reads.earlierSidecars.constFind(movie);
        return found == reads.earlierSidecars.constEnd() ? std::optional<SidecarData>() : std::optional(*found);
    });
}

}  // namespace corvallet::SummaryReportInputs
