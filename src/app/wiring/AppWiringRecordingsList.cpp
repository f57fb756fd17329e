/*
 * Builds the recordings picker for a playback screen and hands it everything it needs from the
 * rest of the application as plain functions. The factory keeps the managers by pointer, and each
 * call makes a new picker from the screen's own actions plus services for exports, file panels,
 * alerts, thumbnails and the join and share sheets. One sidecar reader over the cue manager's
 * metadata store serves the section export, the clip writer and the join. Work that has to wait
 * runs as coroutines started on the main thread, with the section export's file reads sent to a
 * folder queue. The managers must outlive the factory and its pickers.
 */
#include "app/wiring/AppWiringRecordingsList.h"

#include "app/managers/AppJoinServices.h"
#include "account/Analytics.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "cues/CueMetadataReader.h"
#include "cues/SidecarJoin.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/Tasks.h"
#include "export/ExportSheetModel.h"
#include "log/AppLogManager.h"
#include "export/RecordingSectionExport.h"
#include "library/LibraryThumbnailCache.h"
#include "library/OtherFileMetaIndex.h"
#include "library/ThumbnailProvider.h"
#include "model/LTCSection.h"
#include "platform/desktop/Workspace.h"
#include "platform/media/MoviePlayer.h"
#include "playback/PlayerManager.h"
#include "playback/SectionClipWriter.h"
#include "project/ProjectManager.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/UndoManager.h"
#include "ui/recordings/JoinRecordingsSheet.h"
#include "ui/recordings/ShareRecordingSheet.h"
#include "shared-client/CloudService.h"
#include "shared-client/TelemetrySink.h"
#include "ui/recordings/LibraryPickerView.h"

#include <QCoro/QCoroFuture>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>

namespace corvallet {

namespace {

// Zero means either that the movie has no audio track or that it could not be read; callers cannot
// tell the two apart. A file with one video and two audio tracks gives 2. It reads the file in the
// calling thread.
int recordingsListAudioTrackCount(const QString& path)
{
    const Expected<MovieItemInfo> info = MoviePlayer::loadItemInfo(path);
    if (!info)
        return 0;
    int count = 0;
    for (const MovieTrack& track : info->tracks)
        count += track.kind == MovieTrack::Kind::audio ? 1 : 0;
    return count;
}

// A row's still through the library's thumbnail cache, which makes at most
// two at once application-wide, off the main thread.
QCoro::Task<void> recordingsListThumbnail(QString path, std::function<void(std::optional<QPixmap>)> done)
{
    // The path and the callback are taken by value because the coroutine needs them after this
    // suspension, when the caller's own may be gone. The callback then runs once, with nothing
    // when the cache has no data or the bytes do not load as JPEG.
    const std::optional<QByteArray> data = co_await LibraryThumbnailCache::thumbnailData(path);
    // The cache delivers bytes and the pixmap is made only here, since Qt ties QPixmap to the GUI
    // thread.
    QPixmap picture;
    if (data && picture.loadFromData(*data, "JPEG"))
        done(picture);
    else
        done(std::nullopt);
}

}  // namespace

std::function<QWidget*(const PlaybackRecordingsListActions& actions, QWidget* parent)>
appRecordingsListFactory(AppManagers& managers, UndoManager* undo)
{
    AppManagers* shared = &managers;
    // Held weakly, so a picker made after the undo manager has gone gets a null one.
    const QPointer<UndoManager> undoList(undo);
    return [shared, undoList](const PlaybackRecordingsListActions& screen, QWidget* parent) -> QWidget* {
        LibraryPickerActions actions;
        actions.onBrowse = screen.onBrowse;
        actions.onNotice = screen.onNotice;
        actions.onLoad = screen.onLoad;
        actions.onAudioSettings = screen.onAudioSettings;
        actions.onLoadSeeking = screen.onLoadSeeking;
        // One take's section through the player's section export (its save
        // panel), programme left and timecode right; the track count is read
        // off the main thread.
        const QPointer<PlayerManager> player(&shared->player());
        const auto store = shared->cueManager().sharedMetadataStore();
        // Captures the store and not the cue manager, so it can run on a folder queue without
        // touching that manager.
        const auto readSidecar = [store](const QString& path) { return CueMetadataReader::recordOf(path, *store); };
        // A copy, because an export can finish long after the reference to the screen's actions
        // has ended.
        const std::function<void(const QString&)> notice = screen.onNotice;
        actions.onExportSection = [player, readSidecar, notice](const TimecodeTake& take) {
            // The captures live in the lambda object and not in the coroutine's frame, so that
            // object has to stay alive until the coroutine ends; spawnOnMain is given it for that
            // reason.
            spawnOnMain([player, readSidecar, take, notice]() -> QCoro::Task<void> {
                const QString path = take.url.toLocalFile();
                // Opening the movie and its sidecar can be slow, so both are read on the queue of
                // the take's folder and the main thread only awaits the answer.
                QFuture<std::optional<QList<int>>> probe = FolderQueues::future(FolderQueues::folderOf(path), [path, readSidecar] {
                    const std::optional<SidecarData> data = readSidecar(path);
                    // The track choice rests on the number of audio tracks in the movie and the
                    // track names in the sidecar. Without a sidecar, or with one that lists no
                    // tracks, the names are an empty list.
                    return TimecodeIndex::sectionExportAudioTracks(
                        recordingsListAudioTrackCount(path),
                        data && data->audioTracks ? *data->audioTracks : QStringList());
                });
                const std::optional<QList<int>> tracks = co_await probe;
                // The player can go away during the read, so the weak pointer is tested after the
                // wait and not before it.
                if (!player)
                    co_return;
                LTCSection section;
                // Start and end are positions in the movie, and the LTC pair is the timecode at
                // those positions; both pairs come from the same take, so they describe the same
                // stretch.
                section.startTime = take.videoStart;
                section.endTime = take.videoEnd;
                section.startLTC = take.startLTC;
                section.endLTC = take.endLTC;
                const Expected<void> done =
                    co_await player->exportLTCSection(section, take.segmentIndex, tracks, path, 5, 5);
                // The screen's information toast says why (the log, on a screen
                // without one); success shows nothing more.
                if (!done) {
                    const QString message = QStringLiteral("Export failed: ") + done.error().message;
                    if (notice)
                        notice(message);
                    else
                        AppLogManager::shared().error(QStringLiteral("playback"), message);
                }
            });
        };

        LibraryPickerServices services;
        // The managers go in as plain pointers, so the picker must be gone before they are.
        services.project = &shared->projectManager();
        services.player = &shared->player();
        services.appState = &shared->appState();
        services.defaults = &shared->defaults();
        services.undo = undoList;
        services.metaIndex = &OtherFileMetaIndex::shared();
        services.scheduler = &shared->mainScheduler();
        services.readSidecar = readSidecar;
        services.countAudioTracks = recordingsListAudioTrackCount;
        // The result reads the other way round from most: nothing means success, and a text is the
        // reason for the failure. The whole export runs in the calling thread, from reading the
        // sidecar to reading the finished clip back.
        services.writeClip = [readSidecar](const QString& source, const QString& destination, double start, double end,
                                           const std::optional<QList<int>>& tracks) -> std::optional<QString> {
            const auto request = RecordingSectionExport::Request::clip(source, destination, start, end, tracks);
            RecordingSectionExport::Services exportServices;
            // The export receives its writer and its usage counter as functions, so the cutting
            // itself is done by SectionClipWriter with the request as the export passes it on.
            exportServices.runSectionExport = [](const RecordingSectionExport::Request& cut) {
                return SectionClipWriter::write(cut);
            };
            exportServices.trackUsage = [](const QString& event, const QVariantMap& properties) {
                Analytics::shared().track(event, properties);
            };
            // Under way among the exports: a quit meanwhile asks about it.
            const Expected<void> written =
                RecordingSectionExport::exportClip(request, readSidecar(source), exportServices);
            // Leaves before the log line below, so the log names a clip as exported only when it
            // was written.
            if (!written)
                return written.error().message;
            // The log says what the clip holds of sound, read back from the file.
            AppLogManager::shared().info(QStringLiteral("export"),
                                         QStringLiteral("Exported %1: %2")
                                             .arg(QFileInfo(destination).fileName(),
                                                  ExportSheetModel::writtenSoundText(destination)));
            return std::nullopt;
        };
        services.chooseFolder = [](const QString& prompt, const QString& message,
                                   std::function<void(std::optional<QString>)> done) {
            FilePanels::OpenOptions options;
            options.prompt = prompt;
            options.message = message;
            options.canChooseFiles = false;
            options.canChooseDirectories = true;
            // Cancelling and an empty choice both reach the callback as nothing, so the picker has
            // one case to handle. The emptiness test must come before first(), which needs at
            // least one entry.
            FilePanels::shared().beginOpenPanel(options, nullptr, [done](const FilePanels::OpenResult& result) {
                done(result && !result->isEmpty() ? std::optional<QString>(result->first()) : std::nullopt);
            });
        };
        services.reveal = [](const QString& path) { Workspace::shared().revealFile(path); };
        // The same text goes to the local log and to telemetry, so whatever a caller puts in the
        // message ends up in both.
        services.reportExportFailure = [](const QString& message) {
            AppLogManager::shared().error(QStringLiteral("export"), message);
            CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), QStringLiteral("export"), message);
        };
        services.alert = [](const QString& message, const QString& details) {
            AlertDialog::Spec spec;
            spec.messageText = message;
            spec.informativeText = details;
            // The alert only informs: its answer is dropped, and nothing here waits for it to
            // close.
            AlertPresenter::shared().beginSheet(spec, nullptr, [](const AlertDialog::Result&) {});
        };
        services.thumbnail = [](const QString& path, std::function<void(std::optional<QPixmap>)> done) {
            // The inner lambda is no coroutine itself. It copies both values into the parameters
            // of the one it returns, which therefore does not depend on the lambda staying alive.
            spawnOnMain([path, done] { return recordingsListThumbnail(path, done); });
        };
        // The join of ticked takes; the joined file goes into the project.
        services.makeJoinSheet = [shared, readSidecar](const QList<QUrl>& takes, QWidget* sheetParent) -> QDialog* {
            JoinRecordingsSheet::Services join;
            join.inspect = RecordingJoin::inspect;
            join.readSidecar = readSidecar;
            join.sidecarRefusal = SidecarJoin::readinessError;
            const QPointer<ProjectManager> project(&shared->projectManager());
            // Built when the sheet asks and not when it opens, so a project manager that has gone
            // by then gives default services instead of a dangling reference.
            join.joinServices = [project] {
                return project ? makeJoinServices(*project) : RecordingJoin::JoinServices();
            };
            join.join = RecordingJoin::join;
            const QPointer<AppState> state(&shared->appState());
            join.addToProject = [project, state](const QString& output) {
                if (!project)
                    return;
                const QString name = QFileInfo(output).fileName();
                // The file name alone decides whether the project has the recording: if "Act
                // 1.mov" is listed, a joined file of that name is not added again, even from
                // another folder. This keeps a join that writes over a listed file from giving it
                // a second row.
                for (const ProjectRecording& recording : project->recordings()) {
                    if (recording.filename == name)
                        return;
                }
                project->addRecordingFile(QUrl::fromLocalFile(output), name,
                                          state ? std::optional<QString>(state->showName()) : std::nullopt, true);
            };
            QStringList paths;
            // Keeps the order in which the takes were passed.
            for (const QUrl& take : takes)
                paths.append(take.toLocalFile());
            return new JoinRecordingsSheet(paths, std::move(join), {}, sheetParent);
        };
        // The share sheet: the file from its folder, and the show's cloud page
        // while the project's cloud live notes are on.
        services.makeShareSheet = [shared](const ShareTarget& target, QWidget* sheetParent) -> QDialog* {
            // The project is asked each time a sheet opens, so switching cloud live notes on or
            // off shows in the next sheet.
            ProjectManager& project = shared->projectManager();
            ShareRecordingSheet::Services share;
            share.cloudBaseURL = CorvalletKit::CloudService::baseURL();
            share.reveal = [](const QString& path) { Workspace::shared().revealFile(path); };
            share.openURL = [](const QUrl& url) { Workspace::shared().openURL(url); };
            share.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
            // The code is passed on only while cloud live notes are on; a code the project still
            // holds from before is withheld.
            return new ShareRecordingSheet(target.rec, target.url,
                                           project.liveNotesCloudEnabled() ? project.liveNotesCloudCode() : std::nullopt,
                                           std::move(share), sheetParent);
        };
        services.makeHoverProvider = [](const QString& path, QObject* parent) {
            return new ThumbnailProvider(path, parent);
        };
        // The actions and services are moved into the picker and must not be used here afterwards.
        // Their lambdas hold copies, weak pointers or the managers' pointer, and none refers to
        // this call's locals or to the screen's actions, so they stay valid after the factory
        // returns.
        auto* picker = new LibraryPickerView(std::move(actions), std::move(services), parent);
        return picker;
    };
}

}  // namespace corvallet
