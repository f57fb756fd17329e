/*
 * Opens the export sheets over the playback screen, along two paths. For clip and whole-recording
 * exports, two application state signals lead to one function that compares the wanted request
 * with the sheet on screen and opens, replaces or removes it; closing that sheet clears the state,
 * which brings control back to the same function. The session summary, the reports batch and the
 * still export are opened directly by callbacks placed in the screen's links, which look up the
 * visible screen when they are called. All of it works on the application's managers by address,
 * so these have to outlive the links and the connections.
 */
#include "app/wiring/AppWiringExportSheets.h"

#include "account/Analytics.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "export/ExportRequest.h"
#include "foundation/UserDefaults.h"
#include "playback/PlaybackExportRequests.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "ui/exportsheets/CuepointExportMenu.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/exportsheets/ExportStillSheet.h"
#include "ui/exportsheets/ExportTimingSheet.h"
#include "ui/exportsheets/GenerateReportsSheet.h"
#include "reports/ReportWrite.h"
#include "reports/SummaryReportInputs.h"
#include "log/AppLog.h"
#include "ui/playback/PlaybackReportSources.h"
#include "account/AccountManager.h"
#include "app/live/TrackingViolations.h"
#include "foundation/MainThread.h"
#include "foundation/Tasks.h"
#include "reports/AIShowSummary.h"
#include "reports/SessionSummaryPdf.h"
#include "statistics/LoadSidecar.h"
#include "ui/notes/AnnotationDrawing.h"
#include "ui/notes/AnnotationDrawingCanvas.h"
#include "ui/playback/PlaybackScreenLinks.h"
#include "ui/playback/PlaybackView.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

namespace corvallet {

namespace {

// The screen's clip export sheet and the whole-recording request built for
// the state's online export (its sidecar read off the main thread first).
struct AppExportSheetShown {
    // Becomes null by itself when the sheet is deleted, for example together with the view that is
    // its parent. Null means that a new sheet may be opened.
    QPointer<ExportSheet> sheet;
    // The online URL last seen in the state. It is compared with the state to notice a change, and
    // with a sidecar's URL to tell whether that answer is still wanted.
    std::optional<QUrl> onlineURL;
    // Empty while the sidecar is being read, so no online sheet can open before the read has come
    // back.
    std::optional<ExportRequest> online;
};

// Shows the sheet for the active request (the state's explicit request, else
// the whole recording asked for online export) with the open project's show
// timing, replacing one shown for an earlier request; none closes it.
void appExportSheetsFollowRequest(PlaybackView& view, AppManagers& shared, AppExportSheetShown& shown)
{
    AppState& state = shared.appState();
    const std::optional<QUrl> onlineURL = state.requestOnlineExport();
    // A run with an unchanged URL skips this block. The run started from the completion below
    // therefore goes on to the sheet and does not read the sidecar again.
    if (onlineURL != shown.onlineURL) {
        // Recorded before the read starts, because the completion drops an answer whose URL is not
        // the one held here. The request built for the earlier URL is reset as well, or its sheet
        // would stay up as the new one's.
        shown.onlineURL = onlineURL;
        shown.online.reset();
        if (onlineURL) {
            const QPointer<PlaybackView> screen(&view);
            AppManagers* managers = &shared;
            // A plain pointer into the struct that the connections of watchAppExportSheets own.
            // Those connections end with the view, so the completion has to test `screen` before
            // it touches `holder`.
            AppExportSheetShown* holder = &shown;
            const QUrl url = *onlineURL;
            PlaybackExportRequests::loadSidecarThen(
                url.toLocalFile(), [](const QString& path) { return loadSidecar(QUrl::fromLocalFile(path)); }, &view,
                [screen, managers, holder, url](std::optional<SidecarData> sidecar) {
                    // Dropped when the request changed while the sidecar was read.
                    if (!screen || holder->onlineURL != std::optional<QUrl>(url))
                        return;
                    // If B is requested while A's sidecar is still being read, A's answer finds B
                    // in `onlineURL` and returns above, and B's own answer fills this in. The
                    // state sends no signal for a finished read, so the follow function is called
                    // by hand.
                    holder->online = PlaybackExportRequests::wholeRecording(url, std::move(sidecar));
                    appExportSheetsFollowRequest(*screen, *managers, *holder);
                });
        }
    }
    // Held in a local so that the request stays alive while its raw pointer is in use below.
    const std::shared_ptr<const ExportRequest> requested = state.requestExport();
    ProjectManager& project = shared.projectManager();
    const std::optional<ExportRequest> request = PlaybackExportRequests::activeRequest(
        requested.get(), shown.online, {project.showStartCue(), project.timingIntervals(), project.showEndCue()});
    // Compared by id, since this function also runs for changes that leave the active request as
    // it was. With the same id the sheet stays open with what the operator has set in it.
    if (shown.sheet && (!request || shown.sheet->model().request().id != request->id)) {
        // The deletion waits for the event loop, so the sheet is hidden now.
        shown.sheet->hide();
        shown.sheet->deleteLater();
        // Until the deferred deletion the pointer would still be set, and the test below would
        // return without opening the sheet for the new request.
        shown.sheet.clear();
    }
    if (!request || shown.sheet)
        return;
    ExportSheet::Links links;
    links.defaults = &shared.defaults();
    links.project = &shared.projectManager();
    const QPointer<AppState> weakState(&state);
    // Closing only clears the state; the signals then run the follow function, which finds no
    // request and removes the sheet. Both requests are cleared because a whole-recording request
    // left behind would become the active one.
    links.onClose = [weakState] {
        if (!weakState)
            return;
        weakState->setRequestExport({});
        weakState->setRequestOnlineExport(std::nullopt);
    };
    auto* sheet = new ExportSheet(*request, links, &view);
    sheet->setWindowFlag(Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    // Stored before open(), so a run of the follow function that comes while the sheet is up finds
    // it and opens no second one. open() does not wait for the sheet to be closed.
    shown.sheet = sheet;
    sheet->open();
}

// The playback screen the sheets open over (the menus' requests carry none).
PlaybackView* appExportSheetsScreen()
{
    // Takes the first window whose first PlaybackView descendant is visible; a view inside a
    // hidden window or on a hidden page does not count.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* screen = top->findChild<PlaybackView*>(); screen && screen->isVisible())
            return screen;
    }
    // The callers take null as nothing to open over and return without a sheet.
    return nullptr;
}

// The notes views' canvas and drawing for the still sheet.
ExportStillSheet::Links appExportStillLinks(AppManagers& shared)
{
    ExportStillSheet::Links links;
    links.defaults = &shared.defaults();
    // The sheet gets the canvas as a plain QWidget, which is why updateCanvas below has to cast it
    // back.
    links.makeCanvas = [](Binding<QList<AnnotationShape>> shapes, QWidget* parent) -> QWidget* {
        return new AnnotationDrawingCanvas(std::move(shapes), parent);
    };
    links.updateCanvas = [](QWidget* canvas, const std::optional<QImage>& image, bool snap) {
        // Any other widget, or null, gives a null cast and is left alone.
        if (auto* drawing = qobject_cast<AnnotationDrawingCanvas*>(canvas)) {
            drawing->setImage(image);
            drawing->setSnapEnabled(snap);
            drawing->update();
        }
    };
    links.drawShapes = [](const QList<AnnotationShape>& shapes, QPainter& painter, const QRectF& target) {
        drawAnnotationShapes(shapes, painter, target);
    };
    return links;
}

// What the session summary reads beyond the take: the earlier takes of the
// trend, the stills and the safe-zone scan on a worker; the project's lists
// on the main thread, before and after.
void appExportGatherSummary(AppManagers& shared, const ExportTimingSheet::GatherRequest& request,
                            std::function<void(ExportTimingSheet::Gathered)> done)
{
    ProjectManager& project = shared.projectManager();
    // The project is used directly for the disk request, but the answers arrive later, when it may
    // be gone.
    const QPointer<ProjectManager> weakProject(&project);
    SummaryReportInputs::diskRequest(
        project, request.fileName, request.videoURL, request.cues, request.startCue, request.includeSnapshots,
        [request, weakProject, done = std::move(done)](SummaryReportInputs::DiskRequest disk) {
            // The scan is handed over as a function, to run with the other disk reads, not as a
            // finished result.
            disk.violations = takeSafeZoneViolations;
            // Each read on its folder's queue; what a folder that hangs holds
            // is left out once the bound passed.
            SummaryReportInputs::readDiskWithin(
                disk, ReportWrite::kBound, [request, weakProject, done](SummaryReportInputs::DiskReads reads) {
                    for (const SummaryReportInputs::DiskReads::Unanswered& late : reads.unanswered)
                        applog::warn(QStringLiteral("pdf"),
                                     QStringLiteral("The session summary of %1 leaves out %2: %3")
                                         .arg(request.fileName.value_or(QString()), late.what,
                                              ReportWrite::notAnsweringText(late.folder, ReportWrite::kBound)),
                                     true);
                    // Snapshots and violations come from the reads alone and are passed on even
                    // when the project is gone; the trend, the earlier run times and the missing
                    // cues then keep their empty defaults.
                    ExportTimingSheet::Gathered gathered;
                    gathered.snapshots = reads.snapshots;
                    gathered.violations = reads.violations;
                    if (weakProject) {
                        // Worked out from the project's recordings as they are now, after the
                        // reads, not as they were when the summary was asked for.
                        gathered.cueTrend = SummaryReportInputs::cueTrend(*weakProject, request.fileName,
                                                                          request.cues, request.startCue, reads);
                        gathered.previousRunTimes =
                            SummaryReportInputs::previousRunTimes(weakProject->recordings(), request.fileName);
                        gathered.missingCues = SummaryReportInputs::missingCues(weakProject->recordings(),
                                                                                request.fileName, request.cues);
                    }
                    // Reached with or without the project and with reads left unanswered, so the
                    // sheet gets its answer in those cases too.
                    done(std::move(gathered));
                });
        });
}

// Presents one sheet over the screen, deleted when it closes.
template <typename Sheet>
void appExportPresent(Sheet* sheet)
{
    // Closing destroys the sheet, so it has to come from `new`, and whoever keeps hold of it needs
    // a QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

}  // namespace

// Each callback copies its inputs into the sheet's own structs, since the references it is given
// need not last as long as the sheet, which stays open after the callback returns.
void fillAppExportSheetLinks(PlaybackScreenLinks& links, AppManagers& managers)
{
    AppManagers* shared = &managers;
    // The cuepoint lane's export button.
    links.lanes.makeCuepointExportMenu = [shared](PlaybackView&, QWidget* parent) -> QWidget* {
        return new CuepointExportMenu(shared->cueManager(), shared->defaults(), parent);
    };
    // The session summary of the take under review.
    links.lanes.openSessionSummary = [shared](const PlaybackSummarySheetInputs& in) {
        PlaybackView* screen = appExportSheetsScreen();
        if (!screen)
            return;
        ExportTimingSheet::Inputs inputs;
        inputs.showName = in.showName;
        inputs.sessionType = in.sessionType;
        inputs.showNumber = in.showNumber;
        inputs.date = in.date;
        inputs.cues = in.cues;
        inputs.notes = in.notes;
        inputs.showEvents = in.showEvents;
        inputs.videoURL = in.videoURL;
        inputs.sidecarShowStartCue = in.sidecarShowStartCue;
        inputs.sidecarTimingIntervals = in.sidecarTimingIntervals;
        inputs.sidecarShowEndCue = in.sidecarShowEndCue;
        ExportTimingSheet::Links links;
        links.appState = &shared->appState();
        links.project = &shared->projectManager();
        const QPointer<AccountManager> account(&shared->accountManager());
        // The token is asked for at each use, not stored, so a change of sign-in while the sheet
        // is open is picked up.
        links.accessToken = [account]() -> std::optional<QString> { return account ? account->accessToken() : std::nullopt; };
        links.requestSummary = [](const AIShowSummary::Input& input, const QString& token,
                                  std::function<void(std::optional<QString>)> done) {
            // `input`, `token` and `done` are captures of the lambda object, not part of the
            // coroutine's frame, so that object has to stay alive across the co_await that comes
            // before `done`.
            spawnOnMain([input, token, done]() -> QCoro::Task<void> {
                QCoro::Task<std::optional<QString>> request = AIShowSummary::request(input, token);
                const std::optional<QString> summary = co_await request;
                done(summary);
            });
        };
        links.gather = [shared](const ExportTimingSheet::GatherRequest& request,
                                std::function<void(ExportTimingSheet::Gathered)> done) {
            appExportGatherSummary(*shared, request, std::move(done));
        };
        // The same drawing as in the still sheet, but this link passes the painter first, so the
        // arguments are put in order here.
        links.drawAnnotationShapes = [](QPainter& painter, const QList<AnnotationShape>& shapes, const QRectF& frame) {
            drawAnnotationShapes(shapes, painter, frame);
        };
        links.trackExport = [](const QString& kind) {
            Analytics::shared().track(QStringLiteral("export_done"), {{QStringLiteral("kind"), kind}});
        };
        // The links go into the sheet's constructor, so onClose has to exist before the sheet
        // does. It shares this empty holder, which is filled right after construction; until then
        // onClose does nothing. The QPointer inside owns nothing, so the sheet and its own
        // callback do not keep each other alive.
        auto holder = std::make_shared<QPointer<ExportTimingSheet>>();
        links.onClose = [holder] {
            if (*holder)
                (*holder)->close();
        };
        auto* sheet = new ExportTimingSheet(inputs, links, screen);
        *holder = sheet;
        appExportPresent(sheet);
    };
    // The reports batch of the take under review.
    links.lanes.openGenerateReports = [shared](const PlaybackReportBatchInputs& in) {
        PlaybackView* screen = appExportSheetsScreen();
        if (!screen)
            return;
        ReportBatchInputs inputs;
        inputs.showName = in.showName;
        inputs.sessionType = in.sessionType;
        inputs.showNumber = in.showNumber;
        inputs.date = in.date;
        inputs.cues = in.cues;
        inputs.notes = in.notes;
        inputs.timing = in.timing;
        // Without a movie the path keeps its default.
        if (in.videoURL)
            inputs.videoPath = in.videoURL->toLocalFile();
        inputs.ltcSections = in.ltcSections;
        inputs.sectionName = in.sectionName;
        inputs.options = in.options;
        inputs.previousRunTimes = in.previousRunTimes;
        inputs.missingCues = in.missingCues;
        // The notes' stills with their drawings, from the project's still
        // folder when the take keeps none beside it.
        if (const std::optional<QUrl> root = shared->projectManager().snapshotsFolder())
            inputs.snapshotRoot = root->toLocalFile();
        inputs.drawAnnotationShapes = [](QPainter& painter, const QList<AnnotationShape>& shapes, const QRectF& frame) {
            drawAnnotationShapes(shapes, painter, frame);
        };
        GenerateReportsSheet::Links links;
        // The same holder as for the session summary: onClose is made first, and the sheet is put
        // in once it exists.
        auto holder = std::make_shared<QPointer<GenerateReportsSheet>>();
        links.onClose = [holder] {
            if (*holder)
                (*holder)->close();
        };
        auto* sheet = new GenerateReportsSheet(inputs, links, screen);
        *holder = sheet;
        appExportPresent(sheet);
    };
    // A still of the loaded take at the playhead: playback pauses first.
    links.exportStill = [shared] {
        PlayerManager& player = shared->player();
        const std::optional<QUrl> loaded = player.loadedURL();
        PlaybackView* screen = appExportSheetsScreen();
        // Both are checked before the pause, so playback is not interrupted when no sheet can
        // open.
        if (!loaded || !screen)
            return;
        player.pause();
        const QString path = loaded->toLocalFile();
        ExportStillSheet::Links links = appExportStillLinks(*shared);
        auto holder = std::make_shared<QPointer<ExportStillSheet>>();
        links.onClose = [holder] {
            // This sheet is not opened through appExportPresent and has no delete-on-close
            // attribute, so it is deleted here. The deletion is deferred because the sheet itself
            // may be the caller.
            if (*holder)
                (*holder)->deleteLater();
        };
        // The playhead is read after the pause, so it is the moment playback stopped at.
        // completeBaseName cuts at the last dot only: "act1.v2.mov" gives the suggested name
        // "act1.v2_still".
        auto* sheet = new ExportStillSheet(path, player.currentTime(), QFileInfo(path).completeBaseName() + QStringLiteral("_still"),
                                           links, screen);
        *holder = sheet;
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    };
}

// To be called once per screen. Each call makes its own record of the sheet shown, so a second
// call for the same view would open a second sheet for the same request.
void watchAppExportSheets(PlaybackView& view, AppManagers& managers)
{
    AppManagers* shared = &managers;
    // The screen's own sheet: it goes with the screen.
    auto shown = std::make_shared<AppExportSheetShown>();
    const QPointer<PlaybackView> screen(&view);
    // The copies of this lambda held by the two connections are what keep `shown` alive after this
    // function returns.
    const auto follow = [screen, shared, shown] {
        if (screen)
            appExportSheetsFollowRequest(*screen, *shared, *shown);
    };
    // Either signal can change which request is active, so both run the same function. With the
    // view as context object the connections end when it is destroyed.
    QObject::connect(&managers.appState(), &AppState::requestExportChanged, &view, follow);
    QObject::connect(&managers.appState(), &AppState::requestOnlineExportChanged, &view, follow);
    // A request posted before the screen existed.
    appExportSheetsFollowRequest(view, managers, *shown);
}

}  // namespace corvallet
