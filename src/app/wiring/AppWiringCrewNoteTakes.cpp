// The live notes server's filing of crew notes whose take no longer records:
// where this computer's takes are, for CrewNoteTakeFiler.

#include "app/wiring/AppWiringCrewNoteTakes.h"

#include "app/managers/AppManagers.h"
#include "app/wiring/AppWiringRecovery.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/AppPaths.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "notesserver/CrewNoteTakeFiler.h"
#include "notesserver/NoteSnapshotManager.h"
#include "notesserver/NotesServer.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recording/TakeMarks.h"
#include "ui/live/GivenUpTakes.h"
#include "ui/live/LiveTakeController.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace corvallet {

namespace {

bool sameStart(const std::optional<QDateTime>& a, const QDateTime& b)
{
    return a && GivenUpTakes::sameStart(*a, b);
}

}  // namespace

CrewNoteTakeFiler::Hooks crewNoteTakeHooks(AppManagers& managers, std::function<LiveTakeController*()> takes,
                                           InterruptedTakeWiring* recovery)
{
    QPointer<AppState> state(&managers.appState());
    QPointer<ProjectManager> project(&managers.projectManager());
    QPointer<NoteSnapshotManager> stills(&managers.noteSnapshots());
    UserDefaults* defaults = &managers.defaults();
    QPointer<InterruptedTakeWiring> recovering(recovery);
    CrewNoteTakeFiler::Hooks hooks;
    const auto givenUp = [takes](const QDateTime& start) -> std::optional<QString> {
        LiveTakeController* controller = takes ? takes() : nullptr;
        return controller ? controller->givenUpTakeStartedAt(start) : std::nullopt;
    };
    // The takes finished in this run (its recent recordings), those given
    // up unfinished (their record beside their movie), those left
    // unfinished on a folder that hung (still marked) and those the launch
    // recovered (their start read from their record), then the show's.
    QPointer<RecordingManager> recorder(&managers.recordingManager());
    hooks.places = [state, project, defaults, recovering, recorder, givenUp](const QDateTime& start) {
        QStringList places;
        if (state)
            for (const RecentRecording& recent : state->recentRecordings())
                if (recent.url.isLocalFile() && sameStart(recent.recordingDate, start))
                    places.append(recent.url.toLocalFile());
        const std::optional<QString> gaveUp = givenUp(start);
        if (gaveUp)
            places.append(*gaveUp);
        places += TakeMarks::markedTakes(*defaults);
        if (recovering)
            places += recovering->recoveredThisLaunch();
        if (project)
            if (const std::optional<QUrl> folder = project->projectFolderURL(); folder && folder->isLocalFile())
                for (const ProjectRecording& recording : project->recordings())
                    if (sameStart(recording.recordingDate, start) && !recording.relativePath.isEmpty())
                        places.append(QDir(folder->toLocalFile()).filePath(recording.relativePath));
        // Never the movie being written: its folder's queue is its take's
        // (a movie given up is the recorder's no more, though it still
        // names it).
        if (recorder && !recorder->outputURL().isEmpty() && recorder->outputURL() != gaveUp)
            places.removeAll(recorder->outputURL());
        return places;
    };
    hooks.finishing = [takes](const QDateTime& start) {
        LiveTakeController* controller = takes ? takes() : nullptr;
        return controller && controller->isFinishingTakeStartedAt(start);
    };
    hooks.givenUp = givenUp;
    hooks.recovering = [recovering] { return recovering && recovering->isRecovering(); };
    // Beside the show file; for a show without one, in the application's folder.
    hooks.showFolder = [project] {
        const std::optional<QUrl> show = project ? project->projectURL() : std::nullopt;
        const QString base = show && show->isLocalFile()
            ? QFileInfo(show->toLocalFile()).absolutePath()
            : QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Corvallet"));
        return QDir(base).filePath(QStringLiteral("Notes without a take"));
    };
    // On this computer's own disk, never a take's or show's folder: a note
    // of a take being finished waits there for the take's finish, across a
    // kill too.
    hooks.heldFolder = [] {
        return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Corvallet/Crew notes held"));
    };
    hooks.showName = [state] { return state ? state->showName() : QString(); };
    hooks.stillsEnabled = [state] { return state && state->noteSnapshotsEnabled(); };
    hooks.projectSnapshotsFolder = [stills] { return stills ? stills->projectSnapshotsFolder() : std::nullopt; };
    hooks.log = &managers.log();
    hooks.scheduler = &managers.mainScheduler();
    return hooks;
}

void wireCrewNoteTakes(AppManagers& managers, std::function<LiveTakeController*()> takes,
                       InterruptedTakeWiring& recovery)
{
    const auto filer = std::make_shared<CrewNoteTakeFiler>(&managers.cueManager(),
                                                           crewNoteTakeHooks(managers, std::move(takes), &recovery));
    filer->loadHeld();
    managers.notesServer().setTakeNoteFiler(
        [filer](const QString& takeId, const NoteEvent& note, const QString& device, NotesServer::TakeNoteTold told) {
            filer->file(takeId, note, device, std::move(told));
        });
}

}  // namespace corvallet
