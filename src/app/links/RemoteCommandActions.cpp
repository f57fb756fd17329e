/*
 * Carries out remote commands on the application, taking its managers from AppManagers and the
 * player, time-shift buffer and stage display through pointers that may be null. Work enters
 * through act(), which settles the scrub and leave-playback routes itself and passes other
 * commands to the playback, take or display group. The result says whether a command was taken up,
 * so one ignored on purpose still gives true. Stop and Record share a small state machine, in
 * which a Record behind a running stop is remembered until the take ends or the wait runs out.
 * Library answers come back through callbacks, which check the current state again before they
 * act.
 */
#include "app/links/RemoteCommandActions.h"

#include "app/managers/AppManagers.h"
#include "app/links/RemoteCommandNeighbours.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "log/AppNotifications.h"
#include "model/MarkerKind.h"
#include "model/NoteCategory.h"
#include "model/SessionRecord.h"
#include "model/SessionType.h"
#include "model/ShowPhase.h"
#include "playback/PlaybackSettingsKeys.h"
#include "project/MainListMatch.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "timecode/NetworkTimecodeManager.h"
#include "timecode/TimecodeRecordTrigger.h"
#include "video/NDISendManager.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace corvallet {

namespace {

using C = OSCControlCommand::Case;

const QString kInfo = QStringLiteral("INFO");
const QString kWarn = QStringLiteral("WARN");

// The words that put a widget back to its own colour, in lower case.
bool remoteActionsIsResetColour(const QString& text)
{
    // Folded once here, so "None", "WHITE" and "#White" all count as a reset. The text is compared
    // whole: "white " with a trailing space is passed on as a colour.
    const QString lower = text.toLower();
    return lower == QLatin1String("none") || lower == QLatin1String("clear") || lower == QLatin1String("reset")
        || lower == QLatin1String("white") || lower == QLatin1String("#white");
}

// An act or interval number from outside, kept within int.
int remoteActionsPhaseNumber(qint64 number)
{
    // The clamp runs on the 64-bit value before the cast. 3000000000 becomes 2147483647, where a
    // bare cast would wrap it to a negative number.
    return static_cast<int>(std::clamp<qint64>(number, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

// Gives the layout for a command that names none: full, side, corner, then full again, so three
// such commands in a row return to the start.
TimeWarpLayout remoteActionsNextLayout(TimeWarpLayout layout)
{
    switch (layout) {
    case TimeWarpLayout::full:
        return TimeWarpLayout::side;
    case TimeWarpLayout::side:
        return TimeWarpLayout::corner;
    case TimeWarpLayout::corner:
        return TimeWarpLayout::full;
    }
    // Reached only by a value outside the three enumerators. The switch has no default, so a
    // compiler can warn when a new layout is added but not handled here.
    return TimeWarpLayout::full;
}

}  // namespace

RemoteCommandActions::RemoteCommandActions(AppManagers& managers) : m_managers(managers) {}

RemoteCommandActions::~RemoteCommandActions()
{
    // The watch uses AppState as its context object, not this one, so Qt would not drop it when
    // this object goes. Disconnecting a connection that was never made does nothing.
    QObject::disconnect(m_stopWatch);
}

bool RemoteCommandActions::encoderRetryPending()
{
    return m_managers.recordingManager().encoderRecovery().encoderRetryPending();
}

RemoteCommandHandler::State RemoteCommandActions::state() const
{
    // A snapshot read afresh on each call and kept nowhere, so a decision based on it holds only
    // for the moment of the call.
    AppManagers& managers = m_managers;
    AppState& app = managers.appState();
    RemoteCommandHandler::State s;
    s.isRecording = app.isRecording();
    s.encoderRetryPending = managers.recordingManager().encoderRecovery().encoderRetryPending();
    s.timeshiftScrubbing = app.timeshiftScrubbing();
    s.canSteerTimeshift = timeshift != nullptr;
    s.mode = app.modeState();
    s.recordStarting = app.recordStarting();
    return s;
}

void RemoteCommandActions::switchToPlayback()
{
    m_managers.appState().switchMode(AppMode::playback);
}

bool RemoteCommandActions::act(Route route, const OSCControlCommand& command, const Line& line,
                               std::optional<std::chrono::nanoseconds> arrivedAt)
{
    // Routes that need no look at the command kind are finished here. Only Route::act leaves the
    // switch and goes on to the three command groups below.
    switch (route) {
    case Route::beginScrub:
        return startScrub();
    case Route::endScrub:
        if (!timeshift)
            return false;
        timeshift->endScrub();
        return true;
    case Route::leavePlayback:
        // The mode goes back to live even when no player is plugged in. With one, playback is
        // paused first, so it does not run on behind the live view.
        if (player)
            player->pause();
        m_managers.appState().switchMode(AppMode::live);
        return true;
    case Route::steerBuffer:
        return steerBuffer(command);
    case Route::act:
        break;
    // Nothing is left to do for these routes, and true keeps them from being logged as a command
    // that could not be carried out.
    case Route::refuseSession:
    case Route::refusePlayback:
    case Route::none:
        return true;
    }
    // The zoom kinds are named one by one so that they reach playbackCommand whatever
    // isPlaybackCommand answers for them. This test must stay ahead of the switch, whose default
    // hands everything else to displayCommand.
    if (command.isPlaybackCommand() || command.kind == C::zoomIn || command.kind == C::zoomOut
        || command.kind == C::zoomFit)
        return playbackCommand(command, line);
    // A new take or session kind must be listed here as well as in takeCommand. Otherwise it falls
    // to displayCommand, which answers false for kinds it does not know.
    switch (command.kind) {
    case C::record:
    case C::stop:
    case C::setSessionType:
    case C::setSessionNumber:
    case C::startNewSession:
    case C::recordNote:
    case C::dropFlag:
    case C::debugEncoderFault:
        return takeCommand(command, line, arrivedAt);
    default:
        return displayCommand(command, line);
    }
}

// ---- Time shift ----

bool RemoteCommandActions::startScrub()
{
    if (!timeshift)
        return false;
    // beginScrub gives back a reason only when it refuses. The reason goes to AppState, and the
    // command still counts as carried out because the buffer was there to answer it.
    if (const auto refusal = timeshift->beginScrub())
        m_managers.appState().setScrubEntryError(*refusal);
    return true;
}

bool RemoteCommandActions::steerBuffer(const OSCControlCommand& command)
{
    if (!timeshift)
        return false;
    switch (command.kind) {
    case C::forward:
        // The direction comes from the command kind alone and the sign of the seconds is dropped:
        // back with 10 and back with -10 both scrub by -10.
        timeshift->scrubBy(std::abs(command.seconds));
        break;
    case C::back:
        timeshift->scrubBy(-std::abs(command.seconds));
        break;
    case C::play:
        timeshift->play();
        break;
    case C::pause:
        timeshift->pause();
        break;
    case C::nextCue:
        timeshift->jumpToCue(1, m_managers.cueManager().cues());
        break;
    case C::previousCue:
        timeshift->jumpToCue(-1, m_managers.cueManager().cues());
        break;
    // Kinds with no meaning for the buffer, such as the loop commands, answer false here, although
    // the buffer itself is present.
    default:
        return false;
    }
    return true;
}

// ---- Takes, sessions and notes ----

bool RemoteCommandActions::takeCommand(const OSCControlCommand& command, const Line& line,
                                       std::optional<std::chrono::nanoseconds> arrivedAt)
{
    AppState& app = m_managers.appState();
    switch (command.kind) {
    case C::record:
        // A Record meets one of three states: a take that is being stopped (remember the Record),
        // a take that simply runs (ignore it), or no take (start one now).
        if (app.isRecording()) {
            if (m_stopUnderWay) {
                // "Stop, record the next scene": the record starts once the
                // stop before it has ended the take.
                if (!std::exchange(m_recordAfterStop, true))
                    line(kInfo, QStringLiteral("Record waits for the stop before it to end the take"));
                return true;
            }
            line(kInfo, QStringLiteral("Ignored desk record: a take is already recording"));
            return true;
        }
        // This record starts the take; one still waiting to start is the same.
        // (One that comes while the launch still reads its show waits for
        // it where every Record does, in the live take's start.)
        m_recordAfterStop = false;
        // The waiting flag is cleared before the start. If the take has just ended and a start is
        // already posted from awaitStop, that posted call finds the flag false and does nothing,
        // so one take starts and not two.
        startRecord();
        return true;
    case C::stop:
        return stop(line);
    case C::setSessionType:
        setSessionType(command.text, line);
        return true;
    case C::setSessionNumber:
        // The number is stored under the current show name and session type, so the order of
        // commands matters: a session type sent before it decides which type's numbering is
        // changed.
        SessionRecord::saveLast(app.showName(), app.sessionType(), command.number, m_managers.defaults());
        line(kInfo, QStringLiteral("Next %1 number set to %2")
                        .arg(displayName(app.sessionType()), QString::number(command.number)));
        return true;
    case C::startNewSession:
        SessionRecord::endSession(app.showName(), app.sessionType(), m_managers.defaults());
        line(kInfo, QStringLiteral("Next %1 recording starts a new session").arg(displayName(app.sessionType())));
        return true;
    case C::recordNote:
        recordNote(command, line, arrivedAt);
        return true;
    case C::dropFlag:
        // Gives true even when no take is recording and dropFlag has done nothing.
        dropFlag(command, arrivedAt);
        return true;
    case C::debugEncoderFault:
        // Exercised by the encoder's own test hooks, not from the network.
        return true;
    default:
        return false;
    }
}

// The cases are tried in a fixed order: a Record waiting behind a stop, a Record requested but not
// started, a running take or encoder retry, then the player. The first that applies uses up the
// command, so one Stop never both cancels a waiting Record and rewinds the player.
bool RemoteCommandActions::stop(const Line& line)
{
    AppState& app = m_managers.appState();
    // The last command wins: a record waiting behind an earlier stop (or
    // about to start on the heels of the take that stop ended) is called
    // off; that stop still ends the take.
    if (std::exchange(m_recordAfterStop, false)) {
        line(kInfo, QStringLiteral("Stop cancelled the Record that waited for the stop before it"));
        return true;
    }
    // The recording test comes first because cancelRecordRequest changes state. While a take runs
    // it is not called, and the Stop goes on to the take itself.
    if (!app.isRecording() && app.cancelRecordRequest()) {
        line(kInfo, QStringLiteral("Stop cancelled a Record that was still waiting to start"));
        return true;
    }
    // An encoder retry counts like a running take, so a Stop that arrives between the fault and
    // the retry still reaches the stop rule although isRecording is false.
    if (app.isRecording() || encoderRetryPending()) {
        // A desk stop: the stop rule decides, and logs, whether it goes.
        const StopDecision decision = app.submitStopRequest(StopReason::desk(QStringLiteral("OSC / Companion")),
                                                            QStringLiteral("osc"), __FILE__, __LINE__);
        // Recording is asked again because the take may have ended inside submitStopRequest, or
        // there was only an encoder retry. In both cases there is no end of take left to wait for,
        // and a wait would just run to its time-out.
        if (decision == StopDecision::stop && app.isRecording())
            awaitStop();
        return true;
    }
    // With no take to stop, Stop in Playback means pause and return to the beginning, in that
    // order, so playback does not run on from zero.
    if (app.modeState() == AppMode::playback) {
        if (!player)
            return false;
        player->pause();
        player->seek(0, false);
        return true;
    }
    line(kInfo, QStringLiteral("Ignored desk stop: nothing recording, not in Playback (mode %1)")
                    .arg(modeName(app.modeState())));
    return true;
}

// Brings the application to live mode and closes the session setup before it raises the request,
// so whatever takes the request up finds both already done. The take is not started in this
// method, only asked for.
void RemoteCommandActions::startRecord()
{
    AppState& app = m_managers.appState();
    app.switchMode(AppMode::live);
    app.setShowSessionSetup(false);
    app.raiseRequest(AppState::RaisedRequest::record, __FILE__, __LINE__);
}

// Opens a wait that ends in one of two ways: the take's end, which posts the remembered Record, or
// the timer, which drops it. Both go through endStopWait, so a later stop can open a new wait.
void RemoteCommandActions::awaitStop()
{
    // A second stop during the wait joins the first one. It adds no second watch and does not
    // extend the time, which still counts from the first stop.
    if (m_stopUnderWay)
        return;
    m_stopUnderWay = true;
    // The number tells this wait's timer from later ones. Say wait 1 opens at 0 s and its take
    // ends at 1 s, then wait 2 opens at 3 s: the timer of wait 1 fires at 5 s, sees 1 against 2
    // and leaves the new wait alone until its own timer at 8 s.
    const quint64 wait = ++m_stopWait;
    AppState& app = m_managers.appState();
    // Held weakly, so it expires together with this object. Both callbacks test it before they
    // touch a member, because the scheduler may still hold them after this object has gone.
    const std::weak_ptr<int> alive = m_alive;
    m_stopWatch = QObject::connect(&app, &AppState::isRecordingChanged, &app, [this, alive] {
        // The signal tells of changes in both directions, so a change to recording is passed over
        // and the watch stays connected.
        if (alive.expired() || m_managers.appState().isRecording())
            return;
        // The flag is only read here and stays set until the posted call uses it up. That gap is
        // what lets a Stop arriving in between clear it and keep the next take from starting.
        const bool record = m_recordAfterStop;
        endStopWait();
        if (!record)
            return;
        // On a later turn: the stop is still under way in this one. A stop
        // that comes in meanwhile clears the flag and the record stays off.
        m_managers.mainScheduler().post([this, alive] {
            // Reads and clears the flag in one step, so the Record is used once, and a Stop or a
            // direct Record that came first leaves nothing to do here.
            if (alive.expired() || !std::exchange(m_recordAfterStop, false))
                return;
            applog::info(QStringLiteral("osc"), QStringLiteral("Record after the stop: the next take starts"));
            startRecord();
        });
    });
    // A stop that never ends the take (refused further on, or not taken up)
    // leaves no record waiting to fire at some later, unexpected moment.
    m_managers.mainScheduler().schedule(std::chrono::seconds(stopWaitSeconds), [this, alive, wait] {
        // Three cases end here without effect: this object is gone, the wait has already ended, or
        // the wait now open is a newer one.
        if (alive.expired() || !m_stopUnderWay || wait != m_stopWait)
            return;
        // Only a Record that was really waiting is reported. A stop that timed out with nothing
        // behind it closes its wait silently.
        if (std::exchange(m_recordAfterStop, false))
            applog::warn(QStringLiteral("osc"),
                         QStringLiteral("Record dropped: the stop before it had not ended the take after %1 s")
                             .arg(stopWaitSeconds),
                         true);
        endStopWait();
    });
}

void RemoteCommandActions::endStopWait()
{
    // Leaves m_recordAfterStop as it is, since the two callers treat it differently: the take's
    // end still needs it for the posted start, while the time-out has already cleared it.
    m_stopUnderWay = false;
    QObject::disconnect(m_stopWatch);
}

void RemoteCommandActions::setSessionType(const QString& text, const Line& line)
{
    // Spaces around the text are ignored for the lookup, but the warning shows the text as it was
    // sent. An unknown type leaves the current one in place.
    const auto type = sessionTypeFromNumberOrName(text.trimmed());
    if (!type) {
        line(kWarn, QStringLiteral("Session type '%1' not recognised; no change").arg(text));
        return;
    }
    m_managers.appState().setSessionType(*type);
    line(kInfo, QStringLiteral("Session type set to ") + displayName(*type));
}

double RemoteCommandActions::takeTimeAt(std::optional<std::chrono::nanoseconds> arrivedAt) const
{
    const AppState& app = m_managers.appState();
    return arrivedAt ? app.recordingTimestamp.at(*arrivedAt) : app.recordingTimestamp.seconds();
}

void RemoteCommandActions::recordNote(const OSCControlCommand& command, const Line& line,
                                      std::optional<std::chrono::nanoseconds> arrivedAt)
{
    // The department is looked up in lower case. A missing or unknown one falls back to general,
    // so a mistyped department never costs the note itself.
    const auto department = command.optionalText ? noteCategoryFromRawValue(command.optionalText->toLower())
                                                 : std::nullopt;
    const NoteCategory category = department.value_or(NoteCategory::general);
    AppState& app = m_managers.appState();
    CueManager& cues = m_managers.cueManager();
    const QString author = QStringLiteral("grandMA3");
    if (app.isRecording()) {
        // Into the live take (the stash while one is held), against the
        // standing lighting cue at the take's time of its datagram's arrival.
        const QString timecode = app.timecodeClock().currentLTC();
        cues.addRemoteNote(command.text, timecode, timecode, category, {}, takeTimeAt(arrivedAt), m_now(), author,
                           std::nullopt, true, true);
        return;
    }
    // Holds a value only when a player exists, so testing it below also covers the use of the
    // player without a second null check.
    const std::optional<QUrl> loaded = player ? player->loadedURL() : std::nullopt;
    if (app.modeState() == AppMode::playback && loaded) {
        // The position is read once, so the note's time, its timecode string and the logged
        // seconds all describe the same moment even if playback is running.
        const double t = player->currentTime();
        cues.addRemoteNote(command.text, player->timecodeString(t), QString(), category, {}, t, m_now(), author,
                           std::nullopt, false, true);
        // A note on an opened recording is saved at once. If saving fails, the note is still
        // reported as added, with the failure appended to the line.
        const bool saved = cues.saveMetadata(loaded->isLocalFile() ? loaded->toLocalFile() : loaded->toString());
        line(kInfo, QStringLiteral("Note added to the open recording at %1 s").arg(QString::number(t, 'f', 1))
                        + (saved ? QString() : QStringLiteral(" (could not be saved with the recording)")));
        return;
    }
    line(kInfo, QStringLiteral("Note ignored: nothing is recording and no recording is open in Playback"));
}

void RemoteCommandActions::dropFlag(const OSCControlCommand& command, std::optional<std::chrono::nanoseconds> arrivedAt)
{
    AppState& app = m_managers.appState();
    // Unlike a note, a flag has no place in Playback: without a live take it is dropped, and no
    // line is logged.
    if (!app.isRecording())
        return;
    CueManager& cues = m_managers.cueManager();
    cues.addMarker(command.optionalText.value_or(QString()), NoteCategory::general,
                   app.timecodeClock().currentLTC(), MarkerKind::marker, std::nullopt, takeTimeAt(arrivedAt),
                   std::nullopt, std::nullopt, cues.timecodeSections, std::nullopt, true);
}

// ---- Playback and navigation ----

bool RemoteCommandActions::playbackCommand(const OSCControlCommand& command, const Line& line)
{
    AppState& app = m_managers.appState();
    switch (command.kind) {
    case C::latestRecording: {
        switchToPlayback();
        // The text is made now because the answer may come after the command, held only by
        // reference, has gone. The callback takes copies of this text, of the line function and of
        // the play flag.
        const QString ignored =
            QStringLiteral("Ignored %1: playing, or no recordings in the Library").arg(command.description());
        // The mode has already changed by now, so a command ignored because something plays still
        // leaves the application in Playback.
        if (player && player->isPlaying()) {
            line(kInfo, ignored);
            return true;
        }
        // The Library's extra files are listed off the main thread; the answer
        // is taken as long as nothing started playing meanwhile.
        m_managers.projectManager().latestLibraryURL(
            [this, alive = std::weak_ptr<int>(m_alive), line, ignored, playAfter = command.flag](const std::optional<QUrl>& latest) {
                if (alive.expired())
                    return;
                if (!latest || (player && player->isPlaying())) {
                    line(kInfo, ignored);
                    return;
                }
                AppState& state = m_managers.appState();
                // The play wish is stored before the URL, so anything that reacts to the URL
                // request already finds it set.
                state.requestPlayAfterOpen = playAfter;
                state.setRequestPlaybackFileURL(*latest);
            });
        return true;
    }
    case C::play:
        switchToPlayback();
        return play();
    case C::nextRecording:
    case C::previousRecording:
        stepRecording(command, line);
        return true;
    case C::zoomIn:
    case C::zoomOut:
    case C::zoomFit:
        // Outside Playback a zoom is ignored without a line and still counts as carried out.
        if (app.modeState() == AppMode::playback)
            AppNotifications::shared().postTimelineZoom(command.kind == C::zoomIn    ? QStringLiteral("in")
                                                        : command.kind == C::zoomOut ? QStringLiteral("out")
                                                                                     : QStringLiteral("fit"));
        return true;
    default:
        break;
    }

    // The rest move the player.
    switchToPlayback();
    // The switch to Playback has already happened, so without a player the mode changes even
    // though the command answers false.
    if (!player)
        return false;
    CueManager& cues = m_managers.cueManager();
    switch (command.kind) {
    case C::forward:
        // As with the time-shift buffer, only the size of the number counts and the command kind
        // gives the direction: forward with -5 still skips 5 seconds ahead.
        player->skip(std::abs(command.seconds));
        break;
    case C::back:
        player->skip(-std::abs(command.seconds));
        break;
    case C::pause:
        player->pause();
        break;
    case C::nextCue:
        player->jumpToNextCue(cues.cues());
        break;
    case C::previousCue:
        player->jumpToPreviousCue(cues.cues());
        break;
    case C::nextTimecodeSegment:
        player->jumpToNextTimecodeSegment();
        break;
    case C::previousTimecodeSegment:
        player->jumpToPreviousTimecodeSegment();
        break;
    case C::nextNote:
        player->jumpToNextNote(cues.notes());
        break;
    case C::previousNote:
        player->jumpToPreviousNote(cues.notes());
        break;
    case C::nextFrame:
        player->stepFrames(1);
        break;
    case C::previousFrame:
        player->stepFrames(-1);
        break;
    case C::setLoopIn:
        player->setLoopIn(player->currentTime());
        break;
    case C::setLoopOut:
        player->setLoopOut(player->currentTime());
        break;
    case C::goLoopIn:
    case C::goLoopOut: {
        // The source is checked before the jump, and a loop point that was never set causes no
        // seek. In both cases the command still answers true.
        if (!player->checkSourceAvailable())
            break;
        const auto point = command.kind == C::goLoopIn ? player->loopIn() : player->loopOut();
        if (point)
            player->seek(*point, true);
        break;
    }
    case C::toggleLoop:
        player->toggleLoop();
        break;
    case C::stopLoop:
        player->stopLooping();
        break;
    case C::enableLoop:
        player->setLooping(true);
        break;
    case C::disableLoop:
        player->setLooping(false);
        break;
    case C::clearLoop:
        player->clearLoop();
        break;
    default:
        return false;
    }
    return true;
}

bool RemoteCommandActions::play()
{
    // No player and a player without a file count as the same here, so the latest recording can be
    // requested for either when the setting is on.
    const bool nothingLoaded = !player || !player->loadedURL();
    if (nothingLoaded && m_managers.defaults().boolFor(PlaybackSettingsKeys::playbackPlayLatestOnPlay)) {
        // The newest file of the Library opens and plays; with none, the
        // player plays what it has (once the Library's files are listed).
        m_managers.projectManager().latestLibraryURL([this, alive = std::weak_ptr<int>(m_alive)](const std::optional<QUrl>& latest) {
            if (alive.expired())
                return;
            // Looked at again because a file may have been loaded while the Library was being
            // listed. That file is then played and not replaced by the latest one.
            if (latest && (!player || !player->loadedURL())) {
                AppState& app = m_managers.appState();
                app.requestPlayAfterOpen = true;
                app.setRequestPlaybackFileURL(*latest);
            } else if (player) {
                player->play();
            }
        });
        // True only says that the listing was asked for. What opens or plays is settled later in
        // the callback.
        return true;
    }
    if (!player)
        return false;
    player->play();
    return true;
}

void RemoteCommandActions::stepRecording(const OSCControlCommand& command, const Line& line)
{
    AppState& app = m_managers.appState();
    // Stepping needs Playback mode, a player that is not running and no file request still open.
    // The last condition keeps quick repeated steps from overwriting a request that has not been
    // taken up yet.
    if (app.modeState() != AppMode::playback || (player && player->isPlaying()) || app.requestPlaybackFileURL()) {
        line(kInfo, QStringLiteral("Ignored %1: recordings step from Playback while stopped")
                        .arg(command.description()));
        return;
    }
    // A file still being opened is the one to step from.
    std::optional<QUrl> current = app.playbackLoadingURL();
    // With A loaded and B still opening, Next steps from B and not from A again. If neither
    // exists, the search gets no starting file.
    if (!current && player)
        current = player->loadedURL();
    const int direction = command.kind == C::nextRecording ? 1 : -1;
    m_managers.projectManager().neighbourLibraryURL(
        direction, current, [this, alive = std::weak_ptr<int>(m_alive)](const std::optional<QUrl>& url) {
            // Taken unless playback started or another file was asked for meanwhile.
            if (alive.expired() || !url)
                return;
            AppState& state = m_managers.appState();
            // The same three conditions as at the start, tested on the state at the time of the
            // answer. When they no longer hold the step is dropped without a line.
            if (state.modeState() != AppMode::playback || (player && player->isPlaying()) || state.requestPlaybackFileURL())
                return;
            state.setRequestPlaybackFileURL(*url);
        });
}

// ---- Stage displays, overlays, outputs and show state ----

bool RemoteCommandActions::displayCommand(const OSCControlCommand& command, const Line& line)
{
    AppState& app = m_managers.appState();
    switch (command.kind) {
    case C::setLiveMessage:
        return setLiveMessage(command);
    case C::setLiveMessagePreset:
        if (!stageDisplay)
            return false;
        stageDisplay->applyOperatorMessagePreset(command.text);
        return true;
    case C::toggleLiveMessagePreset:
        if (!stageDisplay)
            return false;
        stageDisplay->toggleOperatorMessagePreset(command.text);
        return true;
    case C::clearLiveMessage:
        if (!stageDisplay)
            return false;
        stageDisplay->clearOperatorMessage();
        return true;
    case C::setLiveOutputMasked:
        if (!stageDisplay)
            return false;
        stageDisplay->setOutputMasked(command.flag);
        return true;
    case C::toggleLiveOutputMask:
        if (!stageDisplay)
            return false;
        stageDisplay->setOutputMasked(!stageDisplay->outputMasked());
        return true;

    case C::setWidgetVisible:
        app.setOverlayWidgetVisibleByKey(command.text, command.flag);
        return true;
    case C::toggleWidgetVisible:
        app.toggleOverlayWidgetByKey(command.text);
        return true;
    case C::setWidgetColor: {
        std::optional<QString> colour = command.optionalText;
        // A reset word is turned into no colour at all, so "clear" and a command without a colour
        // reach AppState in the same form.
        if (colour && remoteActionsIsResetColour(*colour))
            colour.reset();
        app.setOverlayWidgetColorByKey(command.text, colour);
        return true;
    }

    case C::setNDISource: {
        NDISendManager& sender = m_managers.ndiSendManager();
        sender.setSource(command.ndiSource);
        // Saved straight after it is set, so the stored source follows the one the sender was just
        // given.
        sender.saveSource();
        return true;
    }
    case C::setMonitorOnly:
        // A command with a switch value sets that value, and one without it flips the present
        // state: with monitor-only on, "on" leaves it on and a bare command turns it off. Outputs
        // armed and the timecode trigger follow the same rule.
        app.setMonitorOnly(command.switchValue.value_or(!app.monitorOnly()));
        return true;
    case C::setOutputsArmed:
        app.setOutputsArmed(command.switchValue.value_or(!app.outputsArmed()));
        return true;
    case C::setTimecodeTrigger: {
        TimecodeRecordTrigger& trigger = m_managers.timecodeRecordTrigger();
        trigger.setEnabled(command.switchValue.value_or(!trigger.enabled()));
        // The state is read back from the trigger, so the line reports what is in force and not
        // what was asked for.
        line(kInfo, QStringLiteral("Record When Timecode Runs ")
                        + (trigger.enabled() ? QStringLiteral("on") : QStringLiteral("off")));
        return true;
    }
    case C::setArtNetStream: {
        NetworkTimecodeManager& network = m_managers.networkTimecode();
        // A command without a stream passes -1, and a negative value read back is reported as
        // "any".
        network.setArtnetStreamID(command.stream.value_or(-1));
        // The value read back: a stream outside the universe range means any.
        const int stream = network.artnetStreamID();
        line(kInfo, QStringLiteral("Art-Net timecode stream set to ")
                        + (stream < 0 ? QStringLiteral("any") : QString::number(stream)));
        return true;
    }
    case C::setTimeWarpLayout: {
        const TimeWarpLayout layout = command.layout.value_or(remoteActionsNextLayout(app.timeWarpLayout()));
        app.setTimeWarpLayout(layout);
        line(kInfo, QStringLiteral("TimeWarp layout set to ") + rawValue(layout));
        return true;
    }
    case C::setMainList:
        setMainList(command.optionalText, line);
        return true;

    case C::setShowPhaseAct:
        // The act is stamped with the time the command is carried out, taken from the replaceable
        // clock, as are the interval and finished phases below.
        app.setOscManualShowPhase(ShowPhase::act(remoteActionsPhaseNumber(command.number), m_now()));
        return true;
    case C::setShowPhaseInterval:
        app.setOscManualShowPhase(
            ShowPhase::interval(remoteActionsPhaseNumber(command.number), m_now(), command.duration));
        return true;
    case C::setShowPhasePreshow:
        app.setOscManualShowPhase(ShowPhase::preshow());
        return true;
    case C::setShowPhaseFinished:
        app.setOscManualShowPhase(ShowPhase::finished(0, m_now()));
        return true;
    case C::setShowPhaseReset:
        // No value removes the manual phase, which differs from setting the preshow phase by hand.
        app.setOscManualShowPhase(std::nullopt);
        return true;
    // 0:00 to 23:59 is accepted. 24:00 or 19:60 changes nothing, logs no line here and still
    // answers true.
    case C::setShowStart:
        // Checked before narrowing: a huge number must not wrap into range.
        if (command.number >= 0 && command.number <= 23 && command.minute >= 0 && command.minute <= 59)
            m_managers.projectManager().setNextCurtainOverride(static_cast<int>(command.number),
                                                               static_cast<int>(command.minute));
        return true;
    case C::nextShow:
        m_managers.projectManager().advanceToNextShowTime();
        return true;
    default:
        return false;
    }
}

bool RemoteCommandActions::setLiveMessage(const OSCControlCommand& command)
{
    if (!stageDisplay)
        return false;
    const QString text = command.text.trimmed();
    // A message of nothing but spaces clears the display, just as the clear command does.
    if (text.isEmpty()) {
        stageDisplay->clearOperatorMessage();
        return true;
    }
    // Static, so the pattern is built once. "#FF8800" passes, while "#F80" or "red" does not, and
    // the message is then shown without a colour of its own.
    static const QRegularExpression hexColour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    std::optional<QString> colour;
    if (command.optionalText && hexColour.match(*command.optionalText).hasMatch())
        colour = command.optionalText;
    std::optional<QDateTime> expiry;
    // A missing, zero or negative duration gives a message without expiry. 2.5 s becomes 2500 ms,
    // and the cap of 1e9 s holds the product to 1e12 ms, well within a 64-bit integer, so an
    // enormous or infinite duration cannot overflow the rounding.
    if (command.duration && *command.duration > 0)
        expiry = m_now().addMSecs(static_cast<qint64>(std::llround(std::min(*command.duration, 1e9) * 1000.0)));
    stageDisplay->showOperatorMessage(text, colour, expiry);
    return true;
}

void RemoteCommandActions::setMainList(const std::optional<QString>& key, const Line& line)
{
    ProjectManager& project = m_managers.projectManager();
    if (!key) {
        project.setMainLXTrackKey(std::nullopt);
        line(kInfo, QStringLiteral("Main show list set to automatic"));
        return;
    }
    // The text is matched against the lists seen so far, and the project changes only on a single
    // match. It then stores the matched key and not the text that was sent.
    const MainListMatch match = resolveMainListKey(*key, project.lxTracksSeen());
    switch (match.kind) {
    case MainListMatch::Kind::found:
        project.setMainLXTrackKey(match.key);
        line(kInfo, QStringLiteral("Main show list set to ") + match.key);
        return;
    case MainListMatch::Kind::ambiguous:
        // Several matches change nothing. The line names them all and offers the first as an
        // example of a key to send.
        line(kWarn, QStringLiteral("Main list '%1' fits several lists (%2); send the key, e.g. '%3'")
                        .arg(*key, match.keys.join(QStringLiteral(", ")), match.keys.value(0)));
        return;
    case MainListMatch::Kind::notFound:
        line(kWarn, QStringLiteral("Main list '%1' not recognised; no change").arg(*key));
        return;
    }
}

}  // namespace corvallet
