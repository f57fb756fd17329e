// The compare sheet on the main window: presented while the application
// state's flag is set, given the project's and the library's recordings and
// the session reports' running times; a request from the recordings list is
// taken by the one presentation that opens for it.

#include "app/wiring/AppWiringCompare.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "library/RecordingLibraryManager.h"
#include "project/ProjectManager.h"
#include "reports/ShowRunningTimes.h"
#include "ui/compare/CompareRootView.h"
#include "ui/kit/Binding.h"
#include "ui/kit/SheetPresenter.h"

#include <QMainWindow>
#include <QPointer>

namespace corvallet {

namespace {

// Depends on nothing but the sidecar passed in, so its plain address can serve as the
// environment's runTimes below. A sidecar without timing intervals is computed with an empty list.
RehearsalRunTimes compareRunTimes(const SidecarData& sidecar)
{
    const ShowRunningTimes times = ShowRunningTimes::compute(
        sidecar.cues, ShowTimingCues{sidecar.showStartCue, sidecar.timingIntervals.value_or(QList<ShowIntervalTiming>()),
                                     sidecar.showEndCue});
    RehearsalRunTimes out;
    out.total = times.total;
    out.curtainToCurtain = times.curtainToCurtain;
    // Segments keep their order. Whatever is not an interval becomes an act, so a further kind in
    // ShowDurationSegment would show as an act until it is mapped here.
    for (const ShowDurationSegment& segment : times.segments)
        out.segments.append({segment.label,
                             segment.kind == ShowDurationSegment::Kind::interval ? RehearsalRunTimes::Segment::Kind::interval
                                                                                  : RehearsalRunTimes::Segment::Kind::act,
                             segment.duration, segment.plannedDuration});
    return out;
}

}  // namespace

void installCompare(QMainWindow& window, AppManagers& managers)
{
    static const QString kPresenterName = QStringLiteral("compareSheets");
    // The presenter is found again by its object name among the window's direct children, so a
    // second call leaves the first one and its binding in place; without this check one flag would
    // drive two sheets.
    if (window.findChild<SheetPresenter*>(kPresenterName, Qt::FindDirectChildrenOnly))
        return;
    auto* sheets = new SheetPresenter(&window, &window);
    sheets->setObjectName(kPresenterName);
    AppState* state = &managers.appState();
    // The lambdas below can run long after this function returns: the project is held weakly and
    // each lookup gives an empty answer once it is gone, while the state is a raw pointer that has
    // to outlive the presenter.
    QPointer<ProjectManager> project(&managers.projectManager());
    sheets->bind(Binding<bool>::property(state, &AppState::showCompare, &AppState::setShowCompare,
                                         &AppState::showCompareChanged),
                 [state, project](QWidget* parent) -> QDialog* {
                     CompareRootModel::Environment env;
                     env.projectRecordings = [project] {
                         return project ? project->recordings() : QList<ProjectRecording>();
                     };
                     env.libraryRecordings = [] { return RecordingLibraryManager::shared().recordings(); };
                     env.projectFolder = [project] {
                         return project ? project->projectFolderURL() : std::optional<QUrl>();
                     };
                     // Only the project's table as already built: building it
                     // resolves bookmarks, which the side's load does on its worker.
                     env.projectURL = [project](const QUuid& id) -> std::optional<QUrl> {
                         // A table not built yet and an id absent from it both give nullopt, so an
                         // unknown recording is never passed on as an empty QUrl.
                         if (!project || !project->resolvedRecordingURLs())
                             return std::nullopt;
                         const auto& map = *project->resolvedRecordingURLs();
                         const auto found = map.constFind(id);
                         return found == map.cend() ? std::nullopt : std::optional<QUrl>(*found);
                     };
                     env.runTimes = &compareRunTimes;
                     // Reading the request also clears it: the sheet opened for a request gets it,
                     // and the next opening without a new one gets nullopt.
                     const auto request = std::exchange(state->compareRequest, std::nullopt);
                     auto* view = new CompareRootView(env, request, {}, parent);
                     // The view is the context object of both connections, so they end when it is
                     // destroyed although the library lives on.
                     QObject::connect(&RecordingLibraryManager::shared(), &RecordingLibraryManager::recordingsChanged, view,
                                      &CompareRootView::listsChanged);
                     if (project)
                         QObject::connect(project.data(), &ProjectManager::recordingsChanged, view,
                                          &CompareRootView::listsChanged);
                     return view;
                 });
}

}  // namespace corvallet
