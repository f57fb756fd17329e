// OSC links: the output safety gate on every sender, the project OSC event
// actions, the ignored cue lists, the audit trail's log lines and the remote
// control commands.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "app/AppOutputGate.h"
#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "foundation/Pipelines.h"
#include "foundation/UserDefaults.h"
#include "osc/OSCControlCommand.h"
#include "osc/OSCManager.h"
#include "log/OutputAuditLog.h"
#include "osc/ProjectOSCEventRouter.h"
#include "osc/RemoteCommandHandler.h"
#include "project/ProjectManager.h"
#include "model/SessionType.h"
#include "cues/CueManager.h"
#include "timecode/LTCOutputPlayer.h"
#include "timecode/TimecodeRecordTrigger.h"

#include "shared-client/TelemetrySink.h"

namespace corvallet {

namespace {

// Connects OSC in both directions: project events and state feedback go out, remote commands come
// in. wireOSC sets the log, the output gates and the router's providers before it subscribes to
// the mode and recording changes that fire events, then leaves the feedback to
// wireCompanionFeedback. An incoming command goes to the handler, which is given the recording
// state to judge it by and applyRemoteCommand to carry it out. That method works largely by
// changing the application state, and such changes come back out through the subscriptions: a
// command that turns Monitor Only on ends as "monitor_only" with the value 1.
const QString kOSC = QStringLiteral("osc");

QString flagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Only the running state looks at ownsTake: "running" for a take the trigger owns,
// "running_not_owned" otherwise. The empty text after the switch covers a value outside the listed
// states.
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

void AppDelegate::wireOSC()
{
    AppState& state = m_managers.appState();
    OSCManager& osc = m_managers.oscManager();
    ProjectManager& project = m_managers.projectManager();
    QPointer<AppState> weakState(&state);
    QPointer<OSCManager> weakOSC(&osc);
    QPointer<ProjectManager> weakProject(&project);
    QPointer<AppDelegate> self(this);

    // Every sent or refused command is also a line of the application log.
    AppLogManager* log = &m_managers.log();
    OutputAuditLog::shared().setLogHandler([log](const QString& category, const QString& message) {
        log->info(category, message);
    });

    // One block reason for every sender; each gate names its own target.
    state.outputBlockReason = m_outputGate->blockReason();
    osc.canSendConsoleCommands = m_outputGate->canFireCue(QStringLiteral("OSC console"));

    ProjectOSCEventRouter& router = ProjectOSCEventRouter::shared();
    // The router is shared and gets its data through functions, so the project's actions and the
    // console's host and port are read at the moment of use, and a changed setting needs no new
    // wiring.
    router.actions = [weakProject] { return weakProject ? weakProject->oscEventActions() : QList<ProjectOSCAction>(); };
    router.defaultTarget = [weakOSC] {
        return weakOSC ? ProjectOSCEventRouter::Target{weakOSC->consoleOutHost(), weakOSC->consoleOutPort()}
                       : ProjectOSCEventRouter::Target{};
    };
    router.outputBlockReason = m_outputGate->blockReason();

    // The open project's ignored cue lists steer the cue input.
    m_subscriptions += pipeline::observe(
        &project, &ProjectManager::ignoredCueListsChanged, &ProjectManager::ignoredCueLists, this,
        pipeline::deliverOnMain<QString>([weakOSC](const QString& lists) {
            if (weakOSC)
                weakOSC->setIgnoredLists(lists);
        }, this));

    // State changes after launch fire the project's OSC event actions; the
    // state at launch fires none.
    m_subscriptions += pipeline::observe(
        &state, &AppState::modeStateChanged, &AppState::modeState, this,
        pipeline::removeDuplicates<AppMode>(pipeline::dropFirst<AppMode>(pipeline::deliverOnMain<AppMode>(
            [](const AppMode& mode) {
                if (mode == AppMode::live)
                    ProjectOSCEventRouter::shared().fire(ProjectOSCEvent::switchToLive);
                else if (mode == AppMode::playback)
                    ProjectOSCEventRouter::shared().fire(ProjectOSCEvent::switchToPlayback);
            },
            this))));
    // A value passes removeDuplicates first, then dropFirst, then the hop to the main thread. The
    // launch value is dropped yet still remembered for comparison: after a launch at false, a
    // repeated false is a duplicate and the next true fires recordStart. With the two wrappers
    // swapped, that repeated false would get through and fire recordStop.
    m_subscriptions += pipeline::observe(
        &state, &AppState::isRecordingChanged, &AppState::isRecording, this,
        pipeline::removeDuplicates<bool>(pipeline::dropFirst<bool>(pipeline::deliverOnMain<bool>(
            [](const bool& recording) {
                ProjectOSCEventRouter::shared().fire(recording ? ProjectOSCEvent::recordStart
                                                               : ProjectOSCEvent::recordStop);
            },
            this))));

    wireCompanionFeedback();

    // Remote control: refusals are decided as the command arrives, everything
    // else is carried out on a later turn of the main thread.
    RemoteCommandHandler handler(
        m_managers.mainScheduler(),
        [weakState] {
            // Read through a function, so the handler sees the flags as they are when it asks.
            // showRecording needs a running recording and a show session together; with the
            // application state gone, the defaults of State stand.
            RemoteCommandHandler::State s;
            if (weakState) {
                s.recordingOrRetryPending = weakState->isRecording();
                s.showRecording = weakState->isRecording() && weakState->sessionType() == SessionType::show;
            }
            return s;
        },
        [self](const OSCControlCommand& command) {
            if (self)
                self->applyRemoteCommand(command);
        });
    // Must come before the next line: the lambda there captures the handler by copy, so a log
    // function set afterwards would be missing from the copy that runs.
    handler.log = [log](const QString& line) { log->info(kOSC, line); };
    osc.onCommand = [handler](const OSCControlCommand& command) { handler(command); };
}

// Control surfaces see the safety switches and the timecode trigger change at
// once; the OSC manager sends only values that changed, and only while
// Companion feedback is on.
void AppDelegate::wireCompanionFeedback()
{
    AppState& state = m_managers.appState();
    TimecodeRecordTrigger& trigger = m_managers.timecodeRecordTrigger();
    QPointer<OSCManager> weakOSC(&m_managers.oscManager());
    // Makes one sender per key: the outer call keeps the key, and the function it returns takes
    // only the value text. The sender for "note_count" given "5" ends as
    // sendCompanionState("note_count", "5").
    const auto send = [weakOSC](const QString& key) {
        return [weakOSC, key](const QString& value) {
            if (weakOSC)
                weakOSC->sendCompanionState(key, value);
        };
    };

    // Monitor Only also silences the LTC audio output.
    LTCOutputPlayer* ltcOut = &m_managers.ltcOutputPlayer();
    const auto monitorOnly = send(QStringLiteral("monitor_only"));
    m_subscriptions += pipeline::observe(
        &state, &AppState::monitorOnlyChanged, &AppState::monitorOnly, this,
        pipeline::removeDuplicates<bool>(pipeline::deliverOnMain<bool>(
            [ltcOut, monitorOnly](const bool& on) {
                ltcOut->setKilled(on);
                monitorOnly(flagText(on));
            },
            this)));
    const auto armed = send(QStringLiteral("outputs_armed"));
    m_subscriptions += pipeline::observe(
        &state, &AppState::outputsArmedChanged, &AppState::outputsArmed, this,
        pipeline::removeDuplicates<bool>(
            pipeline::deliverOnMain<bool>([armed](const bool& on) { armed(flagText(on)); }, this)));
    const auto triggerArmed = send(QStringLiteral("tc_trigger_armed"));
    m_subscriptions += pipeline::observe(
        &trigger, &TimecodeRecordTrigger::enabledChanged, &TimecodeRecordTrigger::enabled, this,
        pipeline::removeDuplicates<bool>(
            pipeline::deliverOnMain<bool>([triggerArmed](const bool& on) { triggerArmed(flagText(on)); }, this)));
    // The text depends on both state and ownership, which have separate signals, so one handler
    // serves two observations. If ownership is lost while the trigger runs, ownsTakeChanged alone
    // turns "running" into "running_not_owned". The second observation passes ChangesOnly because
    // the first already reports the starting value.
    const auto triggerState = pipeline::removeDuplicates<QString>(
        pipeline::deliverOnMain<QString>(send(QStringLiteral("tc_trigger_state")), this));
    const auto stateText = [](const TimecodeRecordTrigger* t) { return triggerStateText(t->state(), t->ownsTake()); };
    m_subscriptions += pipeline::observe(&trigger, &TimecodeRecordTrigger::stateChanged, stateText, this, triggerState);
    m_subscriptions += pipeline::observe(&trigger, &TimecodeRecordTrigger::ownsTakeChanged, stateText, this,
                                         triggerState, pipeline::Initial::ChangesOnly);
    const auto noteCount = send(QStringLiteral("note_count"));
    // Only the count is compared, so editing a note's text sends nothing, while going from 4 notes
    // to 5 sends "5".
    m_subscriptions += pipeline::observe(
        &m_managers.cueManager(), &CueManager::notesChanged,
        [](const CueManager* cues) { return int(cues->notes().size()); }, this,
        pipeline::removeDuplicates<int>([noteCount](const int& count) { noteCount(QString::number(count)); }));
}

void AppDelegate::applyRemoteCommand(const OSCControlCommand& command)
{
    using Case = OSCControlCommand::Case;
    AppState& state = m_managers.appState();
    ProjectManager& project = m_managers.projectManager();
    AppLogManager& log = m_managers.log();

    switch (command.kind) {
    case Case::record:
        // The command runs on a later turn than its arrival, so recording is checked here as well;
        // a Record during a recording changes neither the mode nor the session setup.
        if (state.isRecording())
            return;
        state.switchMode(AppMode::live);
        state.setShowSessionSetup(false);
        state.raiseRequest(AppState::RaisedRequest::record, __FILE__, __LINE__);
        return;

    case Case::stop:
        // cancelRecordRequest has an effect of its own and is called only when nothing is
        // recording. If it withdraws a waiting Record, the command ends there; during a recording
        // the stop request below is submitted instead.
        if (!state.isRecording() && state.cancelRecordRequest()) {
            log.info(kOSC, QStringLiteral("Stop cancelled a Record that was still waiting to start"));
            return;
        }
        if (state.isRecording()) {
            state.submitStopRequest(StopReason::desk(QStringLiteral("OSC / Companion")), kOSC, __FILE__, __LINE__);
            return;
        }
        // Playback has no player to rewind yet; in live mode there is
        // nothing to stop.
        if (state.modeState() != AppMode::playback)
            log.info(kOSC, QStringLiteral("Ignored desk stop: nothing recording, not in Playback (mode ")
                               + modeName(state.modeState()) + QLatin1Char(')'));
        return;

    case Case::setMonitorOnly:
        // A command without a value toggles: with Monitor Only off, a bare command turns it on,
        // while an explicit off leaves it off. The arming and timecode trigger switches below
        // follow the same rule.
        state.setMonitorOnly(command.switchValue.value_or(!state.monitorOnly()));
        return;

    case Case::setOutputsArmed:
        state.setOutputsArmed(command.switchValue.value_or(!state.outputsArmed()));
        return;

    case Case::setTimecodeTrigger: {
        TimecodeRecordTrigger& trigger = m_managers.timecodeRecordTrigger();
        trigger.setEnabled(command.switchValue.value_or(!trigger.enabled()));
        log.info(kOSC, QStringLiteral("Record When Timecode Runs ")
                           + (trigger.enabled() ? QStringLiteral("on") : QStringLiteral("off")));
        return;
    }

    case Case::setSessionType: {
        // Spaces around the text are ignored when matching, but the warning quotes the text as it
        // came. An unknown type leaves the session type unchanged.
        const auto type = sessionTypeFromNumberOrName(command.text.trimmed());
        if (!type) {
            const QString message = QStringLiteral("Session type '") + command.text
                                    + QStringLiteral("' not recognised; no change");
            log.warn(kOSC, message);
            CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), kOSC, message);
            return;
        }
        state.setSessionType(*type);
        log.info(kOSC, QStringLiteral("Session type set to ") + displayName(*type));
        return;
    }

    case Case::setShowStart:
        // An hour or minute out of range changes nothing.
        project.setNextCurtainOverride(static_cast<int>(command.number), static_cast<int>(command.minute));
        return;

    case Case::nextShow:
        project.advanceToNextShowTime();
        return;

    case Case::latestRecording: {
        // The switch comes before the lookup, so the screen goes to playback even when no
        // recording is found.
        state.switchMode(AppMode::playback);
        const auto latest = project.latestLibraryURL();
        if (!latest) {
            log.info(kOSC, QStringLiteral("Ignored ") + command.description()
                               + QStringLiteral(": playing, or no recordings in the Library"));
            return;
        }
        // The flag is set before the URL, so whatever reacts to the file request already finds the
        // right choice between opening and playing.
        state.requestPlayAfterOpen = command.flag;
        state.setRequestPlaybackFileURL(*latest);
        return;
    }

    case Case::play: {
        state.switchMode(AppMode::playback);
        // Nothing is loaded until playback opens a file: the newest take
        // opens and plays when the user asked for that.
        if (!m_managers.defaults().boolFor(QStringLiteral("corvallet.playback.playLatestOnPlay")))
            return;
        if (const auto latest = project.latestLibraryURL()) {
            state.requestPlayAfterOpen = true;
            state.setRequestPlaybackFileURL(*latest);
        }
        return;
    }

    case Case::nextRecording:
    case Case::previousRecording: {
        // A file request that is still set also refuses the step, so a quick second press does not
        // replace the one in progress.
        if (state.modeState() != AppMode::playback || state.requestPlaybackFileURL()) {
            log.info(kOSC, QStringLiteral("Ignored ") + command.description()
                               + QStringLiteral(": recordings step from Playback while stopped"));
            return;
        }
        // The step is counted from the take in playbackLoadingURL, 1 for next and -1 for previous.
        // With no neighbour on that side, no request is made.
        const int direction = command.kind == Case::nextRecording ? 1 : -1;
        if (const auto url = project.neighbourLibraryURL(direction, state.playbackLoadingURL()))
            state.setRequestPlaybackFileURL(*url);
        return;
    }

    case Case::setNDISource:
        applyNDISourceCommand(command.ndiSource);
        return;

    default:
        // The other commands act on managers this build does not have yet
        // (player, time-shift, stage display, overlays): nothing to do.
        return;
    }
}

}  // namespace corvallet
