// The application delegate: the work after launch, the wiring step that runs
// every AppWiring<What> link in order, the main window's appearance and the
// public operations that forward to a link.

#include "app/delegate/AppDelegate.h"
#include "app/wiring/AppWiringShowChat.h"
#include "app/wiring/AppWiringTalkMarkers.h"
#include "app/wiring/AppWiringTrainer.h"

#include "app/live/AfterTakeChain.h"
#include "app/live/AppLiveScreen.h"
#include "app/menus/AppCommands.h"
#include "app/menus/OpenShowGuard.h"
#include "app/live/LiveTakeFiling.h"
#include "app/live/ReportHandOff.h"
#include "app/live/SleepWakeCapture.h"
#include "recording/SystemSleepSignals.h"
#include "app/managers/AppManagers.h"
#include "app/menus/AppMenuBar.h"
#include "app/wiring/AppWiringChat.h"
#include "app/wiring/AppWiringAccountLink.h"
#include "app/wiring/AppWiringFeedbackSheets.h"
#include "app/wiring/AppWiringCloudDirector.h"
#include "app/wiring/AppWiringCloudNotes.h"
#include "app/wiring/AppWiringCommands.h"
#include "app/wiring/AppWiringCompanionRefresh.h"
#include "app/wiring/AppWiringCompare.h"
#include "app/wiring/AppWiringPreflight.h"
#include "app/wiring/AppWiringConnections.h"
#include "app/wiring/AppWiringCrew.h"
#include "app/wiring/AppWiringCueList.h"
#include "app/wiring/AppWiringCues.h"
#include "app/wiring/AppWiringFollowShow.h"
#include "app/wiring/AppWiringLightingTracks.h"
#include "app/wiring/AppWiringLiveCuePanel.h"
#include "app/wiring/AppWiringLiveScreen.h"
#include "app/wiring/AppWiringMIDI.h"
#include "app/wiring/AppWiringMediaLinks.h"
#include "app/wiring/AppWiringNDIOutput.h"
#include "app/wiring/AppWiringNotesServer.h"
#include "app/wiring/AppWiringOSC.h"
#include "app/wiring/AppWiringOverlayRenderer.h"
#include "app/wiring/AppWiringOverlays.h"
#include "app/wiring/AppWiringPlayback.h"
#include "app/wiring/AppWiringPlaybackRecovery.h"
#include "app/wiring/AppWiringMemoryWatchdog.h"
#include "app/wiring/AppWiringReduceMotion.h"
#include "app/wiring/AppWiringUnopenedAddresses.h"
#include "app/wiring/AppWiringPictureLoss.h"
#include "app/wiring/AppWiringSoundGaps.h"
#include "app/wiring/AppWiringSoundServerWatch.h"
#include "app/wiring/AppWiringPower.h"
#include "app/wiring/AppWiringWelcomeWindow.h"
#include "app/wiring/AppWiringLauncherMenus.h"
#include "app/wiring/AppWiringQuit.h"
#include "app/wiring/AppWiringWindowMenu.h"
#include "app/wiring/AppWiringWindowNotifications.h"
#include "app/windows/WelcomeGate.h"
#include "app/wiring/AppWiringProject.h"
#include "app/wiring/AppWiringQLab.h"
#include "app/wiring/AppWiringRecordTriggers.h"
#include "app/wiring/AppWiringCrewNoteTakes.h"
#include "app/wiring/AppWiringRecovery.h"
#include "app/wiring/AppWiringRemote.h"
#include "app/wiring/AppWiringSchedule.h"
#include "app/wiring/AppWiringSecondaryVideo.h"
#include "app/wiring/AppWiringShowBible.h"
#include "app/wiring/AppWiringSilence.h"
#include "app/wiring/AppWiringGeneralPreferences.h"
#include "app/quit/QuitController.h"
#include "app/wiring/AppWiringPreferencesManifest.h"
#include "app/wiring/AppWiringSimulator.h"
#include "app/wiring/AppWiringSources.h"
#include "app/wiring/AppWiringStage.h"
#include "app/wiring/AppWiringStageDisplay.h"
#include "app/wiring/AppWiringStageDisplayControls.h"
#include "app/wiring/AppWiringStagePresets.h"
#include "app/wiring/AppWiringSupervision.h"
#include "app/wiring/AppWiringTakeWriter.h"
#include "app/wiring/AppWiringTakes.h"
#include "app/wiring/AppWiringTimecode.h"
#include "app/wiring/AppWiringTracking.h"
#include "app/wiring/AppWiringUsageEvents.h"
#include "app/windows/MainWindowBanners.h"
#include "app/links/AppOutputGate.h"
#include "app/menus/AppProjectDialogs.h"
#include "app/windows/MainWindowAppearance.h"
#include "app/windows/MainWindowKeeper.h"
#include "app/links/PlayerAudioSource.h"
#include "app/links/PlayerRemoteControl.h"
#include "app/links/RemoteCommandActions.h"
#include "app/links/RecordingSupervisor.h"
#include "app/links/RecoveredTakeFiling.h"
#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "appstate/MainThreadWatchdog.h"
#include "appstate/ModeTransitionCoordinator.h"
#include "foundation/MainThread.h"
#include "osc/OSCManager.h"
#include "log/OutputAuditLog.h"
#include "osc/PortRegistry.h"
#include "project/ProjectManager.h"
#include "timecode/LTCDecoder.h"
#include "timecode/TimecodeOutputManager.h"
#include "timecode/TimecodeOutputPlaybackLink.h"

#include "shared-client/TelemetrySink.h"

#include <QMainWindow>
#include <QPointer>
#include <QThreadPool>

#include "foundation/TrailingDebouncer.h"
#include "ui/stagedisplay/RackPanelWindowController.h"

namespace corvallet {

// Ties a set of managers owned elsewhere to one another, and holds the objects those ties need.
// Construction makes the stateful links but connects nothing between managers; wireManagers() does
// that and can run again, while installMenuBar() adds the menus, sheets and launch gate to a
// window. Most other methods pass straight on to a link object or to a free function of the same
// name. The command set, the take filing and the subscriptions are shared, being handed to several
// links that fill or read them. Because the managers outlive this object, its destructor takes
// back handlers it left in them.
AppDelegate::AppDelegate(AppManagers& managers, QObject* parent) : QObject(parent), m_managers(managers)
{
    // Record and stop requests are delivered at once only while the main
    // window's views observe the state.
    m_managers.appState().setViewsPresent([] { return MainWindowKeeper::shared().viewsPresent; });
    // These link objects exist from construction on, so the forwarding methods below can
    // dereference them without a null check even before wireManagers() has run.
    m_interruptedTake = std::make_unique<InterruptedTakeWiring>(m_managers);
    m_timecode = std::make_unique<TimecodeWiring>(m_managers, m_subscriptions);
    // Has to follow m_timecode, which is dereferenced here. m_commands is still an empty
    // unique_ptr at this point: the link receives the holder, not an object, and must look inside
    // it when it needs the commands, after wireCommands() has filled it.
    m_playback = std::make_unique<PlaybackWiring>(m_managers, m_subscriptions, m_commands, m_remoteCommands, *m_timecode);
    m_followShow = std::make_unique<FollowShowWiring>(m_managers);
    m_stageDisplayControls = std::make_unique<StageDisplayControlsWiring>(m_managers);
    // Shared likewise carries the holders themselves. The commands are made later than this, and
    // the sleep signal factory can still be replaced through setSleepSignalsFactory() before a
    // live screen is attached.
    m_liveScreen = std::make_unique<LiveRecordingWiring>(
        m_managers, LiveRecordingWiring::Shared{m_commands, m_takeFiling, m_takeRunTimes, m_makeSleepSignals});
}

AppDelegate::~AppDelegate()
{
    // Everything in this body runs while the members still exist; they are destroyed afterwards,
    // in reverse order of declaration. Handlers held by longer-lived objects therefore have to be
    // emptied here, or they would be left pointing at members already gone.
    m_managers.appState().setViewsPresent({});
    // The dialogs object belongs to m_projectDialogs and dies with this delegate, while the
    // project manager lives on, so its pointer is cleared first.
    m_managers.projectManager().setDialogs(nullptr);
    // The audit trail is process-wide; its lines go back to its default.
    OutputAuditLog::shared().setLogHandler({});
    // So is the live LTC decoder, whose watchdog keeps reporting (on the main
    // thread): its handler holds this delegate's main scheduler.
    LTCDecoder::shared()->setOnTimecode(nullptr);
    // The timecode output outlives the playback link it asks for snapshots.
    m_managers.timecodeOutput().setScrubSnapshotProvider({});
    // Both links are unwired explicitly while the timecode link, the output gate and the
    // subscriptions they were given are still alive, rather than leaving it to the order of member
    // destruction.
    m_playback->unwirePlayback();
    m_followShow->unwireFollowShow();
}

void AppDelegate::finishLaunching()
{
    // The flag is raised before the work starts, so a second call returns here and neither the
    // watchdog nor the crash guard is started again from this method.
    if (m_launched)
        return;
    m_launched = true;
    MainThreadWatchdog::shared().start();
    // Read off the main thread now; the main window's appearance tells the
    // operator once the window is up.
    startCrashGuard();
}

void AppDelegate::wireManagers()
{
    // Raised at the start, so pipelinesWired() already answers true to anything that asks while
    // the links below are still being made. It tells that the step was entered, not that it is
    // complete.
    m_pipelinesWired = true;
    // On a repeated run this drops the connections of the run before. Without it each link would
    // be subscribed twice and would handle one event two times.
    m_subscriptions.clear();
    // Made after the clear because the assignment destroys the previous gate, which earlier links
    // received by reference. The OSC, QLab, media and follow-show links below are then handed the
    // new one. The two QPointers read null once the state or the OSC manager is destroyed.
    m_outputGate = std::make_unique<AppOutputGate>(QPointer<AppState>(&m_managers.appState()),
                                                   QPointer<OSCManager>(&m_managers.oscManager()),
                                                   OutputAuditLog::shared());
    // The order is fixed: the record triggers and the output gate first, then
    // the project OSC events, timecode, console cues and remote control, the
    // take's supervision, the sources, the programme feed, the mode
    // coordinator and the rest. The show-control inputs open just before the
    // local servers start: a desk that waits for the notes page to answer
    // before it sends finds them listening. What they read reaches the main
    // thread on a later turn, once this step has put every handler in place.
    wireProject(m_managers, m_projectDialogs);
    // Belongs to the record triggers, hence its place apart from wireTimecode(), which comes after
    // the OSC and remote control links.
    m_timecode->wireTimecodeTrigger();
    wireRecordTriggers(m_managers, m_subscriptions);
    wireOSC(m_managers, *m_outputGate, m_subscriptions, this);
    wireRemoteControl(m_managers, m_remoteCommands, m_remoteHandler, m_subscriptions);
    m_timecode->wireTimecode();
    wireMIDI(m_managers, m_subscriptions, this);
    wireQLab(m_managers, *m_outputGate);
    wireMediaLinks(m_managers, *m_outputGate, m_subscriptions, this);
    wireCues(m_managers, m_subscriptions, this);
    wireLightingTracks(m_managers, m_subscriptions, this);
    wireTakeWriter(m_managers, m_subscriptions, this);
    m_recordingSupervisor = wireRecordingSupervision(m_managers, m_subscriptions);
    // Looks the controller up at each call instead of storing it, since a live screen may be
    // attached long after this step. It gives null while there is no screen, so its users have to
    // check the result.
    const auto takes = [this]() -> LiveTakeController* {
        const AppLiveScreen* screen = liveScreen();
        return screen ? screen->takeController() : nullptr;
    };
    // The two link functions run right here, while the captures are initialised, picture before
    // sound. What they return is kept in the closure and called later with a take's name; the
    // combined result lists the picture events first, then the sound events.
    m_interruptedTake->setLateRecordEvents(
        [picture = wirePictureLoss(m_managers, m_subscriptions, takes),
         sound = wireSoundGaps(m_managers, m_subscriptions, takes)](const QString& take) {
            return picture(take) + sound(take);
        });
    wireSecondaryVideo(m_managers, m_subscriptions);
    wireOverlayRenderer(m_managers, m_subscriptions);
    wireSources(m_managers, m_subscriptions);
    wireNDIOutput(m_managers, m_subscriptions, this);
    m_playback->wirePlayback();
    m_followShow->wireFollowShow(*m_outputGate);
    wirePlaybackRecovery(m_managers);
    // Unlike the links around it, this one is a private method, because it replaces
    // m_modeCoordinator and its handler calls back into this delegate.
    wireModeCoordinator();
    wirePower(m_managers, m_subscriptions);
    wireSchedule(m_managers, m_subscriptions, this, m_commands);
    wireTakes(m_managers, m_takeFiling, m_takeRunTimes);
    wireCompanionRefresh(m_managers, this);
    wireSilence(m_managers, m_subscriptions);
    wireConnectionEvents(m_managers, m_subscriptions, this);
    wireChat(m_managers);
    wireShowChat(m_managers);
    wireCuepointCaller(m_managers);
    wireTalkMarkers(m_managers);
    // The one step here that a second run skips: the listeners stay as the first run started them,
    // while the handlers around them are replaced.
    startListeners();
    wireNotesServer(m_managers);
    wireCrewNoteTakes(m_managers, takes, *m_interruptedTake);
    wireStageDisplay(m_managers);
    m_stageDisplayControls->wireStageDisplayControls();
    wireCommands(m_managers, m_commands);
    wireTracking(m_managers);
    wireCloudNotes(m_managers, m_subscriptions);
    wireCrew(m_managers);
    wireCloudDirector(m_managers, m_subscriptions);
    wireUsageEvents(m_managers, m_subscriptions);
    wireAccountDeviceLink(m_managers, this);
    wireMemoryWatchdog(m_managers);
    wireSoundServerWatch();
    wireReduceMotion(this);
    wireUnopenedAddresses();
}

// ---- Main window appearance ----

MainWindowAppearance& AppDelegate::appearance()
{
    // Made on first request, by whichever comes first: the window appearing, or installMenuBar()
    // connecting to its signal. Later calls return the same object, so that connection stays valid
    // for the following appearances.
    if (!m_appearance)
        m_appearance = std::make_unique<MainWindowAppearance>(m_managers, *this);
    return *m_appearance;
}

void AppDelegate::mainWindowAppeared()
{
    appearance().appeared();
}

void AppDelegate::mainWindowDisappeared()
{
    // Tests the member instead of calling appearance(), which would build the object just to tell
    // it that the window has gone.
    if (m_appearance)
        m_appearance->disappeared();
}

// ---- Operations that forward to a link ----

void AppDelegate::attachLiveScreen(LiveView& view)
{
    m_liveScreen->attachLiveScreen(view);
}

AppLiveScreen* AppDelegate::liveScreen() const
{
    return m_liveScreen->liveScreen();
}

AfterTakeChain* AppDelegate::afterTakeChain() const
{
    return m_liveScreen->afterTakeChain();
}

void AppDelegate::installLiveCuePanel(LiveView& view)
{
    // The namespace prefix is required. Inside the class the plain name finds this member function
    // first and hides the free function, so the call would not compile. The same holds for the
    // other prefixed calls in the class.
    corvallet::installLiveCuePanel(view, m_managers);
}

LiveCuePanel* AppDelegate::liveCuePanel() const
{
    // The panel is found through the view the live link holds, not kept here, so there is no
    // second pointer to update when the view changes.
    return liveCuePanelOf(m_liveScreen->liveView());
}

CueListPanel* AppDelegate::liveCueList() const
{
    return liveCueListOf(m_liveScreen->liveView());
}

void AppDelegate::installShowBible(QMainWindow& window)
{
    corvallet::installShowBible(window, m_managers);
}

void AppDelegate::installCompare(QMainWindow& window)
{
    corvallet::installCompare(window, m_managers);
}

void AppDelegate::installMenuBar(QMainWindow& window, WindowRegistry& registry)
{
    // Lets a menu bar be installed without wireManagers() having run before. When the commands
    // already exist they are kept, along with whatever was linked to them.
    if (!m_commands)
        wireCommands(m_managers, m_commands);
    // Comes before the item installers, which add to the menu bar this call makes. Each of them
    // asks menuBar() again and is skipped when it returns null.
    m_commands->installMenuBar(window, registry);
    if (AppMenuBar* menus = m_commands->menuBar())
        installSimulateCuesMenuItem(*menus, registry);
    if (AppMenuBar* menus = m_commands->menuBar())
        installPreferencesManifestMenuItem(*menus);
    // The lambda is handed over as the way to end the application from the preferences. It goes
    // through the quit controller with `true`, marking a request made by a person, and does
    // nothing while no controller is installed.
    wireGeneralPreferencesProject(registry, m_managers, m_commands->projectCommands(), [this] {
        // Asked while quitting, so a running take stops in order first.
        if (QuitController* quit = quitController())
            quit->requestQuit(true);
    });
    if (AppMenuBar* menus = m_commands->menuBar())
        installStageVisualizerMenuItem(*menus, registry);
    if (AppMenuBar* menus = m_commands->menuBar())
        installShowCallingTrainerMenuItem(*menus, registry);
    m_stageDisplayControls->hookStageDisplayMenus(m_commands.get());
    hookStageMessagesWindow(m_managers, m_commands.get(), registry);
    if (AppMenuBar* menus = m_commands->menuBar()) {
        // The menu item can outlive a plain pointer to the window, so the parent is read through a
        // QPointer at the time of the click and is null once the window is destroyed.
        QPointer<QMainWindow> main(&window);
        installOverlayLayoutFileItems(*menus, m_managers.appState(), [main]() -> QWidget* { return main.data(); });
    }
    CrewJoinRequests joins;
    // Takes the code and empties the shared slot in one go, so a code is handed out once. With
    // "AB-12" waiting, the first call returns "AB-12" and the next returns nothing, unless another
    // link has arrived in between.
    joins.takePendingCode = [] {
        std::optional<QString> code = pendingJoinShowCode();
        pendingJoinShowCode().reset();
        return code;
    };
    // Covers codes that arrive later, where takePendingCode covers one that came before the
    // monitor was there. The connection is bound to `context` and ends when that object is
    // destroyed.
    joins.observe = [this](QObject* context, std::function<void()> requested) {
        connect(this, &AppDelegate::joinShowCodeRequested, context, std::move(requested));
    };
    hookCrewMonitor(m_managers, m_commands.get(), registry, this, std::move(joins));
    if (AppMenuBar* menus = m_commands->menuBar())
        installShowChatWindow(*menus, registry, m_managers);
    installMainWindowBanners(window, m_managers, registry);
    installShowBible(window);
    installCompare(window);
    corvallet::installPreflight(window, m_managers);
    installFeedbackSheets(window, m_commands->feedbackForms(), m_managers);
    registerWelcomeWindow(registry, m_managers, m_commands->projectCommands());
    installWindowNotifications(registry, this);
    // Needed before the guard and the appearance are connected to it below. The delegate holds it
    // through a QPointer and does not delete it, so welcomeGate() turns null once the gate is
    // destroyed.
    m_welcomeGate = new WelcomeGate(window, m_managers.projectManager(), registry, MainWindowKeeper::shared(), &window);
    // A Record raised while the launch holds the main window hidden, before
    // the launcher first comes up (or with the main window it brought up
    // in the launcher's place), finds no show open either.
    if (OpenShowGuard* guard = m_commands->showGuard()) {
        // The guard keeps these functions, so they hold the gate weakly: after the gate has gone
        // both questions are answered false and the launch no longer counts as undecided.
        QPointer<WelcomeGate> gate(m_welcomeGate);
        guard->setLauncherSession([gate] { return gate && gate->heldAtLaunch(); });
        guard->setLaunchDeciding([gate] { return gate && gate->isHoldingMainWindow(); });
        // The guard's answer depends on the gate's state, which changes without the guard being
        // called. This signal makes it announce the change once the launch has been decided.
        connect(m_welcomeGate.data(), &WelcomeGate::launchDecisionTaken, guard, &OpenShowGuard::showOpenChanged);
    }
    // The launch decides between the launcher and the main window once the
    // show of the launch (else the last one) is open.
    connect(&appearance(), &MainWindowAppearance::launchOpeningOver, m_welcomeGate.data(),
            &WelcomeGate::decideAtLaunch);
    if (AppMenuBar* menus = m_commands->menuBar())
        installWindowMenu(*menus, registry);
    if (AppMenuBar* menus = m_commands->menuBar()) {
        // Both steps can come up empty when the item is chosen: the delegate may be gone, or no
        // quit controller may be set. In either case the click does nothing.
        QPointer<AppDelegate> self(this);
        installQuitMenuItem(*menus, [self] {
            if (QuitController* quit = self ? self->quitController() : nullptr)
                quit->requestQuit(true);
        });
    }
    installLauncherMenus(window, registry);
}


void AppDelegate::ingestConsoleCue(bool isEos, const LXCue& cue, std::optional<qint64> ma3Sequence,
                                   std::optional<qint64> eosCueList, std::optional<std::chrono::nanoseconds> arrivedAt)
{
    corvallet::ingestConsoleCue(m_managers, isEos, cue, ma3Sequence, eosCueList, arrivedAt);
}

void AppDelegate::showUnreadableCueNumber()
{
    corvallet::showUnreadableCueNumber(m_managers);
}

void AppDelegate::ingestAudioConsoleScene(double number, const QString& name,
                                          std::optional<std::chrono::nanoseconds> arrivedAt)
{
    corvallet::ingestAudioConsoleScene(m_managers, number, name, arrivedAt);
}

std::function<void(double number, const QString& name)> AppDelegate::audioConsoleSceneHandler()
{
    return corvallet::audioConsoleSceneHandler(m_managers, this);
}

void AppDelegate::applyRemoteCommand(const OSCControlCommand& command)
{
    // m_remoteHandler is filled by wireRemoteControl(), so before the wiring step the free
    // function is given a null handler.
    corvallet::applyRemoteCommand(m_remoteHandler.get(), command);
}

void AppDelegate::applyNDISourceCommand(NDIOutputSource source)
{
    corvallet::applyNDISourceCommand(m_managers, source);
}

void AppDelegate::wireNDISenderFrames(RecordingManager& recorder, NDISendManager& sender, Subscriptions& subscriptions,
                                      RTMPStreamingManager* rtmp)
{
    // Works on its arguments alone, being static, so the frame link can be made for any recorder
    // and sender without a delegate. The subscriptions passed in decide how long it lasts.
    corvallet::wireNDISenderFrames(recorder, sender, subscriptions, rtmp);
}

void AppDelegate::applyActiveTimecode(const QString& text, LTCStatus status, std::optional<double> fps)
{
    m_timecode->applyActiveTimecode(text, status, fps);
}

void AppDelegate::recordTimecodeSourceChange(const QString& message)
{
    m_timecode->recordTimecodeSourceChange(message);
}

QString AppDelegate::mainSequenceCueText(double cueNumber)
{
    return corvallet::mainSequenceCueText(cueNumber);
}

void AppDelegate::recoverInterruptedTakes(std::function<void(const QStringList& takes)> done,
                                          std::function<void(const QString& take)> each)
{
    m_interruptedTake->recoverInterruptedTakes(std::move(done), std::move(each));
}

RecoveredTakeFiling& AppDelegate::recoveredTakes()
{
    return m_interruptedTake->recoveredTakes();
}

void AppDelegate::recordIntegrationConnectionChange(bool connected, const QString& name)
{
    corvallet::recordIntegrationConnectionChange(m_managers, connected, name);
}

void AppDelegate::openConnectionGuide(QWidget* parent)
{
    m_stageDisplayControls->openConnectionGuide(parent);
}

ConnectionGuideSheet* AppDelegate::connectionGuide() const
{
    return m_stageDisplayControls->connectionGuide();
}

RackPanelWindowController* AppDelegate::rackPanel() const
{
    return m_stageDisplayControls->rackPanel();
}

void AppDelegate::wireModeCoordinator()
{
    // Built in a local and stored last: the handler is in its list before bind() attaches it to
    // the state, so no mode change can reach the coordinator without it. On a repeated run the
    // previous coordinator is destroyed by the final assignment.
    auto coordinator = std::make_unique<ModeTransitionCoordinator>(&m_managers.log());
    QPointer<AppDelegate> self(this);
    coordinator->prepareHandlers.append({QStringLiteral("ltc.stop"), [self](AppMode mode) {
                                             if (self)
                                                 self->stopLTCForMode(mode);
                                         }});
    coordinator->bind(m_managers.appState());
    m_modeCoordinator = std::move(coordinator);
}

// The listeners of the show-control inputs start once per process, before
// the local servers; each input binds (at once) only when its own settings
// enable it.
void AppDelegate::startListeners()
{
    // wireManagers() may be called again, and this flag is not reset by it, so the OSC manager is
    // started by the first call alone.
    if (m_listenersStarted)
        return;
    m_listenersStarted = true;
    m_managers.oscManager().start();
}

void AppDelegate::stopLTCForMode(AppMode mode)
{
    // With a take running the request is dropped, and the same text goes to the log and to
    // telemetry. The method returns nothing, so it reports the skip but does not itself hold back
    // the mode change.
    if (m_managers.appState().isRecording()) {
        const QString message = QStringLiteral("ltc.stop skipped: %1 requested while recording").arg(modeName(mode));
        m_managers.log().error(QStringLiteral("mode.transition"), message);
        CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), QStringLiteral("mode.transition"), message);
        return;
    }
    // The live LTC input engine belongs to the capture manager; until capture
    // exists no engine is held, so there is nothing to release.
}

// ---- Launch port check ----

QList<PortConflict> AppDelegate::launchPortConflicts(const OSCManager& osc)
{
    QList<PortConflict> conflicts;
    // Tells a port failure from other reasons by the wording of the status, in any letter case.
    // "Port 9000 is in use" counts, "Permission denied" does not. The check thus depends on the
    // OSC manager's messages: rewording them without "port" would silence the toast.
    const auto aboutPort = [](const QString& status) {
        return status.contains(QStringLiteral("port"), Qt::CaseInsensitive);
    };
    // All three conditions are needed: an input switched off is not a conflict, nor is one that
    // listens, nor one that is down for another reason. The owner is left empty here because
    // finding it is slow; runLaunchPortCheck() fills it in.
    if (osc.cueInputEnabled() && !osc.isCueInputListening() && aboutPort(osc.cueInputStatusMessage()))
        conflicts.append(PortConflict{QStringLiteral("OSC Input"), osc.cueInputPort(), std::nullopt});
    if (osc.remoteControlEnabled() && !osc.isRemoteControlListening() && aboutPort(osc.remoteControlStatusMessage()))
        conflicts.append(PortConflict{QStringLiteral("OSC Control"), osc.remoteControlPort(), std::nullopt});
    return conflicts;
}

void AppDelegate::runLaunchPortCheck(std::function<void()> done)
{
    // `done` may be an empty std::function, and calling one throws, so each way out of this method
    // goes through this wrapper.
    const auto finish = [done] {
        if (done)
            done();
    };
    // A later call reports completion at once, even if the first call's lookup is still running on
    // the pool. Its `done` therefore does not mean that the toast has been shown.
    if (m_launchPortCheckRun) {
        finish();
        return;
    }
    m_launchPortCheckRun = true;
    // The manager is read here, before any work moves to the pool; the worker gets a plain copy of
    // the list and does not touch the manager.
    const QList<PortConflict> conflicts = launchPortConflicts(m_managers.oscManager());
    // In this case `done` runs before the method returns, whereas with a conflict it runs on a
    // later main-thread turn. Callers have to cope with both.
    if (conflicts.isEmpty()) {
        finish();
        return;
    }
    // Naming the holder runs the open-files tool, which may take seconds: it
    // runs on the pool and the toast is built back on the main thread.
    QPointer<AppState> appState(&m_managers.appState());
    // Everything is captured by value and `this` is not among it, so the task can finish after the
    // delegate has been destroyed.
    QThreadPool::globalInstance()->start([conflicts, appState, finish] {
        // The lambda is not mutable, which makes its captured list const; the names are written
        // into a copy.
        QList<PortConflict> named = conflicts;
        for (PortConflict& conflict : named) {
            const QList<PortOwner> owners = PortRegistry::lookUpOwners(static_cast<std::uint16_t>(conflict.port), false);
            // Uses the first holder found. One named "oscd" with process 412 becomes "oscd (pid
            // 412)". With no holder, or one without a name, the owner stays empty and the conflict
            // is still reported.
            if (!owners.isEmpty() && !owners.first().name.isEmpty())
                conflict.owner = owners.first().name + QStringLiteral(" (pid ") + QString::number(owners.first().pid)
                                 + QLatin1Char(')');
        }
        runOnMain([named, appState, finish] {
            // Tested on the main thread, just before use, since the state may have been destroyed
            // during the lookup. The toast is then left out, but `finish` still runs, so a caller
            // waiting for `done` is not left hanging.
            if (appState)
                appState->checkLaunchPorts(named);
            finish();
        });
    });
}

}  // namespace corvallet
