// OSC links: the output safety gate on every sender, the project OSC event
// actions, the ignored cue lists, the audit trail's log lines and the remote
// control commands.

#include "app/wiring/AppWiringOSC.h"

#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "app/links/AppOutputGate.h"
#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "foundation/Pipelines.h"
#include "foundation/UserDefaults.h"
#include "osc/OSCControlCommand.h"
#include "osc/OSCManager.h"
#include "log/OutputAuditLog.h"
#include "osc/ProjectOSCEventRouter.h"
#include "project/ProjectManager.h"
#include "model/SessionType.h"
#include "cues/CueManager.h"
#include "timecode/LTCOutputPlayer.h"
#include "timecode/TimecodeRecordTrigger.h"

#include "shared-client/TelemetrySink.h"

namespace corvallet {

namespace {

const QString kOSC = QStringLiteral("osc");

// Gives the one-character form in which the switches further down are reported to control
// surfaces: true becomes "1", false becomes "0".
QString flagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Turns the trigger's state into the text sent under tc_trigger_state. Ownership of the take
// matters only while running: running with ownsTake false gives "running_not_owned", whereas
// starting gives "starting" either way. The switch has no default branch, so a value outside the
// listed states falls through to the empty string at the end.
QString triggerStateText(TimecodeRecordTrigger::State state, bool ownsTake)
{
    switch (state) {
    case TimecodeRecordTrigger::State::idle:
        return QStringLiteral("idle");
    case TimecodeRecordTrigger::State::starting:
        return QStringLiteral("starting");
    case TimecodeRecordTrigger::State::running:
        return ownsTake ? QStringLiteral("running") : QStringLiteral("running_not_owned");
    case TimecodeRecordTrigger::State::stopping:
        return QStringLiteral("stopping");
    case TimecodeRecordTrigger::State::stopRefused:
        return QStringLiteral("stop_refused");
    }
    return {};
}

}  // namespace

// Sets up the gates and providers first and the observers after them, so the router already has
// its actions, target and block reason when a state change makes it fire. The observers are
// collected in subscriptions, and context is the object their main-thread deliveries are tied to.
void wireOSC(AppManagers& managers, AppOutputGate& outputGate, Subscriptions& subscriptions, QObject* context)
{
    AppState& state = managers.appState();
    OSCManager& osc = managers.oscManager();
    ProjectManager& project = managers.projectManager();
    // The handlers below are kept by the shared router and by the subscriptions, and can be called
    // after one of these objects is gone. They therefore hold QPointers, which turn null on
    // destruction, and test them on every call.
    QPointer<AppState> weakState(&state);
    QPointer<OSCManager> weakOSC(&osc);
    QPointer<ProjectManager> weakProject(&project);

    // Every sent or refused command is also a line of the application log.
    AppLogManager* log = &managers.log();
    OutputAuditLog::shared().setLogHandler([log](const QString& category, const QString& message) {
        log->info(category, message);
    });

    // One block reason for every sender; each gate names its own target.
    state.setOutputBlockReason(outputGate.blockReason());
    osc.setCanSendConsoleCommands(outputGate.canFireCue(QStringLiteral("OSC console")));

    ProjectOSCEventRouter& router = ProjectOSCEventRouter::shared();
    // The router gets a function and not a list, so it reads the actions of the project as they
    // are at the time it asks. With no project left, the list is empty.
    router.setActions([weakProject] { return weakProject ? weakProject->oscEventActions() : QList<ProjectOSCAction>(); });
    // Host and port are also read on demand, so a changed console address applies without wiring
    // again. A missing OSC manager yields a default-constructed target.
    router.setDefaultTarget([weakOSC] {
        return weakOSC ? ProjectOSCEventRouter::Target{weakOSC->consoleOutHost(), weakOSC->consoleOutPort()}
                       : ProjectOSCEventRouter::Target{};
    });
    router.setOutputBlockReason(outputGate.blockReason());

    // The open project's ignored cue lists steer the cue input.
    subscriptions += pipeline::observe(
        &project, &ProjectManager::ignoredCueListsChanged, &ProjectManager::ignoredCueLists, context,
        pipeline::deliverOnMain<QString>([weakOSC](const QString& lists) {
            if (weakOSC)
                weakOSC->setIgnoredLists(lists);
        }, context));

    // State changes after launch fire the project's OSC event actions; the
    // state at launch fires none.
    subscriptions += pipeline::observe(
        &state, &AppState::modeStateChanged, &AppState::modeState, context,
        pipeline::removeDuplicates<AppMode>(pipeline::dropFirst<AppMode>(pipeline::deliverOnMain<AppMode>(
            [](const AppMode& mode) {
                // Only live and playback have a project event; any other mode passes through here
                // and fires nothing.
                if (mode == AppMode::live)
                    ProjectOSCEventRouter::shared().fire(ProjectOSCEvent::switchToLive);
                else if (mode == AppMode::playback)
                    ProjectOSCEventRouter::shared().fire(ProjectOSCEvent::switchToPlayback);
            },
            context))));
    // Values run through the wrappers from the outside in: duplicates go first, then the first
    // value is dropped, then delivery moves to the main thread. Keep that order. If the app starts
    // with recording false and the signal reports false again, the repeat is recognised because
    // the duplicate filter has already seen the launch value. With dropFirst outermost, that
    // repeat would count as new and fire recordStop.
    subscriptions += pipeline::observe(
        &state, &AppState::isRecordingChanged, &AppState::isRecording, context,
        pipeline::removeDuplicates<bool>(pipeline::dropFirst<bool>(pipeline::deliverOnMain<bool>(
            [](const bool& recording) {
                ProjectOSCEventRouter::shared().fire(recording ? ProjectOSCEvent::recordStart
                                                               : ProjectOSCEvent::recordStop);
            },
            context))));

    wireCompanionFeedback(managers, subscriptions, context);
}

// Control surfaces see the safety switches and the timecode trigger change at
// once; the OSC manager sends only values that changed, and only while
// Companion feedback is on.
void wireCompanionFeedback(AppManagers& managers, Subscriptions& subscriptions, QObject* context)
{
    AppState& state = managers.appState();
    TimecodeRecordTrigger& trigger = managers.timecodeRecordTrigger();
    QPointer<OSCManager> weakOSC(&managers.oscManager());
    // Builds a sender for one key: the outer call fixes the key, and the returned function takes
    // just the value. The pipelines below can then treat each key as a plain text handler.
    const auto send = [weakOSC](const QString& key) {
        return [weakOSC, key](const QString& value) {
            if (weakOSC)
                weakOSC->sendCompanionState(key, value);
        };
    };

    // Monitor Only also silences the LTC audio output.
    LTCOutputPlayer* ltcOut = &managers.ltcOutputPlayer();
    const auto monitorOnly = send(QStringLiteral("monitor_only"));
    // There is no dropFirst here, unlike the project events: the value at launch must also reach
    // the player and the control surfaces, or both would start out of step with the switch.
    subscriptions += pipeline::observe(
        &state, &AppState::monitorOnlyChanged, &AppState::monitorOnly, context,
        pipeline::removeDuplicates<bool>(pipeline::deliverOnMain<bool>(
            [ltcOut, monitorOnly](const bool& on) {
                // Runs for both directions, so switching Monitor Only off lifts the kill again.
                // The player is held by plain pointer and has to outlive this subscription.
                ltcOut->setKilled(on);
                monitorOnly(flagText(on));
            },
            context)));
    const auto armed = send(QStringLiteral("outputs_armed"));
    subscriptions += pipeline::observe(
        &state, &AppState::outputsArmedChanged, &AppState::outputsArmed, context,
        pipeline::removeDuplicates<bool>(
            pipeline::deliverOnMain<bool>([armed](const bool& on) { armed(flagText(on)); }, context)));
    const auto triggerArmed = send(QStringLiteral("tc_trigger_armed"));
    subscriptions += pipeline::observe(
        &trigger, &TimecodeRecordTrigger::enabledChanged, &TimecodeRecordTrigger::enabled, context,
        pipeline::removeDuplicates<bool>(
            pipeline::deliverOnMain<bool>([triggerArmed](const bool& on) { triggerArmed(flagText(on)); }, context)));
    const auto triggerState = pipeline::removeDuplicates<QString>(
        pipeline::deliverOnMain<QString>(send(QStringLiteral("tc_trigger_state")), context));
    // The text depends on two properties, so both signals below recompute it from the trigger
    // itself and not from the value that changed. If ownsTake turns true while the state stays
    // running, the text goes from "running_not_owned" to "running", although stateChanged has
    // nothing to report.
    const auto stateText = [](const TimecodeRecordTrigger* t) { return triggerStateText(t->state(), t->ownsTake()); };
    subscriptions += pipeline::observe(&trigger, &TimecodeRecordTrigger::stateChanged, stateText, context, triggerState);
    // The observer above already delivers the starting text, so this one reports changes only and
    // does not send it a second time.
    subscriptions += pipeline::observe(&trigger, &TimecodeRecordTrigger::ownsTakeChanged, stateText, context,
                                         triggerState, pipeline::Initial::ChangesOnly);
    const auto noteCount = send(QStringLiteral("note_count"));
    // The signal covers any change to the notes, but only their number is sent. Editing one of 12
    // notes gives 12 again and is filtered out; adding one sends "13".
    subscriptions += pipeline::observe(
        &managers.cueManager(), &CueManager::notesChanged,
        [](const CueManager* cues) { return int(cues->notes().size()); }, context,
        pipeline::removeDuplicates<int>([noteCount](const int& count) { noteCount(QString::number(count)); }));
}

}  // namespace corvallet
