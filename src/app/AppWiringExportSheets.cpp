/*
 * Connects the playback screen to its export dialogs, which open in two ways. The export sheet
 * follows the request held in AppState: setting one opens the sheet, and closing the sheet clears
 * the request, which comes back through the same change signal. The still sheet and the cuepoint
 * menu are instead built on demand by callbacks placed in the screen's links. The callbacks keep a
 * plain pointer to the managers, which must outlive them.
 */
#include "app/AppWiringExportSheets.h"

#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "export/ExportRequest.h"
#include "foundation/UserDefaults.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "ui/exportsheets/CuepointExportMenu.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/exportsheets/ExportStillSheet.h"
#include "ui/notes/AnnotationDrawing.h"
#include "ui/notes/AnnotationDrawingCanvas.h"
#include "ui/playback/PlaybackScreenLinks.h"
#include "ui/playback/PlaybackView.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

namespace corvallet {

namespace {

// Shows the sheet for the state's request, replacing one shown for an
// earlier request; a cleared request closes it.
void appExportSheetsFollowRequest(PlaybackView& view, AppManagers& shared, QPointer<ExportSheet>& shown)
{
    AppState& state = shared.appState();
    const std::shared_ptr<const ExportRequest> request = state.requestExport();
    // Requests are compared by id: with A on show, a change to B removes A's sheet and goes on to
    // open B's, while another notification for A leaves the sheet alone.
    if (shown && (!request || shown->model().request().id != request->id)) {
        shown->hide();
        // Deletion is deferred because this can run inside the sheet's own onClose, by way of the
        // cleared request. The pointer would stay set until then, so it is cleared by hand;
        // otherwise the check below would keep the replacement from opening.
        shown->deleteLater();
        shown.clear();
    }
    if (!request || shown)
        return;
    ExportSheet::Links links;
    links.defaults = &shared.defaults();
    links.project = &shared.projectManager();
    const QPointer<AppState> weakState(&state);
    links.onClose = [weakState] {
        if (weakState)
            weakState->setRequestExport({});
    };
    auto* sheet = new ExportSheet(*request, links, &view);
    sheet->setWindowFlag(Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    // Stored before opening, so a request change that arrives meanwhile finds this sheet instead
    // of adding a second.
    shown = sheet;
    sheet->open();
}

// The playback screen the sheets open over (the menus' requests carry none).
PlaybackView* appExportSheetsScreen()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* screen = top->findChild<PlaybackView*>(); screen && screen->isVisible())
            return screen;
    }
    return nullptr;
}

// The notes views' canvas and drawing for the still sheet.
ExportStillSheet::Links appExportStillLinks(AppManagers& shared)
{
    ExportStillSheet::Links links;
    links.defaults = &shared.defaults();
    links.makeCanvas = [](Binding<QList<AnnotationShape>> shapes, QWidget* parent) -> QWidget* {
        return new AnnotationDrawingCanvas(std::move(shapes), parent);
    };
    links.updateCanvas = [](QWidget* canvas, const std::optional<QImage>& image, bool snap) {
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

}  // namespace

void fillAppExportSheetLinks(PlaybackScreenLinks& links, AppManagers& managers)
{
    AppManagers* shared = &managers;
    // The cuepoint lane's export button.
    links.lanes.makeCuepointExportMenu = [shared](PlaybackView&, QWidget* parent) -> QWidget* {
        return new CuepointExportMenu(shared->cueManager(), shared->defaults(), parent);
    };
    // A still of the loaded take at the playhead: playback pauses first.
    links.exportStill = [shared] {
        PlayerManager& player = shared->player();
        const std::optional<QUrl> loaded = player.loadedURL();
        PlaybackView* screen = appExportSheetsScreen();
        // Without a loaded take or a visible screen nothing happens, and playback is not paused.
        if (!loaded || !screen)
            return;
        player.pause();
        const QString path = loaded->toLocalFile();
        ExportStillSheet::Links links = appExportStillLinks(*shared);
        // The sheet takes its links at construction, before its own address is known. onClose
        // therefore reads a shared slot that is filled right after.
        auto holder = std::make_shared<QPointer<ExportStillSheet>>();
        links.onClose = [holder] {
            if (*holder)
                (*holder)->deleteLater();
        };
        // Only the last suffix is dropped: "Act1.v2.mov" suggests "Act1.v2_still".
        auto* sheet = new ExportStillSheet(path, player.currentTime(), QFileInfo(path).completeBaseName() + QStringLiteral("_still"),
                                           links, screen);
        *holder = sheet;
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    };
}

void watchAppExportSheets(PlaybackView& view, AppManagers& managers)
{
    AppManagers* shared = &managers;
    // The screen's own sheet: it goes with the screen.
    auto shown = std::make_shared<QPointer<ExportSheet>>();
    const QPointer<PlaybackView> screen(&view);
    // The view is the connection's context, so the connection ends with the screen. The lambda
    // shares ownership of the sheet pointer, which keeps it valid after this function returns.
    QObject::connect(&managers.appState(), &AppState::requestExportChanged, &view, [screen, shared, shown] {
        if (screen)
            appExportSheetsFollowRequest(*screen, *shared, *shown);
    });
    // A request posted before the screen existed.
    appExportSheetsFollowRequest(view, managers, *shown);
}

}  // namespace corvallet
