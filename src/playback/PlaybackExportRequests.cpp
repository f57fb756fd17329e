#include "playback/PlaybackExportRequests.h"

#include "foundation/FolderQueues.h"
#include "foundation/FutureOnMain.h"
#include "model/NoteCategory.h"
#include "model/RecordText.h"

#include <QFileInfo>
#include <QFuture>
#include <QPointer>

namespace corvallet::PlaybackExportRequests {

ExportRequest clipAroundCue(const QUrl& source, const CueEvent& cue, std::optional<SidecarData> metadata)
{
    ExportRequest request;
    request.id = QUuid::createUuid();
    request.source = source;
    request.metadata = std::move(metadata);
    request.title = QStringLiteral("Export Clip Around Cue");
    request.range = ExportRequest::Range::around(cue.videoTimestamp, 5, 5);
    request.audio = ExportAudioRouting::Choice::programDualMono;
    request.nameSuffix = QStringLiteral("-LX") + formatG(cue.cueNumber);
    return request;
}

ExportRequest clipAroundNote(const QUrl& source, const NoteEvent& note, std::optional<SidecarData> metadata)
{
    ExportRequest request;
    request.id = QUuid::createUuid();
    request.source = source;
    request.metadata = std::move(metadata);
    request.title = QStringLiteral("Export Clip Around Note");
    request.range = ExportRequest::Range::around(note.videoTimestamp, 10, 20);
    request.audio = ExportAudioRouting::Choice::programDualMono;
    request.caption = displayName(note.category).toUpper() + QStringLiteral("  \u00B7  ") + note.text;
    request.nameSuffix = QStringLiteral("-note");
    return request;
}

ExportRequest clipBetween(const QUrl& source, double in, double out, std::optional<SidecarData> metadata)
{
    ExportRequest request;
    request.id = QUuid::createUuid();
    request.source = source;
    request.metadata = std::move(metadata);
    request.title = QStringLiteral("Export Clip");
    request.range = ExportRequest::Range::between(in, out);
    request.audio = ExportAudioRouting::Choice::programDualMono;
    return request;
}

ExportRequest wholeRecording(const QUrl& source, std::optional<SidecarData> metadata)
{
    ExportRequest request;
    request.id = QUuid::createUuid();
    request.source = source;
    request.metadata = std::move(metadata);
    request.title = QStringLiteral("Export Video");
    request.range = ExportRequest::Range::whole();
    request.audio = ExportAudioRouting::Choice::programDualMono;
    return request;
}

std::optional<ExportRequest> activeRequest(const ExportRequest* requested, const std::optional<ExportRequest>& online,
                                           const ProjectTiming& project)
{
    std::optional<ExportRequest> request;
    if (requested)
        request = *requested;
    else if (online)
        request = *online;
    if (!request)
        return std::nullopt;
    request->projectShowStartCue = project.showStartCue;
    request->projectIntervals = project.intervals;
    request->projectShowEndCue = project.showEndCue;
    return request;
}

void loadSidecarThen(const QString& path, std::function<std::optional<SidecarData>(const QString&)> reader,
                     QObject* context, std::function<void(std::optional<SidecarData>)> done)
{
    auto reading = FolderQueues::future(FolderQueues::folderOf(path), [reader = std::move(reader), path] {
        return reader ? reader(path) : std::optional<SidecarData>();
    });
    thenOnMain(std::move(reading), context, [done = std::move(done)](const std::optional<SidecarData>& sidecar) {
        if (done)
            done(sidecar);
    });
}

std::optional<StillExport> prepareStillExport(const StillInputs& inputs)
{
    if (!inputs.inPlaybackMode || !inputs.isPlaybackReady || !inputs.loadedURL)
        return std::nullopt;
    if (inputs.pause)
        inputs.pause();
    StillExport still;
    still.url = *inputs.loadedURL;
    if (inputs.playerTime)
        still.time = inputs.playerTime();
    still.suggestedName = QFileInfo(inputs.loadedURL->toLocalFile()).completeBaseName() + QStringLiteral("_still");
    return still;
}

}  // namespace corvallet::PlaybackExportRequests
