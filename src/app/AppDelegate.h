#pragma once

#include "model/AppStateTypes.h"
#include "model/NDIOutputSource.h"
#include "appstate/LaunchPortToast.h"
#include "foundation/Subscriptions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class AppManagers;
class AppOutputGate;
class AppProjectDialogs;
class AppState;
class ModeTransitionCoordinator;
class NDISendManager;
class OSCManager;
class QuitController;
class RecordingManager;
class TimecodeOutputPlaybackLink;
struct LXCue;
struct OSCControlCommand;

// What the application does around its managers: the work after launch, the
// one-time wiring between managers, and the objects that wiring keeps (the mode
// transition coordinator, the output gate, one subscription per link).
//
// The links are grouped by concern: cue intake (AppWiringCues.cpp), OSC
// input, remote control and outputs (AppWiringOSC.cpp), timecode
// (AppWiringTimecode.cpp), the project hooks (AppWiringProject.cpp) and the
// NDI output (AppWiringNDIOutput.cpp).
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate(AppManagers& managers, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Once per launch, when the event loop is about to run.
    void finishLaunching();

    // The main window's one-time wiring step. Calling it again replaces the
    // coordinator, the handlers and the subscriptions it made; the network
    // listeners are started once only.
    void wireManagers();

    ModeTransitionCoordinator* modeCoordinator() const { return m_modeCoordinator.get(); }
    const Subscriptions& subscriptions() const { return m_subscriptions; }

    // The prepare handler "ltc.stop": before leaving for playback the live LTC
    // input engine is released; never while a take records.
    void stopLTCForMode(AppMode mode);

    // ---- Cue intake ----
    // A console cue on the main thread: the current cue state and, while a
    // take records, a cue of that take with its recording time and timecode.
    void ingestConsoleCue(bool isEos, const LXCue& cue, std::optional<qint64> ma3Sequence,
                          std::optional<qint64> eosCueList);
    void showUnreadableCueNumber();

    // ---- Remote control ----
    // Carries out one remote command that passed the recording refusals.
    void applyRemoteCommand(const OSCControlCommand& command);

    // ---- NDI output ----
    // The remote control's output choice: set and stored.
    void applyNDISourceCommand(NDIOutputSource source);
    // The take writer's composited programme frames go to the sender while
    // they are wanted (chained after any streaming handler already
    // installed), and the writer hands them out while the sender sends.
    static void wireNDISenderFrames(RecordingManager& recorder, NDISendManager& sender, Subscriptions& subscriptions);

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
    void runLaunchPortCheck(std::function<void()> done = {});

    // ---- Interrupted take ----
    // The take whose marker a crash left: recovered off the main thread and
    // added to the library; `done` runs on the main thread with it (none when
    // there was nothing to recover). Called by finishLaunching().
    void recoverInterruptedTake(std::function<void(std::optional<QString> take)> done = {});

private:
    void wireCues();
    void wireOSC();
    void wireCompanionFeedback();
    void wireTimecode();
    void wireTimecodeTrigger();
    void wireRecordTriggers();
    void wireMIDI();
    void wireProject();
    void wireModeCoordinator();
    void wirePower();
    void wireNDIOutput();
    void wireTakeWriter();
    void wireSchedule();
    void wireSources();
    void wireSecondaryVideo();
    void startListeners();

    AppManagers& m_managers;
    std::unique_ptr<ModeTransitionCoordinator> m_modeCoordinator;
    std::unique_ptr<AppOutputGate> m_outputGate;
    std::unique_ptr<AppProjectDialogs> m_projectDialogs;
    std::unique_ptr<TimecodeOutputPlaybackLink> m_timecodePlaybackLink;
    Subscriptions m_subscriptions;
    bool m_launched = false;
    bool m_listenersStarted = false;
    bool m_launchPortCheckRun = false;

    // What the active-timecode handler last reported, for its status log.
    LTCStatus m_lastReportedStatus = LTCStatus::noSignal;
    double m_lastReportedRate = 0;
    QString m_lastLockedTimecode;
};

}  // namespace corvallet
