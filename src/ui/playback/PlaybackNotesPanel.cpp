// The Notes tab's panel of the playback screen: made once, then handed new
// inputs whenever the take's notes change; the selection and the compose
// request are the screen's own state, read through bindings that follow the
// screen's state changes.

#include "ui/playback/PlaybackNotesPanel.h"

#include "cloudnotes/NotesCloudClient.h"
#include "foundation/UserDefaults.h"
#include "ui/kit/FilePanels.h"
#include "ui/notes/NoteStillLookup.h"
#include "ui/notes/NotesPDFExport.h"
#include "ui/notes/NotesPanel.h"
#include "ui/playback/PlaybackNotesTab.h"
#include "ui/playback/PlaybackView.h"

#include <QDateTime>
#include <QPointer>

#include <memory>
#include <mutex>

namespace corvallet {

namespace {

// Used both to make the panel and to update it, so each update also carries freshly built
// bindings. The tab's departments are not part of the result; callers pass them on separately.
NotesPanel::Inputs playbackNotesPanelInputs(const PlaybackNotesTabInputs& tab, PlaybackView& screen)
{
    NotesPanel::Inputs in;
    in.notes = tab.notes;
    in.videoURL = tab.videoURL;
    in.cloudSnapshotDir = tab.cloudSnapshotDir;
    in.showName = tab.showName;
    in.sessionType = tab.sessionType;
    // The callbacks are copied as they are, so an unset onExportClip stays unset and the panel can
    // tell that no clip export is offered.
    in.onSeek = tab.onSeek;
    in.onAddNote = tab.onAddNote;
    in.onSetNoteDone = tab.onSetNoteDone;
    in.onExportClip = tab.onExportClip;
    in.onSaveAnnotation = tab.onSaveAnnotation;
    in.onShowAnnotation = tab.onShowAnnotation;
    in.onDeleteNote = tab.onDeleteNote;
    // The bindings are stored in the panel's inputs, so they check a guarded pointer on each call
    // instead of keeping a bare reference to the screen.
    const QPointer<PlaybackView> view(&screen);
    const auto observe = [view](const QObject* context, std::function<void()> onChange) {
        return view ? QObject::connect(view, &PlaybackView::stateChanged, context, std::move(onChange))
                    : QMetaObject::Connection();
    };
    // Two-way: the panel can clear the request through the setter as well as read it. With the
    // screen gone it reads as false.
    in.composeRequested = Binding<bool>([view] { return view && view->noteComposeRequested(); },
                                        [view](const bool& on) {
                                            if (view)
                                                view->setNoteComposeRequested(on);
                                        },
                                        observe);
    // The selection lives in the screen, not in the panel, so replacing the panel's inputs doesn't
    // lose it. No selection is nullopt.
    in.selectedNoteID = Binding<std::optional<QUuid>>(
        [view] { return view ? view->selectedNoteID() : std::nullopt; },
        [view](const std::optional<QUuid>& id) {
            if (view)
                view->setSelectedNoteID(id);
        },
        observe);
    return in;
}

}  // namespace

QWidget* makePlaybackNotesPanel(PlaybackView& view, const PlaybackNotesTabInputs& tab,
                                const PlaybackNotesPanelServices& services, QWidget* parent)
{
    NotesPanel::Services panelServices;
    panelServices.defaults = services.defaults;
    panelServices.cloud = services.cloud;
    panelServices.projectSnapshotsFolder = services.projectSnapshotsFolder;
    panelServices.log = services.log;
    // The lambda below takes its own copy of this function, because the services reference is only
    // good for the length of this call.
    const std::function<std::optional<QUrl>()> projectSnapshotsFolder = services.projectSnapshotsFolder;
    // Runs at each export request and fills the page from what the panel holds at that moment, so
    // notes and departments handed over by later updates are included without rebuilding this
    // function.
    panelServices.exportNotesPDF = [projectSnapshotsFolder](NotesPanel& panel) {
        const NotesPanel::Inputs& in = panel.inputs();
        NotesPDFView::Inputs page;
        page.notes = in.notes;
        page.showName = in.showName;
        page.sessionType = in.sessionType;
        page.departmentSnapshot = panel.departments();
        page.generatedAt = QDateTime::currentDateTime();
        NoteStillLookup::StillFolders where;
        where.movie = in.videoURL;
        // The project's folder is asked for here, before the export starts, and only when there is
        // a movie; the worker gets the finished value and never calls the application's function.
        if (in.videoURL && projectSnapshotsFolder)
            where.projectSnapshotsFolder = projectSnapshotsFolder();
        where.cloudFolder = in.cloudSnapshotDir;
        // Runs on the export's worker, which also finds the folders (the
        // take's folder is looked for on disk) the first time it asks.
        struct Found {
            std::once_flag once;
            QStringList folders;
        };
        // Held by shared pointer because a once_flag can't be copied while a std::function's
        // target must be. Copies of the lookup then share one flag and one folder list.
        auto found = std::make_shared<Found>();
        page.snapshotURL = [where, found](const NoteEvent& note) {
            // Later calls reuse the list, and a call arriving from another thread during the first
            // search waits until the list is filled, so it never reads a half-built one.
            std::call_once(found->once, [&] { found->folders = where.folders(); });
            return NotesPDFExport::stillPath(found->folders, note.snapshotFilename);
        };
        auto* exporter = new NotesPDFExporter(&panel);
        // The exporter deletes itself once it has finished; as a child of the panel it is also
        // destroyed if the panel goes first. Each export gets its own exporter.
        QObject::connect(exporter, &NotesPDFExporter::finished, exporter, &QObject::deleteLater);
        exporter->exportNotesPDF(std::move(page), FilePanels::shared(), panel.window());
    };
    return new NotesPanel(playbackNotesPanelInputs(tab, view), tab.departments, std::move(panelServices), parent);
}

void updatePlaybackNotesPanel(PlaybackView& view, QWidget* widget, const PlaybackNotesTabInputs& tab)
{
    // A null widget or one of another type is ignored, so the caller needn't check what the make
    // function returned.
    auto* panel = qobject_cast<NotesPanel*>(widget);
    if (!panel)
        return;
    // Departments travel by their own setter since the inputs built below don't contain them.
    panel->setDepartments(tab.departments);
    panel->setInputs(playbackNotesPanelInputs(tab, view));
}

}  // namespace corvallet
