#include "app/live/AppPlaybackScreen.h"
#include "app/wiring/AppWiringPlaybackSeams.h"

#include "app/live/AppPlaybackLanes.h"

#include "app/managers/AppManagers.h"
#include "app/live/AppPlaybackScreenEvents.h"
#include "app/wiring/AppWiringRecordingsList.h"
#include "app/wiring/AppWiringExportSheets.h"
#include "app/wiring/AppWiringImportAudioMapSheet.h"
#include "app/wiring/AppWiringStage.h"
#include "app/wiring/AppWiringPlaybackCueList.h"
#include "app/wiring/AppWiringCloudDirector.h"
#include "app/live/PlayerSectionsPeers.h"
#include "account/AccountManager.h"
#include "appstate/AppState.h"
#include "audio/ImportAudioMapFlow.h"
#include "cues/CueManager.h"
#include "cues/CueMetadataReader.h"
#include "export/ExportRequest.h"
#include "foundation/RegularFile.h"
#include "foundation/UserDefaults.h"
#include "notesserver/NoteSnapshotManager.h"
#include "playback/FollowShowController.h"
#include "playback/PlaybackExportRequests.h"
#include "playback/PlaybackStartTimeReader.h"
#include "playback/PlaybackTimecodeRecovery.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "tracking/PSNTrackReader.h"
#include "ui/environment/Environment.h"
#include "ui/kit/UndoManager.h"
#include "ui/live/LiveView.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/playback/PlaybackView.h"
#include "ui/sections/TimecodeListPanel.h"
#include "ui/timeline/ShowEventsPanel.h"
#include "ui/timeline/TimelineScrubber.h"

#include <QPointer>
#include <QShortcut>

#include <memory>

namespace corvallet {

namespace {

// What the Timecode tab's panel holds by reference, kept with the tab.
class AppPlaybackTabLinks : public QObject {
public:
    AppPlaybackTabLinks(const Environment& env, PlayerManager& player, CueManager& cues, QObject* parent)
        : QObject(parent), environment(env), peers(new PlayerSectionsPeers(player, cues, this))
    {
    }
    Environment environment;
    PlayerSectionsPeers* peers;
};

// The loaded recording, when it is the file a request was made for.
bool appPlaybackStillLoaded(const PlayerManager& player, const QUrl& file)
{
    const std::optional<QUrl> loaded = player.loadedURL();
    return loaded && loaded->toLocalFile() == file.toLocalFile();
}

// Posts a clip export of the loaded recording to the application state once
// its sidecar is read (off the main thread); dropped when another recording
// was opened meanwhile.
void appPlaybackRequestExport(AppManagers& shared,
                              std::function<ExportRequest(const QUrl&, std::optional<SidecarData>)> build)
{
    PlayerManager& player = shared.player();
    const std::optional<QUrl> source = player.loadedURL();
    if (!source)
        return;
    const auto store = shared.cueManager().sharedMetadataStore();
    const QPointer<AppState> state(&shared.appState());
    const QPointer<PlayerManager> weakPlayer(&player);
    const QUrl file = *source;
    PlaybackExportRequests::loadSidecarThen(
        file.toLocalFile(),
        [store](const QString& path) { return CueMetadataReader::recordOf(path, *store); }, &player,
        [state, weakPlayer, file, build = std::move(build)](std::optional<SidecarData> metadata) {
            if (!state || !weakPlayer || !appPlaybackStillLoaded(*weakPlayer, file))
                return;
            state->setRequestExport(std::make_shared<const ExportRequest>(build(file, std::move(metadata))));
        });
}

// Whether a take's tracking file holds positions: a readable file with at
// least one tracker and frames running past 0 s. Any thread.
bool appPlaybackTrackingFileHasData(const QString& path)
{
    const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::tracking);
    if (!bytes)
        return false;
    const std::shared_ptr<const PSNTrackReader> reader = PSNTrackReader::read(*bytes);
    return reader && !reader->trackerIDs().isEmpty() && !reader->times().empty() && reader->times().back() > 0;
}

// The screen's timeline: the one long-lived scrubber, handed new inputs on
// every update.
PlaybackTimelineSeam appPlaybackTimeline(AppManagers& shared)
{
    PlaybackTimelineSeam seam;
    // Its view settings live in the application's defaults.
    seam.make = [defaults = &shared.defaults(), scheduler = &shared.mainScheduler()](QWidget* parent) -> QWidget* {
        auto* timeline = new TimelineScrubber(*defaults, *scheduler, parent);
        timeline->setObjectName(QStringLiteral("playbackTimeline"));
        return timeline;
    };
    seam.update = [](QWidget* widget, const TimelineScrubberInputs& inputs) {
        if (auto* timeline = qobject_cast<TimelineScrubber*>(widget))
            timeline->setInputs(inputs);
    };
    return seam;
}

}  // namespace

PlaybackScreenLinks appPlaybackScreenLinks(AppManagers& managers, UndoManager* undo)
{
    AppManagers* shared = &managers;
    PlaybackScreenLinks links;
    links.appState = &shared->appState();
    links.player = &shared->player();
    links.cueManager = &shared->cueManager();
    links.projectManager = &shared->projectManager();
    links.audioSetup = &shared->audioSetup();
    links.defaults = &shared->defaults();
    links.notesCloudClient = &shared->notesCloudClient();
    links.publishDirectorCuepoints = cloudDirectorPublishHook(shared->notesCloudClient());
    links.scheduler = &shared->mainScheduler();
    links.followShow = &shared->followShow();
    links.timeline = appPlaybackTimeline(*shared);
    links.makeRecordingsList = appRecordingsListFactory(*shared, undo);

    links.makeTabContent = [shared](PlaybackRightTab tab, PlaybackView& view, QWidget* tabParent) -> QWidget* {
        switch (tab) {
        case PlaybackRightTab::timecodes: {
            // The panel keeps the environment and its peers by reference:
            // both live as long as the tab.
            auto* keep = new AppPlaybackTabLinks(shared->environment(), shared->player(), shared->cueManager(), tabParent);
            QPointer<PlaybackView> screen(&view);
            return new TimecodeListPanel(keep->environment, *keep->peers, [screen](double seconds) {
                if (screen)
                    screen->seekFromPanel(seconds);
            }, tabParent);
        }
        case PlaybackRightTab::events: {
            auto* panel = new ShowEventsPanel({}, tabParent);
            new AppPlaybackScreenEvents(view, shared->cueManager(), shared->player(), *panel);
            return panel;
        }
        default:
            return nullptr;
        }
    };

    // The routing sheet and the timecode scan of an opened file, both read
    // off the main thread by the import flow, which drops a result for a
    // file no longer open.
    links.openChannelRouting = [shared](const QUrl& file) { shared->importAudioMap().present(file.toLocalFile()); };
    links.scanAudioForTimecode = [shared](const QUrl& file) {
        shared->importAudioMap().scanAudioForTimecode(file.toLocalFile());
    };
    links.detectRecordingStartTime = [shared](const QUrl& file) {
        shared->startTimeReader().readStartTimeFromPicture(file);
    };
    links.recoverTimecode = [shared] { shared->timecodeRecovery().recoverTimecodeFromAudio(); };

    links.trackingFileHasData = appPlaybackTrackingFileHasData;
    links.accountUserName = [shared] { return shared->accountManager().userName(); };
    // The recording's own project opens as the recent-projects list opens one.
    links.openRecentProject = [shared](const QUrl& project) {
        shared->projectManager().openRecentProjectInBackground(project, shared->appState());
    };

    // A cuepoint dragged on the timeline: its undo step goes on the window's
    // undo list, named "Move Cuepoint"; undo and redo alternate. The move, and
    // each undo and redo of it, is published to the cloud show's director
    // index like any other cuepoint edit.
    const QPointer<UndoManager> undoList(undo);
    links.lanes.undoManager = [undoList]() -> UndoManager* { return undoList.data(); };
    links.moveCuepoint = [shared, undoList, publish = links.publishDirectorCuepoints](const QUuid& id, double time) {
        PlayerManager& player = shared->player();
        const std::optional<QUrl> loaded = player.loadedURL();
        const QPointer<PlayerManager> weakPlayer(&player);
        CueManager::UndoRegistrar registrar;
        if (undoList) {
            registrar = [undoList](const QString& name, std::function<void()> action) {
                if (undoList)
                    undoList->registerUndo(name, std::move(action));
            };
        }
        shared->cueManager().moveCuepoint(
            id, registrar,
            [weakPlayer](double t) {
                return weakPlayer ? weakPlayer->timecodeString(t) : QString::fromLatin1(PlayerManager::kNoTimecode);
            },
            publish, loaded ? std::optional<QString>(loaded->toLocalFile()) : std::nullopt, time);
    };

    // A still of the take for a new note, written off the main thread.
    links.stillForNote = [shared](const QUrl& movie, const QUuid& note, double time,
                                  std::function<void(std::optional<QString>)> done) {
        NoteSnapshotManager::capturePlaybackStill(movie, note, time, shared->noteSnapshots().projectSnapshotsFolder(),
                                                  std::move(done));
    };

    // Clip exports go to the export sheet through the application state.
    links.openNoteClipExport = [shared](const NoteEvent& note) {
        appPlaybackRequestExport(*shared, [note](const QUrl& source, std::optional<SidecarData> metadata) {
            return PlaybackExportRequests::clipAroundNote(source, note, std::move(metadata));
        });
    };
    links.openCueClipExport = [shared](const CueEvent& cue) {
        appPlaybackRequestExport(*shared, [cue](const QUrl& source, std::optional<SidecarData> metadata) {
            return PlaybackExportRequests::clipAroundCue(source, cue, std::move(metadata));
        });
    };
    links.requestInOutClipExport = [shared](const QUrl& source, double in, double out,
                                            const std::optional<SidecarData>& metadata) {
        if (!appPlaybackStillLoaded(shared->player(), source))
            return;
        shared->appState().setRequestExport(
            std::make_shared<const ExportRequest>(PlaybackExportRequests::clipBetween(source, in, out, metadata)));
    };
    // The cue lanes' fire buttons, the stage section and the other lane
    // services.
    fillPlaybackLaneLinks(links.lanes, *shared);
    fillAppExportSheetLinks(links, *shared);
    fillAppStageLinks(links.lanes, *shared);
    fillAppPlaybackCueListLinks(links, *shared);
    fillAppPlaybackSeamLinks(links, *shared);
    return links;
}

void installAppPlaybackScreen(LiveView& liveView, AppManagers& managers)
{
    ContentView* content = nullptr;
    for (QWidget* widget = liveView.parentWidget(); widget && !content; widget = widget->parentWidget())
        content = qobject_cast<ContentView*>(widget);
    if (!content)
        return;
    AppManagers* shared = &managers;
    // The window's undo list outlives each screen. Its keys act in playback
    // mode only; a text field being edited keeps them for its own text.
    auto* undo = new UndoManager(content);
    undo->setObjectName(QStringLiteral("playbackUndo"));
    const QPointer<AppState> state(&managers.appState());
    const auto inPlayback = [state] { return state && state->modeState() == AppMode::playback; };
    auto* undoKey = new QShortcut(QKeySequence::Undo, content);
    undoKey->setContext(Qt::WidgetWithChildrenShortcut);
    undoKey->setObjectName(QStringLiteral("playbackUndoKey"));
    QObject::connect(undoKey, &QShortcut::activated, undo, [undo, inPlayback] {
        if (inPlayback() && undo->canUndo())
            undo->undo();
    });
    auto* redoKey = new QShortcut(QKeySequence::Redo, content);
    redoKey->setContext(Qt::WidgetWithChildrenShortcut);
    redoKey->setObjectName(QStringLiteral("playbackRedoKey"));
    QObject::connect(redoKey, &QShortcut::activated, undo, [undo, inPlayback] {
        if (inPlayback() && undo->canRedo())
            undo->redo();
    });
    content->setScreenFactory(AppMode::playback, [shared, undo](QWidget* parent) -> QWidget* {
        auto* view = new PlaybackView(appPlaybackScreenLinks(*shared, undo), parent);
        // What the shared services report about the open take reaches this
        // screen's toasts while it exists.
        QObject::connect(&shared->timecodeRecovery(), &PlaybackTimecodeRecovery::toast, view, &PlaybackView::showToast);
        QObject::connect(&shared->startTimeReader(), &PlaybackStartTimeReader::infoToast, view,
                         &PlaybackView::showInfoToast);
        QObject::connect(&shared->importAudioMap(), &ImportAudioMapFlow::message, view, &PlaybackView::showInfoToast);
        watchPlaybackLaneLinks(*view, *shared);
        watchAppExportSheets(*view, *shared);
        watchAppImportAudioMapSheet(*view, *shared);
        watchAppPlaybackSeams(*view, *shared);
        return view;
    });
}

}  // namespace corvallet
