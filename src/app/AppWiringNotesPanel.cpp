// The Notes tab of the playback screen in the running application: the tab
// makes the panel once and hands it new inputs whenever the take's notes
// change; the selection and the compose request are the screen's own state,
// read through bindings that follow the screen's state changes.

#include "app/AppWiringNotesPanel.h"

#include "app/AppManagers.h"
#include "cloudnotes/NotesCloudClient.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "notesserver/NoteSnapshotManager.h"
#include "ui/kit/FilePanels.h"
#include "ui/notes/NoteStillLookup.h"
#include "ui/notes/NotesPDFExport.h"
#include "ui/notes/NotesPanel.h"
#include "ui/playback/PlaybackLaneLinks.h"
#include "ui/playback/PlaybackNotesTab.h"
#include "ui/playback/PlaybackView.h"

#include <QDateTime>
#include <QPointer>

#include <memory>
#include <mutex>

namespace corvallet {

namespace {

// Supplies the two hooks through which the Notes tab makes its panel and later refreshes it. Both
// use the same translation: the tab's inputs are copied into panel inputs, and the enclosing
// playback screen, found by walking up the parents, backs the selection and compose bindings.
// Making a panel also hands it services over the managers (defaults, cloud client, log, stills
// folder, PDF export), which a refresh leaves as they are. The making hook keeps a plain pointer
// to the managers, so they must outlive every call to it.
PlaybackView* notesPanelScreenOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* view = qobject_cast<PlaybackView*>(w))
            return view;
    return nullptr;
}

NotesPanel::Inputs notesPanelInputs(const PlaybackNotesTabInputs& tab, PlaybackView* screen)
{
    NotesPanel::Inputs in;
    in.notes = tab.notes;
    in.videoURL = tab.videoURL;
    in.cloudSnapshotDir = tab.cloudSnapshotDir;
    in.showName = tab.showName;
    in.sessionType = tab.sessionType;
    in.onSeek = tab.onSeek;
    in.onAddNote = tab.onAddNote;
    in.onSetNoteDone = tab.onSetNoteDone;
    in.onExportClip = tab.onExportClip;
    in.onSaveAnnotation = tab.onSaveAnnotation;
    in.onShowAnnotation = tab.onShowAnnotation;
    in.onDeleteNote = tab.onDeleteNote;
    const QPointer<PlaybackView> view(screen);
    // Both bindings listen to the one stateChanged signal. Without a screen this gives an empty
    // connection, and the bindings still answer: compose reads false, the selection reads as none,
    // and writes are dropped.
    const auto observe = [view](const QObject* context, std::function<void()> onChange) {
        return view ? QObject::connect(view, &PlaybackView::stateChanged, context, std::move(onChange))
                    : QMetaObject::Connection();
    };
    in.composeRequested = Binding<bool>([view] { return view && view->noteComposeRequested(); },
                                        [view](const bool& on) {
                                            if (view)
                                                view->setNoteComposeRequested(on);
                                        },
                                        observe);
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

void fillNotesPanelLinks(PlaybackLaneLinks& lanes, AppManagers& managers)
{
    AppManagers* shared = &managers;
    lanes.makeNotesPanel = [shared](const PlaybackNotesTabInputs& tab, QWidget* parent) -> QWidget* {
        NotesPanel::Services services;
        services.defaults = &shared->defaults();
        services.cloud = &shared->notesCloudClient();
        const QPointer<NoteSnapshotManager> stills(&shared->noteSnapshots());
        // The folder is asked for at each call, so a change of project is picked up. There is none
        // when the manager is gone or its own provider is not set.
        services.projectSnapshotsFolder = [stills]() -> std::optional<QUrl> {
            return stills && stills->projectSnapshotsFolder ? stills->projectSnapshotsFolder() : std::nullopt;
        };
        const QPointer<AppLogManager> log(&shared->log());
        services.log = [log](const QString& level, const QString& category, const QString& message) {
            if (log)
                log->log(level, category, message);
        };
        services.exportNotesPDF = [stills](NotesPanel& panel) {
            const NotesPanel::Inputs& in = panel.inputs();
            NotesPDFView::Inputs page;
            page.notes = in.notes;
            page.showName = in.showName;
            page.sessionType = in.sessionType;
            page.departmentSnapshot = panel.departments();
            page.generatedAt = QDateTime::currentDateTime();
            // The folder locations are gathered now and copied into the function below, so the
            // worker reads neither the panel nor the stills manager.
            NoteStillLookup::StillFolders where;
            where.movie = in.videoURL;
            if (in.videoURL && stills && stills->projectSnapshotsFolder)
                where.projectSnapshotsFolder = stills->projectSnapshotsFolder();
            where.cloudFolder = in.cloudSnapshotDir;
            // Runs on the export's worker, which also finds the folders (the
            // take's folder is looked for on disk) the first time it asks.
            struct Found {
                std::once_flag once;
                QStringList folders;
            };
            // A once_flag cannot be copied, but the function stored in the page must be. The
            // shared pointer lets every copy use the same flag and folder list, so the disk search
            // runs once per export.
            auto found = std::make_shared<Found>();
            page.snapshotURL = [where, found](const NoteEvent& note) {
                std::call_once(found->once, [&] { found->folders = where.folders(); });
                return NotesPDFExport::stillPath(found->folders, note.snapshotFilename);
            };
            // The panel owns the exporter, so closing the panel deletes it too; otherwise it
            // deletes itself when finished.
            auto* exporter = new NotesPDFExporter(&panel);
            QObject::connect(exporter, &NotesPDFExporter::finished, exporter, &QObject::deleteLater);
            exporter->exportNotesPDF(std::move(page), FilePanels::shared(), panel.window());
        };
        auto* panel = new NotesPanel(notesPanelInputs(tab, notesPanelScreenOf(parent)), tab.departments,
                                     std::move(services), parent);
        return panel;
    };
    lanes.updateNotesPanel = [](QWidget* widget, const PlaybackNotesTabInputs& tab) {
        // A null widget, or one that is not a notes panel, is left alone.
        auto* panel = qobject_cast<NotesPanel*>(widget);
        if (!panel)
            return;
        panel->setDepartments(tab.departments);
        // The bindings are built again along with the values, against the screen found from the
        // panel itself.
        panel->setInputs(notesPanelInputs(tab, notesPanelScreenOf(panel)));
    };
}

}  // namespace corvallet
