#include "app/AppWiringExportSheets.h"

#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "export/ExportRequest.h"
#include "foundation/UserDefaults.h"
#include "project/ProjectManager.h"
#include "ui/exportsheets/CuepointExportMenu.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/playback/PlaybackScreenLinks.h"
#include "ui/playback/PlaybackView.h"

#include <QPointer>

namespace corvallet {

namespace {

// Shows the sheet for the state's request, replacing one shown for an
// earlier request; a cleared request closes it.
void appExportSheetsFollowRequest(PlaybackView& view, AppManagers& shared, QPointer<ExportSheet>& shown)
{
    AppState& state = shared.appState();
    const std::shared_ptr<const ExportRequest> request = state.requestExport();
    if (shown && (!request || shown->model().request().id != request->id)) {
        shown->hide();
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
    shown = sheet;
    sheet->open();
}

}  // namespace

void fillAppExportSheetLinks(PlaybackScreenLinks& links, AppManagers& managers)
{
    AppManagers* shared = &managers;
    // The cuepoint lane's export button.
    links.lanes.makeCuepointExportMenu = [shared](PlaybackView&, QWidget* parent) -> QWidget* {
        return new CuepointExportMenu(shared->cueManager(), shared->defaults(), parent);
    };
}

void watchAppExportSheets(PlaybackView& view, AppManagers& managers)
{
    AppManagers* shared = &managers;
    // The screen's own sheet: it goes with the screen.
    auto shown = std::make_shared<QPointer<ExportSheet>>();
    const QPointer<PlaybackView> screen(&view);
    QObject::connect(&managers.appState(), &AppState::requestExportChanged, &view, [screen, shared, shown] {
        if (screen)
            appExportSheetsFollowRequest(*screen, *shared, *shown);
    });
    // A request posted before the screen existed.
    appExportSheetsFollowRequest(view, managers, *shown);
}

}  // namespace corvallet
