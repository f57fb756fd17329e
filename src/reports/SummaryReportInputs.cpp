#include "reports/SummaryReportInputs.h"

#include "model/CueKinds.h"
#include "project/ProjectManager.h"
#include "reports/SessionSummaryPdf.h"
#include "statistics/CueHistoryAcrossRecordings.h"
#include "statistics/LoadSidecar.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace corvallet::SummaryReportInputs {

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
            done(requestNow(project, takeFileName, videoURL, cues, startCue, includeSnapshots));
        });
}

DiskReads readDisk(const DiskRequest& request)
{
    DiskReads reads;
    reads.snapshots = noteSnapshotsForSummary(request.videoURL, request.includeSnapshots, request.snapshotRoot);
    // As many as the trend compares with: those that can be timed, up to its
    // limit (a sidecar that cannot be timed does not count against it).
    int timed = 0;
    for (const QUrl& movie : request.earlierTakes) {
        if (timed >= CueTimingTrendRow::maximumEarlierRecordings)
            break;
        const std::optional<SidecarData> sidecar = loadSidecar(movie);
        if (!sidecar)
            continue;
        reads.earlierSidecars.insert(movie, *sidecar);
        if (CueTimingTrendRow::cueTimes(sidecar->cues, sidecar->showStartCue ? sidecar->showStartCue : request.startCue))
            ++timed;
    }
    if (request.videoURL && request.violations)
        reads.violations = request.violations(*request.videoURL, request.zones, request.rules, request.cues);
    return reads;
}

QList<CueTimingTrendRow> cueTrend(ProjectManager& project, const std::optional<QString>& takeFileName,
                                  const QList<CueEvent>& cues, std::optional<double> startCue, const DiskReads& reads)
{
    return cueHistoryAcrossRecordings(project, takeFileName, cues, startCue, [&reads](const QUrl& movie) {
        const auto found = reads.earlierSidecars.constFind(movie);
        return found == reads.earlierSidecars.constEnd() ? std::optional<SidecarData>() : std::optional(*found);
    });
}

}  // namespace corvallet::SummaryReportInputs
