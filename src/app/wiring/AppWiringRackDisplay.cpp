/*
 * Turns the application's managers into the bundle of sources the rack display reads, and builds
 * the scaled view on top of it. The view pulls: figures, show state, disk space and picture are
 * functions it calls, and each call reads the managers as they stand then. The crew address takes
 * another path, as a network watcher rewrites a string that the figures function shares. The
 * figures and picture functions hold managers weakly and leave out what has gone, while the show
 * state function and the preview window's factory use plain pointers or references and need the
 * managers alive when they run.
 */
#include "app/wiring/AppWiringRackDisplay.h"

#include "app/managers/AppManagers.h"
#include "app/windows/MainWindowLinks.h"
#include "app/links/MakeOverlayState.h"
#include "appstate/AppState.h"
#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "notesserver/NotesServer.h"
#include "platform/net/NetworkInterfaceWatcher.h"
#include "platform/net/ShareHost.h"
#include "project/ProjectManager.h"
#include "recording/SystemMonitor.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/RackDisplayDetector.h"
#include "ui/kit/VideoView.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/live/LivePreview.h"
#include "ui/stagedisplay/RackDisplayMenuItem.h"
#include "ui/stagedisplay/RackDisplayScaler.h"
#include "ui/stagedisplay/RackDisplayView.h"

#include <QMenu>
#include <QPointer>
#include <QStorageInfo>

#include <memory>

namespace corvallet {

namespace {

// The cloud notes service's public page for crew phones.
const QString kCloudLiveNotesPage = QStringLiteral("https://corvallet.app/livenotes/");

// The last cue in the list stands for all that run: with cues 12, 14 and 15 the count is 3 and
// number and name are those of 15. An empty list gives a count of 0 and leaves both texts as
// constructed, because last() may not be called on an empty list.
RackDisplayView::RunningCues runningCues(const QList<QLabRunningCue>& cues)
{
    RackDisplayView::RunningCues running;
    running.count = int(cues.size());
    if (!cues.isEmpty()) {
        running.lastNumber = cues.last().number;
        running.lastName = cues.last().name;
    }
    return running;
}

// The address crew phones reach this computer at.
QString crewLanHost()
{
    return preferredShareHost(QString());
}

// The caller keeps its own handle on lanHost and changes the text behind it, so the address can
// change without the sources being built again.
RackDisplayView::Sources rackSources(AppManagers& managers, const std::shared_ptr<QString>& lanHost)
{
    RackDisplayView::Sources sources;
    // Every manager is held weakly: the panel may outlive them at teardown.
    const QPointer<CueManager> cues(&managers.cueManager());
    const QPointer<NotesCloudClient> cloud(&managers.notesCloudClient());
    const QPointer<NotesServer> notes(&managers.notesServer());
    const QPointer<QLabManager> qlab(&managers.qlab());
    const QPointer<DisguiseManager> disguise(&managers.disguise());
    const QPointer<MilluminManager> millumin(&managers.millumin());
    const QPointer<PixeraManager> pixera(&managers.pixera());
    const QPointer<SystemMonitor> monitor(&managers.systemMonitor());
    const QPointer<AudioSetupManager> audio(&managers.audioSetup());
    // Copies the weak pointers and the shared string, so the function outlives this call. A
    // manager that has gone leaves its fields at their defaults, and the rest of the snapshot is
    // still filled.
    sources.figures = [=] {
        RackDisplayView::Figures f;
        if (cues)
            f.notesCount = int(cues->notes().size());
        if (cloud) {
            const auto& toasts = cloud->incomingNoteToasts();
            f.cloudNoteToasts = int(toasts.size());
            if (!toasts.isEmpty()) {
                f.lastCloudNoteAuthor = toasts.last().author;
                f.lastCloudNoteText = toasts.last().text;
            }
            f.cloudPresence = cloud->cloudPresenceNames();
            f.liveNotes.cloudEnabled = cloud->enabled();
            f.liveNotes.cloudSessionCode = cloud->sessionCode();
        }
        f.liveNotes.cloudPagePrefix = kCloudLiveNotesPage;
        if (notes) {
            f.lanViewers = notes->activeViewerNames();
            f.liveNotes.lanEnabled = notes->enabled();
            f.liveNotes.lanPort = notes->port();
        }
        f.liveNotes.lanHost = *lanHost;
        if (qlab)
            f.qlab = runningCues(qlab->runningCues());
        if (disguise)
            f.disguise = runningCues(disguise->runningCues());
        if (millumin)
            f.millumin = runningCues(millumin->runningCues());
        if (pixera)
            f.pixeraLabel = pixera->lastCueLabel();
        if (monitor)
            f.cpuPercent = monitor->cpuPercent();
        if (audio) {
            // Disabled tracks are listed too, with their flag, so the view decides how to show
            // them.
            for (const AudioTrack& track : audio->tracks())
                f.tracks.append({track.id.toString(), track.name, track.isEnabled});
            f.trackLevels = audio->meters().trackLevels();
        }
        return f;
    };
    sources.links = connectivityLinkInputs(managers);
    const QPointer<AppState> state(&managers.appState());
    // Split in two so that the slow part needs no manager: the outer function reads the folder
    // from AppState, and the inner one holds only a copy of the path, so it can run away from the
    // main thread. With AppState gone the outer one returns an empty function, which must be
    // tested before it is called.
    sources.makeDiskRead = [state]() -> std::function<RackDisplayView::Disk()> {
        if (!state)
            return {};
        const QString folder = state->recordingFolder().toLocalFile();
        return [folder] {
            RackDisplayView::Disk disk;
            // No folder, or one that is not a local file, arrives as an empty path and gives a
            // Disk without figures, as does a volume that is not ready.
            if (folder.isEmpty())
                return disk;
            const QStorageInfo storage(folder);
            if (!storage.isValid() || !storage.isReady())
                return disk;
            // Free bytes count the whole volume; available bytes are what the current user may
            // write, which can be fewer under a quota.
            disk.freeBytes = storage.bytesFree();
            disk.availableBytes = storage.bytesAvailable();
            return disk;
        };
    };
    // Plain pointers, as the computation takes AppState by reference: both objects must live as
    // long as this function may be called.
    ProjectManager* project = &managers.projectManager();
    AppState* appState = &managers.appState();
    sources.showState = [project, appState] { return computeShowStateWidgetDisplay(project, *appState); };
    sources.liveServer = &managers.stageDisplay();
    // The programme picture from the same taps as the live screen's preview,
    // cropped to fill the column, without the operator's zoom and adjustments.
    const QPointer<CameraManager> camera(&managers.cameraManager());
    const QPointer<NDIManager> ndi(&managers.ndiManager());
    sources.makePicture = [camera, ndi, state]() -> QWidget* {
        auto* preview = new LivePreview;
        preview->setSources(LivePreview::cameraSource(camera.data()), LivePreview::ndiSource(ndi.data()));
        preview->videoView()->setContentMode(VideoView::ContentMode::Fill);
        if (state) {
            preview->setMode(state->videoSourceMode());
            // The preview is the connection's context, so deleting the preview ends the
            // connection.
            QObject::connect(state.data(), &AppState::videoSourceModeChanged, preview,
                             [preview, state] { preview->setMode(state->videoSourceMode()); });
        }
        // Activated last, once the sources, the fill mode and the current programme source are
        // set.
        preview->setActive(true);
        return preview;
    };
    return sources;
}

}  // namespace

QWidget* makeScaledRackDisplay(AppManagers& managers, bool isPreview)
{
    // The crew address follows the network while the view lives.
    auto lanHost = std::make_shared<QString>(crewLanHost());
    auto* view = new RackDisplayView(managers.appState(), rackSources(managers, lanHost), isPreview);
    // A child of the view, so address updates stop when the view is deleted.
    auto* watcher = new NetworkInterfaceWatcher(view);
    // Writes into the existing string and does not swap the pointer: the figures function has its
    // own copy of the pointer and would go on reading the old string.
    QObject::connect(watcher, &NetworkInterfaceWatcher::changed, view, [lanHost] { *lanHost = crewLanHost(); });
    return new RackDisplayScaler(view);
}

void registerRackDisplayWindow(WindowRegistry& registry, AppManagers& managers)
{
    // The factory runs when the window is asked for, not at registration, so the managers it
    // refers to must outlive its use by the registry.
    registry.registerWindow(QStringLiteral("rack-display"), [&managers]() -> QWidget* {
        QWidget* window = makeScaledRackDisplay(managers, true);
        window->setObjectName(QStringLiteral("rackDisplayPreview"));
        window->setWindowTitle(QStringLiteral("Rack Display"));
        window->resize(RackDisplayTexts::designSize.toSize());
        return window;
    });
}

void fillRackMenu(QMenu& menu, AppManagers& managers, std::function<void()> openWindow)
{
    new RackDisplayMenuItem(menu, managers.rackDisplay(), std::move(openWindow), &menu);
}

}  // namespace corvallet
