#pragma once

#include "model/AppStateTypes.h"
#include "model/NDIOutputSource.h"
#include "appstate/LaunchPortToast.h"
#include "foundation/Subscriptions.h"
#include "app/quit/QuitController.h"
#include "appstate/CrashRecoveryManager.h"
#include "app/windows/LaunchSteps.h"
#include "app/windows/WelcomeGate.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

class QWidget;

#include <functional>
#include <memory>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

class QMainWindow;

namespace corvallet {

class ConnectionGuideSheet;
class RackPanelWindowController;
class TrailingDebouncer;
class FollowShowWiring;
class InterruptedTakeWiring;
class LiveRecordingWiring;
class PlaybackWiring;
class StageDisplayControlsWiring;
class TimecodeWiring;

class AfterTakeChain;
struct AfterTakeInputs;
struct ShowRunTimes;
class AppCommands;
class AppLiveScreen;
class LiveTakeFiling;
class TakeRunTimes;
class LiveView;
class CueListPanel;
class ReportHandOff;
class SleepWakeCapture;
class SystemSleepSignals;
class AppManagers;
class AppOutputGate;
class AppProjectDialogs;
class AppState;
class MainWindowAppearance;
class ModeTransitionCoordinator;
class NDISendManager;
class OSCManager;
class PlayerAudioSource;
class PlayerRemoteControl;
class QuitController;
class RecordingManager;
class RTMPStreamingManager;
class RemoteCommandActions;
class RemoteCommandHandler;
class RecordingSupervisor;
class RecoveredTakeFiling;
class WindowRegistry;
class LiveCuePanel;
class TimecodeOutputPlaybackLink;
struct LXCue;
struct OSCControlCommand;

// What the application does around its managers: the work after launch, the
// one-time wiring between managers, the quit flow and the crash guard, and the
// objects that wiring keeps (the mode transition coordinator, the output gate,
// one subscription per link).
//
// Each link between managers is its own function or class in
// wiring/AppWiring<What>.h/.cpp, named after what it connects; wireManagers() calls
// them in a fixed order (docs/ARCHITECTURE.md lists them in that order). A
// public operation whose body is a link forwards to that link's function.
class AppDelegate : public QObject, public LaunchSteps {
    Q_OBJECT
public:
    AppDelegate(AppManagers& managers, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Once per launch, when the event loop is about to run.
    void finishLaunching();

    // The main window's one-time wiring step. Calling it again replaces the
    // coordinator, the handlers and the subscriptions it made; the network
    // listeners are started once only.
    void wireManagers() override;
    // Whether the wiring step has run in this process.
    bool pipelinesWired() const override { return m_pipelinesWired; }

    // ---- Main window appearance (MainWindowAppearance) ----
    // Each time the main window is shown: the wiring step the first time,
    // then the appearance's own steps and links, each replacing the one an
    // earlier appearance made.
    void mainWindowAppeared() override;
    // The main window went away: its autosave tick ends with it.
    void mainWindowDisappeared();
    MainWindowAppearance& appearance();
    // The files and links given at launch: the first appearance opens them,
    // else the last show.
    void setLaunchURLs(const QList<QUrl>& urls) { m_launchURLs = urls; }
    const QList<QUrl>& launchURLs() const override { return m_launchURLs; }

    ModeTransitionCoordinator* modeCoordinator() const { return m_modeCoordinator.get(); }
    const Subscriptions& subscriptions() const { return m_subscriptions; }
    // The watch over the running take (recording time, growth, stalls).
    RecordingSupervisor* recordingSupervisor() const { return m_recordingSupervisor.get(); }

    // ---- Live recording screen (LiveRecordingWiring, AppWiringLiveScreen.h) ----
    // Builds the live screen's controllers on the main window's one LiveView
    // (which owns them) and links them to the application: the after-take
    // chain with its report hand-off, the player, the sleep and wake capture
    // and the filing of each take under its final name. Once per view.
    void attachLiveScreen(LiveView& view);
    AppLiveScreen* liveScreen() const;
    // None before the first take finished.
    AfterTakeChain* afterTakeChain() const;
    // The source of sleep and wake; none: logind on the system bus.
    using SleepSignalsFactory = std::function<std::unique_ptr<SystemSleepSignals>()>;
    void setSleepSignalsFactory(SleepSignalsFactory make) { m_makeSleepSignals = std::move(make); }
    // ---- Live cue list (AppWiringCueList.h, AppWiringLiveCuePanel.h) ----
    // The live screen's cue panel lists the running take's cues (a live feed):
    // newest followed, a click jumps into TimeWarp there. Once per view.
    // The lanes view of the live screen's cue panel (AppWiringLiveCuePanel).
    void installLiveCuePanel(LiveView& view);
    LiveCuePanel* liveCuePanel() const;
    CueListPanel* liveCueList() const;
    // ---- Show bible (AppWiringShowBible.h) ----
    // The main window presents the show bible sheet while the application
    // state asks for it ("Show Bible…"). Once per window.
    void installShowBible(QMainWindow& window);
    // ---- Compare (AppWiringCompare.h) ----
    // The main window presents the compare sheet while the application
    // state's flag is set (the Compare button, the recordings list). Once per window.
    void installCompare(QMainWindow& window);
    // ---- Commands (AppWiringCommands.h) ----
    // The menu bar on the main window and the playback keys, once.
    void installMenuBar(QMainWindow& window, WindowRegistry& registry);
    // None before wireManagers().
    AppCommands* commands() const override { return m_commands.get(); }
    // The main window's welcome gate; none before installMenuBar().
    WelcomeGate* welcomeGate() const override { return m_welcomeGate; }

    // The prepare handler "ltc.stop": before leaving for playback the live LTC
    // input engine is released; never while a take records.
    void stopLTCForMode(AppMode mode);

    // ---- Cue intake ----
    // A console cue on the main thread: the current cue state and, while a
    // take records, a cue of that take with its recording time and timecode.
    // `arrivedAt` (host monotonic clock): when its message arrived; the cue
    // is stamped with the take's time of that instant (none: of now).
    void ingestConsoleCue(bool isEos, const LXCue& cue, std::optional<qint64> ma3Sequence,
                          std::optional<qint64> eosCueList,
                          std::optional<std::chrono::nanoseconds> arrivedAt = std::nullopt);
    void showUnreadableCueNumber();
    // An audio console's scene recall, on the main thread: the current scene
    // and, while a take records, a cue of that take.
    void ingestAudioConsoleScene(double number, const QString& name,
                                 std::optional<std::chrono::nanoseconds> arrivedAt = std::nullopt);
    // The audio-console link's scene handler: callable on any thread, it
    // takes the scene in on the main thread, in order.
    std::function<void(double number, const QString& name)> audioConsoleSceneHandler();

    // ---- Remote control ----
    // Decides and carries out one remote command now, as its turn on the
    // main thread does (AppWiringRemote.h).
    void applyRemoteCommand(const OSCControlCommand& command);
    // The remote commands' actions; the playback engine, time-shift buffer
    // and stage display server plug into it.
    RemoteCommandActions& remoteCommands() { return *m_remoteCommands; }

    // ---- NDI output ----
    // The remote control's output choice: set and stored.
    void applyNDISourceCommand(NDIOutputSource source);
    // The take writer's composited programme frames go to the sender while
    // they are wanted (chained after any streaming handler already
    // installed), and the writer hands them out while the sender sends or
    // RTMP publishes.
    static void wireNDISenderFrames(RecordingManager& recorder, NDISendManager& sender, Subscriptions& subscriptions,
                                    RTMPStreamingManager* rtmp = nullptr);

    // ---- Timecode ----
    void applyActiveTimecode(const QString& text, LTCStatus status, std::optional<double> fps);
    void recordTimecodeSourceChange(const QString& message);

    // ---- Record triggers ----
    // A main-sequence cue number as the trigger log writes it ("12.0").
    static QString mainSequenceCueText(double cueNumber);

    // ---- Launch port check ----
    // The OSC inputs that are enabled but could not bind their port.
    static QList<PortConflict> launchPortConflicts(const OSCManager& osc);
    // Looks once at the listeners; a taken port shows the launch port toast,
    // naming the program holding it when the system tells. The owners are
    // looked up off the main thread; `done` runs on the main thread after.
    void runLaunchPortCheck(std::function<void()> done = {}) override;

    // ---- Interrupted take (InterruptedTakeWiring, AppWiringRecovery.h) ----
    // The takes the previous run left marked (TakeMarks): recovered off the
    // main thread and listed in the shows they were recorded in; `done` runs
    // on the main thread with those whose movies go to the library (none
    // when there was nothing to recover). Called by the main window's
    // appearance, every time it shows: the recovery runs once per launch,
    // and never recovers a take this process started (its writer may still
    // hold it).
    void recoverInterruptedTakes(std::function<void(const QStringList& takes)> done = {},
                                 std::function<void(const QString& take)> each = {}) override;
    RecoveredTakeFiling& recoveredTakes();

    // ---- Integrations ----
    // A link's connection changed: during a take it is stamped into the take.
    void recordIntegrationConnectionChange(bool connected, const QString& name);
    // ---- Files and links from outside (AppDelegateExternal.cpp) ----
    // Each URL in order: ".qvshow" documents, ".mp4"/".mov" movies and
    // "corvallet://join/<code>" links; anything else is ignored.
    void openExternalURLs(const QList<QUrl>& urls);
    void openExternalURL(const QUrl& url);
    // A later launch with nothing to open (the desktop asking for the
    // application again): with no window on screen, the main window comes
    // back while a project is open, else the welcome window opens.
    void handleReopen();
    // "[<title>] frame={{x, y}, {w, h}} alpha=<a> visible=<b> key=<b>
    // onScreen=<b> miniaturized=<b>"; "untitled" for an empty title.
    static QString describeWindow(const QWidget& window);
    // INFO "windows": the label, ": ", then every top-level window described,
    // joined by ", ".
    void logWindowSnapshot(const QString& label);
    QuitController* quitController() const { return m_quitController; }
    // The show code of a join link: upper case, ASCII letters, digits and
    // "-" only (any other character is dropped, so a code is always a plain
    // URL segment), accepted with 4 to 40 characters.
    static std::optional<QString> normalizeShowCode(const QString& code);
    // The code a "corvallet://join" link carries (first path component, else
    // the query item "code"); none for any other link.
    static std::optional<QString> joinCodeOfLink(const QUrl& url);
    // The code of the last accepted join link, until the crew monitor takes it.
    static std::optional<QString>& pendingJoinShowCode();
    // At launch, after the managers exist: the files and links given on the
    // command line, else the last show (when the setting asks for it).
    // `reopened` runs on the main thread once the last show's reopening is
    // over (at once when none is reopened).
    void openAtLaunch(const QList<QUrl>& urls, std::function<void()> reopened = {}) override;

    // ---- Crash guard (AppDelegateQuit.cpp) ----
    // Armed while a take records, disarmed when it stops in order; at launch
    // a sentinel left by a take the previous run died in is read off the
    // main thread and shown as the crash-recovery notice. `done` runs on the
    // main thread once that check is over.
    void startCrashGuard(std::function<void()> done = {});
    void expireAutoRearm() override;
    // Runs `then` on the main thread once the launch check for a take the
    // previous run died in is over (at once when it is).
    void whenCrashCheckDone(std::function<void()> then) override;
    // What that check found, handed out once.
    std::optional<CrashRecoveryManager::Recovery> takeCrashRecovery() override;

    // ---- Quitting (AppDelegateQuit.cpp) ----
    // Puts the quit decision into `controller` (the menu, the window and
    // SIGINT/SIGTERM all reach it).
    void installQuitFlow(QuitController& controller);
    // The answer to one quit request; `interactive` is false for signals.
    int decideTermination(bool interactive);
    // Ends a quit that waits for the recording (a refused stop leaves the
    // take running); the application keeps running.
    void cancelQuitWait();
    // Whether quitting may go on as far as the open project is concerned,
    // told to `answer` on the main thread: at once when nothing is to be
    // saved, else once the save (on the project's document queue) landed; a
    // termination signal's save is answered at once, the quit then waiting
    // for it among the files being written. A save already on its way lands
    // before the question is asked, waited for as the files being written
    // are (at most their bound, the operator able to call the quit off).
    void confirmUnsavedProject(bool interactive, std::function<void(bool goOn)> answer);
    // What the application does as it ends: launch marked finished, inputs
    // stopped, crash guard disarmed.
    void willTerminateWork();
    // Starts the 10-second hard stop once the teardown begins (default
    // QuitHardStop with the application log); tests put in their own.
    void setArmHardStop(std::function<void()> arm) { m_armHardStop = std::move(arm); }
    // How long a quit waits for the user's files still being written
    // (UserFileWrites: takes' files, the project, the library, the stopped
    // exports' ends) before it goes on without them: one bound for all its
    // waits, from the first (once the person's last answer settled the
    // quit); tests put in their own.
    static constexpr std::chrono::milliseconds kFileWritesWaitBound{10000};
    void setFileWritesWaitBound(std::chrono::milliseconds bound) { m_fileWritesWaitBound = bound; }

    // The crew connection guide for the live notes page, over `parent`
    // (the main window when null); one at a time.
    void openConnectionGuide(QWidget* parent = nullptr);
    ConnectionGuideSheet* connectionGuide() const;
    // The rack front panel's window, made when the panel is first taken over.
    RackPanelWindowController* rackPanel() const;

signals:
    // A join link was accepted; the code waits in pendingJoinShowCode().
    void joinShowCodeRequested(const QString& code);

private:
    void openExternalFile(const QString& extension, const QUrl& url);
    void checkMainWindowAfterLink(bool userClosed);
    // Exports under way at a quit not yet decided about in it: asked about
    // once (a signal asks nothing). False when the person keeps them going.
    bool askAboutExports(bool interactive);
    // Once nothing can call the quit off any more: the exports under way
    // (any begun since the question) are stopped and said; each one's end,
    // once what it wrote is removed, is said too. False when the person
    // keeps an export asked about only now going.
    bool stopExportsForQuit(bool interactive);
    // The files still being written that the quit waits for: an export it
    // has not stopped (the quit may yet be called off) is not among them.
    static QStringList filesToWaitFor();
    void waitForFinaliseThenQuit();
    void finishQuitWait();
    // Stops waiting: the watches go and the waiting notice is dismissed.
    void endQuitWait();
    void finalQuitTeardown();
    // The end of a quit's decision: not going on answers the controller at
    // once; going on waits first for the files still being written (at most
    // their bound, after which they are left behind and said; the exports
    // run on meanwhile, the quit still able to be called off), then stops
    // the exports, waits for their ends without a way back, tears down and
    // answers.
    void quitOnceFilesWritten(bool goOn);
    void stopExportsThenQuit();
    // The quit's answer, once: to the controller, or to the veto's return
    // when `answerInVeto` is still running `settle`.
    void answerQuit(bool quit);
    int answerInVeto(const std::function<void()>& settle);
    // Waits for the files still being written, at most their bound, with the
    // notice that names them and (when `cancellable`) offers to call the quit
    // off: `then` hears false when the operator did, else true once they
    // landed or were left behind (said).
    void waitForFileWrites(std::function<void(bool goOn)> then, bool cancellable = true);
    void endFileWritesWait();
    void confirmUnsavedProject(bool interactive, bool writesWaited, std::function<void(bool goOn)> answer);
    void onRecordingChangedForCrashGuard(bool recording);
    void wireModeCoordinator();
    void startListeners();

    AppManagers& m_managers;
    std::unique_ptr<ModeTransitionCoordinator> m_modeCoordinator;
    std::unique_ptr<AppOutputGate> m_outputGate;
    std::unique_ptr<AppProjectDialogs> m_projectDialogs;
    std::shared_ptr<RemoteCommandActions> m_remoteCommands;
    std::unique_ptr<RemoteCommandHandler> m_remoteHandler;
    std::unique_ptr<RecordingSupervisor> m_recordingSupervisor;
    std::unique_ptr<AppCommands> m_commands;
    // The take filing and its run times, shared by the take writer's links
    // and the live screen's after-take chain.
    std::shared_ptr<LiveTakeFiling> m_takeFiling;
    std::shared_ptr<TakeRunTimes> m_takeRunTimes;
    // Read by the live screen's link when it starts watching sleep and wake.
    SleepSignalsFactory m_makeSleepSignals;
    std::function<void()> m_armHardStop;
    bool m_launched = false;
    bool m_listenersStarted = false;
    bool m_launchPortCheckRun = false;

    // The links that keep state of their own.
    std::unique_ptr<InterruptedTakeWiring> m_interruptedTake;
    std::unique_ptr<TimecodeWiring> m_timecode;
    std::unique_ptr<PlaybackWiring> m_playback;
    std::unique_ptr<FollowShowWiring> m_followShow;
    std::unique_ptr<StageDisplayControlsWiring> m_stageDisplayControls;
    std::unique_ptr<LiveRecordingWiring> m_liveScreen;
    // Goes first: its links end before the objects above they reach.
    Subscriptions m_subscriptions;

    // Quitting and the crash guard.
    QPointer<QuitController> m_quitController;
    QList<QMetaObject::Connection> m_quitWait;
    bool m_quitWaitInteractive = false;
    // The quit under way: asked by a person (not a signal), and whether the
    // person said in it to stop the exports.
    bool m_quitInteractive = false;
    bool m_exportsDecided = false;
    // The quit's veto is deciding: an answer settled meanwhile is its return.
    bool m_vetoDeciding = false;
    std::optional<bool> m_vetoAnswer;
    bool m_quitWaitDelivering = false;
    std::optional<QUuid> m_quitWaitNotice;
    QList<QMetaObject::Connection> m_fileWritesWait;
    std::optional<QUuid> m_fileWritesNotice;
    std::uint64_t m_fileWritesWaitGeneration = 0;
    std::chrono::milliseconds m_fileWritesWaitBound = kFileWritesWaitBound;
    // When this quit's waits for files end, from its first wait; none
    // before it waits (or once it is called off).
    std::optional<std::chrono::steady_clock::time_point> m_fileWritesDeadline;
    bool m_hardStopArmed = false;
    bool m_crashCheckDone = false;
    bool m_crashGuardStarted = false;
    std::optional<CrashRecoveryManager::Recovery> m_crashRecovery;
    std::vector<std::function<void()>> m_crashCheckWaiters;

    // The main window's appearance.
    std::unique_ptr<MainWindowAppearance> m_appearance;
    QPointer<WelcomeGate> m_welcomeGate;
    bool m_pipelinesWired = false;
    QList<QUrl> m_launchURLs;
};

}  // namespace corvallet
