#pragma once

#include "export/ExportRequest.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "platform/media/MediaTime.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

// The export requests the playback screen raises, and the still it takes:
// a clip around a cue (5 s either side) or a note (10 s before, 20 s after),
// the whole recording from the recent-recordings menu, the project's show
// timing laid over whatever request reaches the export sheet, and the frame
// under the playhead with its suggested name. Pure builders; the sidecar they
// carry is read off the main thread by loadSidecarThen.
namespace PlaybackExportRequests {

ExportRequest clipAroundCue(const QUrl& source, const CueEvent& cue, std::optional<SidecarData> metadata);
ExportRequest clipAroundNote(const QUrl& source, const NoteEvent& note, std::optional<SidecarData> metadata);
// The loop in/out range of the toolbar's clip button.
ExportRequest clipBetween(const QUrl& source, double in, double out, std::optional<SidecarData> metadata);
// "Export Recording…" of a recent entry: the whole take, dual-mono programme.
ExportRequest wholeRecording(const QUrl& source, std::optional<SidecarData> metadata);

// The request the export sheet shows: the explicit request, else the whole
// recording asked for online export (`online`, built from its sidecar),
// with the open project's show start, intervals and show end laid over it;
// none without either.
struct ProjectTiming {
    std::optional<double> showStartCue;
    QList<ShowIntervalTiming> intervals;
    std::optional<double> showEndCue;
};
std::optional<ExportRequest> activeRequest(const ExportRequest* requested, const std::optional<ExportRequest>& online,
                                           const ProjectTiming& project);

// Reads the sidecar of `path` on the thread pool and hands it to `done` on
// the main thread (dropped when `context` is gone).
void loadSidecarThen(const QString& path, std::function<std::optional<SidecarData>(const QString&)> reader,
                     QObject* context, std::function<void(std::optional<SidecarData>)> done);

// The still under the playhead.
struct StillExport {
    QUrl url;
    MediaTime time;         // exactly as the player reports it
    QString suggestedName;  // the file name without its last extension, then "_still"
};
// The still export request: only in playback mode, with a ready recording;
// pauses the player first so the frame exported is the frame shown.
struct StillInputs {
    bool inPlaybackMode = false;
    bool isPlaybackReady = false;
    std::optional<QUrl> loadedURL;
    std::function<void()> pause;
    std::function<MediaTime()> playerTime;
};
std::optional<StillExport> prepareStillExport(const StillInputs& inputs);

}  // namespace PlaybackExportRequests

}  // namespace corvallet
