/*
 * Exercises how AppState carries requests, mode changes, banners and toasts over time. The fixture
 * builds the state with makeState, and advance moves its scheduler on by a number of seconds, so
 * delays such as 0.9, 4 or 15 s can be checked just before and just at their limit. A raised
 * request becomes a flag that a consumer lowers to take it up; the tests read flags, signals and
 * log lines to see which path was followed. m_viewsPresent says whether there are views to take
 * requests up, so tests that want the window closed clear it before makeState.
 */
#include "AppStateTestSupport.h"

#include "log/AppNotifications.h"
#include "support/RecordingFolderWork.h"
#include "appstate/ModeTransitionCoordinator.h"
#include "log/OutputAuditLog.h"
#include "log/AppLog.h"
#include "shared-client/TelemetrySink.h"

#include <QSignalSpy>

namespace AppStateRequestsTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

class AppStateRequestsTest : public AppStateFixture {};

}  // namespace

TEST_F(AppStateRequestsTest, RecordWithViewsIsSetAtOnceAndDroppedAt4sWhenNotTakenUp)
{
    AppState& s = makeState();
    s.raiseRequest(AppState::RaisedRequest::record, "Toolbar.cpp", 12);
    EXPECT_TRUE(s.requestRecord());
    EXPECT_FALSE(s.requestRaiser().isRecordPending());
    advance(3.9);
    EXPECT_TRUE(s.requestRecord());
    advance(0.1);
    EXPECT_FALSE(s.requestRecord());
    EXPECT_EQ(logCount("WARN", "windows",
                       "Record request was not taken up within 4 s and was dropped, so it cannot fire later"),
              1);

    // Taken up in time: nothing is dropped or logged later.
    s.raiseRequest(AppState::RaisedRequest::stop, "Toolbar.cpp", 13);
    EXPECT_TRUE(s.requestStop());
    // Lowering the flag is how a consumer takes a request up. The next 5 s run past the 4 s limit,
    // so a drop step that failed to notice the lowered flag would show in the log count.
    s.setRequestStop(false);
    advance(5);
    EXPECT_EQ(logCount("WARN", "windows",
                       "Stop request was not taken up within 4 s and was dropped, so it cannot fire later"),
              0);
}

// Without views the request goes in two stages: the window is asked for at once while the raiser
// holds the request as pending, and the flag goes up 0.9 s later.
TEST_F(AppStateRequestsTest, RecordWithWindowClosedReopensItAndRaisesAfterAPause)
{
    m_viewsPresent = false;
    AppState& s = makeState();
    QSignalSpy ensure(&AppNotifications::shared(), &AppNotifications::ensureMainWindow);
    s.raiseRequest(AppState::RaisedRequest::record, "/src/Live/LiveView.cpp", 88);
    EXPECT_EQ(ensure.count(), 1);
    EXPECT_TRUE(s.requestRaiser().isRecordPending());
    EXPECT_FALSE(s.requestRecord());
    // The caller passed a full path, but the log line keeps only the file name and line number,
    // LiveView.cpp:88.
    EXPECT_EQ(logCount("WARN", "windows",
                       "Record requested while the main window is closed (no views to take it up): "
                       "reopening it first (LiveView.cpp:88)"),
              1);
    advance(0.89);
    EXPECT_FALSE(s.requestRecord());
    advance(0.01);
    EXPECT_TRUE(s.requestRecord());
    EXPECT_FALSE(s.requestRaiser().isRecordPending());
    // The 4 s run from the request and not from the moment the flag goes up: 0.89 + 0.01 + 3.1
    // makes 4.0 s, although the flag itself was up for only 3.1 s.
    advance(3.1);
    EXPECT_FALSE(s.requestRecord());
    EXPECT_FALSE(s.requestRaiser().isRecordPending());
}

// With the window closed but the live screen taking requests up, the record
// flag goes up at once and the window is asked for only after it.
TEST_F(AppStateRequestsTest, RecordWithWindowClosedAndATakerListeningIsRaisedFirstAndTheWindowShownAfter)
{
    m_viewsPresent = false;
    AppState& s = makeState();
    // A registered taker counts as someone who can act on the flag without a window, which is what
    // turns the order round.
    s.addRequestTaker();
    QStringList events;
    // Receiver for both connections below. It is declared after events and so destroyed first,
    // which cuts the connection to the shared notifications object before the list its lambda
    // writes to is gone.
    QObject context;
    // The signal reports the flag going down as well as up, so the handler notes only the changes
    // that leave it raised.
    QObject::connect(&s, &AppState::requestRecordChanged, &context, [&] {
        if (s.requestRecord())
            events << QStringLiteral("record raised");
    });
    QObject::connect(&AppNotifications::shared(), &AppNotifications::ensureMainWindow, &context,
                     [&] { events << QStringLiteral("window asked for"); });
    // Both events must be in the list as soon as this call returns, since no time is advanced
    // before the check.
    s.raiseRequest(AppState::RaisedRequest::record, "RemoteCommandActions.cpp", 187);
    EXPECT_EQ(events, (QStringList{QStringLiteral("record raised"), QStringLiteral("window asked for")}));
    EXPECT_FALSE(s.requestRaiser().isRecordPending());
    EXPECT_EQ(logCount("INFO", "windows",
                       "Record requested while the main window is closed: raised at once, the window shown after "
                       "(RemoteCommandActions.cpp:187)"),
              1);
    // Gone again: the old way, the window first.
    s.setRequestRecord(false);
    // Takers are added and removed in pairs. With the last one gone, the request waits out the 0.9
    // s pause again and the order of events is reversed.
    s.removeRequestTaker();
    events.clear();
    s.raiseRequest(AppState::RaisedRequest::record, "x.cpp", 2);
    EXPECT_EQ(events, QStringList{QStringLiteral("window asked for")});
    advance(0.9);
    EXPECT_EQ(events, (QStringList{QStringLiteral("window asked for"), QStringLiteral("record raised")}));
}

// Cancelling works on whichever stage the start has reached, and its return value tells whether
// there was something to cancel.
TEST_F(AppStateRequestsTest, WithdrawnRecordRequestNeverFires)
{
    m_viewsPresent = false;
    AppState& s = makeState();
    s.raiseRequest(AppState::RaisedRequest::record, "x.cpp", 1);
    advance(0.5);
    EXPECT_TRUE(s.cancelRecordRequest());
    // This brings the time to 1.0 s, past the 0.9 s at which the held request would have gone up.
    // The second cancel then returns false because nothing is left to withdraw.
    advance(0.5);
    EXPECT_FALSE(s.requestRecord());
    EXPECT_FALSE(s.cancelRecordRequest());

    // A take being prepared is cancelled through its flag.
    s.recordPreparing = true;
    // There is no request to withdraw at this point, so true comes from recordPreparing alone. The
    // cancel is passed on through recordStartCancelled.
    EXPECT_TRUE(s.cancelRecordRequest());
    EXPECT_TRUE(s.recordStartCancelled);
}

// While the encoder restarts, an ordinary stop is turned down with a toast and a log line, and the
// stop flag stays down. The guard outlasts the restart by 3 s, and an abandoned restart lifts it.
TEST_F(AppStateRequestsTest, EncoderRestartGuard)
{
    AppState& s = makeState();
    s.setEncoderRestart(EncoderRestartState::restarting());
    EXPECT_EQ(s.submitStopRequest(StopReason::heldOrConfirmed(), "toolbar", "Toolbar.cpp", 5), StopDecision::refuse);
    EXPECT_EQ(s.safetyToast(), QString("Restarting, one moment"));
    EXPECT_FALSE(s.requestStop());
    EXPECT_EQ(logCount("WARN", "recording",
                       "Stop refused: encoder restart guard (held or confirmed stop), source toolbar, Toolbar.cpp:5"),
              1);
    // The show end cue, the schedule and system protection pass the guard.
    for (const StopReason& reason : {StopReason::showEndCue(), StopReason::scheduledEnd(),
                                     StopReason::systemProtection()}) {
        // An accepted stop leaves the flag up, so it is lowered before each reason; otherwise the
        // check below could pass on the previous round's flag.
        s.setRequestStop(false);
        EXPECT_EQ(s.submitStopRequest(reason, "", "Cue.cpp", 9), StopDecision::stop);
        EXPECT_TRUE(s.requestStop());
    }
    s.setRequestStop(false);

    // The ready time has to come from the clock that advance moves, because the guard's last 3 s
    // are measured from it.
    const double readyAt = m_scheduler.clock().nowSeconds();
    s.setEncoderRestart(EncoderRestartState::ready("Show_2A", true, readyAt));
    EXPECT_FALSE(s.restartRecordRequested);
    // At 2.9 s after ready the same stop is still refused, and at 3.0 s it goes through.
    advance(2.9);
    EXPECT_EQ(s.submitStopRequest(StopReason::heldOrConfirmed(), "toolbar", "T.cpp", 1), StopDecision::refuse);
    advance(0.1);
    EXPECT_EQ(s.submitStopRequest(StopReason::heldOrConfirmed(), "toolbar", "T.cpp", 1), StopDecision::stop);
    // The stored text joins the reason's description, the source and the call site, so a later
    // reader can tell what ended the take.
    EXPECT_EQ(s.lastStopRequest, QString("held or confirmed stop, source toolbar, T.cpp:1"));

    s.setRequestStop(false);
    s.setEncoderRestart(EncoderRestartState::abandoned());
    // A remote stop passes here because the guard is off and a fresh state is in a tech rehearsal;
    // under a show session it would be refused.
    EXPECT_EQ(s.submitStopRequest(StopReason::remote("Companion app"), "", "C.cpp", 2), StopDecision::stop);
}

TEST_F(AppStateRequestsTest, DecisionsBySessionType)
{
    AppState& s = makeState();
    struct Case {
        SessionType session;
        StopReason reason;
        StopDecision decision;
    };
    // In a show session a remote stop is refused and a keyboard or menu stop must be confirmed,
    // while desk, held or confirmed, and silent timecode stops go through. The rehearsal rows show
    // the first two stopping directly.
    const Case cases[] = {
        {SessionType::show, StopReason::remote("Live Notes page"), StopDecision::refuse},
        {SessionType::show, StopReason::keyboardOrMenu(), StopDecision::confirm},
        {SessionType::show, StopReason::desk("DMX record trigger"), StopDecision::stop},
        {SessionType::show, StopReason::heldOrConfirmed(), StopDecision::stop},
        {SessionType::show, StopReason::timecodeSilent(), StopDecision::stop},
        {SessionType::techRehearsal, StopReason::remote("Live Notes page"), StopDecision::stop},
        {SessionType::techRehearsal, StopReason::keyboardOrMenu(), StopDecision::stop},
        {SessionType::dressRehearsal, StopReason::desk("OSC / Companion"), StopDecision::stop},
    };
    for (const Case& c : cases) {
        // Clears what the previous row may have left, so the flag checked below belongs to this
        // row.
        s.setRequestStop(false);
        s.setSessionType(c.session);
        EXPECT_EQ(s.submitStopRequest(c.reason, "menu Ctrl+R", "Menu.cpp", 3), c.decision) << c.reason.description().toStdString();
        // Confirm counts as not stopped yet: the flag goes up only for a stop decision, and the
        // caller has to come back with a confirmed stop.
        EXPECT_EQ(s.requestStop(), c.decision == StopDecision::stop);
    }
    EXPECT_GE(logCount("WARN", "recording", "Stop from Live Notes page refused: Show session lock"), 1);
    const auto& entries = OutputAuditLog::shared().entries();
    ASSERT_FALSE(entries.isEmpty());
    // A refused remote stop also leaves an audit entry, marked as not sent, so the block can be
    // traced outside the log.
    const bool found = std::any_of(entries.begin(), entries.end(), [](const OutputAuditLog::Entry& e) {
        return e.target == "Live Notes page stop recording" && e.detail == "blocked, show-recording lock" && !e.sent;
    });
    EXPECT_TRUE(found);
    // The request is logged together with its decision, even when that decision is only to ask for
    // confirmation.
    EXPECT_TRUE(logContains("INFO", "recording",
                            "Stop requested: keyboard or menu stop, source menu Ctrl+R, Menu.cpp:3, decision confirm"));
}

// Two signals announce a change beforehand. modeWillChange reports real transitions, while
// modeStateAboutToChange comes with each assignment, including one of the same value.
TEST_F(AppStateRequestsTest, ModeSwitching)
{
    AppState& s = makeState();
    QList<std::pair<AppMode, AppMode>> seen;  // (target, mode still held)
    // Reading modeState inside the handler records what listeners see at that moment. The pair
    // (playback, live) proves that the signal comes before the new mode is stored.
    QObject::connect(&s, &AppState::modeWillChange, [&](AppMode target) { seen.append({target, s.modeState()}); });
    QSignalSpy changed(&s, &AppState::modeStateChanged);
    QList<std::pair<AppMode, AppMode>> assigned;  // (new value, value still held)
    QObject::connect(&s, &AppState::modeStateAboutToChange,
                     [&](AppMode mode) { assigned.append({mode, s.modeState()}); });

    s.switchMode(AppMode::playback);
    EXPECT_EQ(s.modeState(), AppMode::playback);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first(), std::make_pair(AppMode::playback, AppMode::live));

    s.switchMode(AppMode::playback);  // re-published, not a transition
    EXPECT_EQ(seen.size(), 1);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(assigned, (QList<std::pair<AppMode, AppMode>>{{AppMode::playback, AppMode::live},
                                                            {AppMode::playback, AppMode::playback}}));

    // The recorder has to be in place before the refused switch below, since that log line is
    // expected to reach the telemetry sink through it.
    applog::setTelemetryRecorder([](const QString& kind, const QString& category, const QString& message) {
        CorvalletKit::TelemetrySink::shared().record(kind, category, message);
    });
    s.switchMode(AppMode::live);
    s.setRecording(true);
    // Leaving live while recording is refused: the mode stays as it was and the reason is
    // published in modeChangeRefused for the user to read.
    s.switchMode(AppMode::director);
    EXPECT_EQ(s.modeState(), AppMode::live);
    EXPECT_EQ(s.modeChangeRefused(),
              QString("Stop recording to open another take. Playback and Director are not available while recording."));
    EXPECT_EQ(logCount("WARN", "mode.transition", "Refused live \u2192 director while recording"), 1);
    const auto events = CorvalletKit::TelemetrySink::shared().pendingEvents();
    // The WARN log line arrives in the sink with the kind "warning", keeping its category and
    // text.
    const CorvalletKit::TelemetrySink::Event expected{"warning", "mode.transition",
                                                      "Refused live \u2192 director while recording", ""};
    EXPECT_TRUE(events.contains(expected));
    const int before = seen.size();
    // Asking for the mode already held is no transition, so it is allowed during a recording and
    // modeWillChange stays silent.
    s.switchMode(AppMode::live);
    EXPECT_EQ(seen.size(), before);
    EXPECT_EQ(s.modeState(), AppMode::live);
}

// Starting a take notes its start time and clears the amended URL of an earlier one. Arming
// follows 15 s later, and stopping undoes both.
TEST_F(AppStateRequestsTest, RecordingFlagAndTimeWarpArming)
{
    AppState& s = makeState();
    QSignalSpy recording(&s, &AppState::isRecordingChanged);
    s.amendedRecordingURL = QUrl::fromLocalFile("/tmp/x.mp4");
    s.setRecording(true);
    // Setting the flag to the value it has is ignored, so listeners get one signal for the two
    // calls.
    s.setRecording(true);
    EXPECT_EQ(recording.count(), 1);
    EXPECT_TRUE(s.recordingStartedAt());
    EXPECT_FALSE(s.amendedRecordingURL);
    EXPECT_FALSE(s.timeWarpArmed());
    advance(14.9);
    EXPECT_FALSE(s.timeWarpArmed());
    advance(0.1);
    EXPECT_TRUE(s.timeWarpArmed());
    s.setRecording(false);
    EXPECT_FALSE(s.timeWarpArmed());
    EXPECT_FALSE(s.recordingStartedAt());

    // A take stopped before 15 s is never armed, nor is one with TimeWarp off.
    s.setRecording(true);
    advance(5);
    s.setRecording(false);
    // The stopped take's arming step would fall due 10 s into this wait. It must find that its
    // take has ended and arm nothing.
    advance(20);
    EXPECT_FALSE(s.timeWarpArmed());
    s.setTimeWarpEnabled(false);
    s.setRecording(true);
    advance(20);
    EXPECT_FALSE(s.timeWarpArmed());
}

TEST_F(AppStateRequestsTest, RecordingWithoutItsFolderWarnsButStarts)
{
    AppState& s = makeState();
    const QString missing = QDir(dir()).filePath("gone");
    s.setRecordingFolder(QUrl::fromLocalFile(missing));
    // Folder work for this path has to finish before the folder is removed, or it could still be
    // running when the missing folder is checked. If the wait fails, the rest of the test would
    // prove nothing.
    ASSERT_TRUE(test::waitForRecordingFolderWork(defaults(), missing));
    QDir(missing).removeRecursively();
    s.setRecording(true);
    EXPECT_TRUE(s.isRecording());
    EXPECT_EQ(logCount("WARN", "appstate", "isRecording\u2192true requested but recordingFolder missing: " + missing), 1);
}

// Ordinary banners queue behind the one on show, but an encoder banner takes its place at once.
// "Low disk" is therefore replaced and lost, while "Second" keeps waiting.
TEST_F(AppStateRequestsTest, EncoderBannersReplaceAndRestore)
{
    AppState& s = makeState();
    s.showTopBanner("Low disk", true, 10);
    s.showTopBanner("Second", false, 5);
    s.setEncoderRestart(EncoderRestartState::restarting());
    ASSERT_TRUE(s.topBanner());
    EXPECT_EQ(s.topBanner()->message, QString("Encoder fault: restarting the recording"));
    EXPECT_TRUE(s.topBanner()->isWarning);
    EXPECT_FALSE(s.topBanner()->isFailure);
    EXPECT_EQ(s.waitingTopBanners.size(), 1);

    advance(10);  // the replaced banner's expiry clears nothing
    ASSERT_TRUE(s.topBanner());
    EXPECT_EQ(s.topBanner()->message, QString("Encoder fault: restarting the recording"));

    // Going idle takes the restarting banner down but does not bring up the next one. "Second" is
    // on show only after the further 50 s, 60 s after the encoder banner appeared.
    s.setEncoderRestart(EncoderRestartState::idle());
    EXPECT_FALSE(s.topBanner());
    advance(50);  // the encoder banner's own expiry moves the queue on
    ASSERT_TRUE(s.topBanner());
    EXPECT_EQ(s.topBanner()->message, QString("Second"));

    s.setEncoderRestart(EncoderRestartState::abandoned());
    EXPECT_TRUE(s.topBanner()->isFailure);
    EXPECT_EQ(s.topBanner()->message, QString("Recording did NOT restart: press Record"));
    // Idle removes a banner only if it carries the restarting text, so the failure notice stays
    // and the user still learns that nothing is being recorded.
    s.setEncoderRestart(EncoderRestartState::idle());
    EXPECT_TRUE(s.topBanner());  // not the restarting text: it stays
}

TEST_F(AppStateRequestsTest, SafetyToastClearsOnlyItsOwnText)
{
    AppState& s = makeState();
    // Each toast is up for as long as it takes to read (4 s for a short
    // one); the first one's time ending leaves the second alone.
    s.showSafetyToast("One");
    advance(2);
    s.showSafetyToast("Two");
    // Five seconds in, the first toast's 4 s are over, but the second runs from 2 s to 6 s and is
    // still up. One more second ends it.
    advance(3);
    EXPECT_EQ(s.safetyToast(), QString("Two"));
    advance(1);
    EXPECT_FALSE(s.safetyToast());
}

// Leaves a held record request and a toast behind, then replaces the state. Their steps would fall
// due at 0.9 s and 4 s and must touch neither the old state nor the new one.
TEST_F(AppStateRequestsTest, DelayedStepsDoNothingOnceTheStateIsGone)
{
    m_viewsPresent = false;
    {
        AppState& s = makeState();
        s.raiseRequest(AppState::RaisedRequest::record, "x.cpp", 1);
        s.showSafetyToast("bye");
    }
    // The reference taken in the block above is dead from here on, so later checks go through
    // state().
    relaunch();
    advance(10);  // the old state's steps find it gone
    EXPECT_FALSE(state().requestRecord());
    EXPECT_FALSE(state().safetyToast());
}

TEST_F(AppStateRequestsTest, CoordinatorSeesPrepareWhileTheOldModeHoldsThenSwap)
{
    AppState& s = makeState();
    ModeTransitionCoordinator coordinator;
    QStringList runs;
    // The handler writes down both the target and the mode still held, so the text "prepare
    // director in live" proves that preparing comes before the change.
    coordinator.prepareHandlers.append({"prep", [&](AppMode m) { runs.append("prepare " + modeName(m) + " in " + modeName(s.modeState())); }});
    coordinator.swapHandlers.append({"swap", [&](AppMode m) { runs.append("swap " + modeName(m)); }});
    coordinator.bind(s);
    s.switchMode(AppMode::director);
    s.switchMode(AppMode::director);
    s.setRecording(true);
    // Returning to live is allowed while recording; only leaving it is refused. The coordinator
    // therefore runs its swap handlers here too.
    s.switchMode(AppMode::live);
    ASSERT_GE(runs.size(), 2);
    EXPECT_EQ(runs.at(0), QString("prepare director in live"));
    EXPECT_EQ(runs.at(1), QString("swap director"));
    EXPECT_EQ(runs.filter("swap director").size(), 1);  // the repeat is not a transition
    EXPECT_TRUE(runs.contains("swap live"));
}


// A Record's start is under way from its request until the take records or
// the start ends without one, whichever way it ends: dropped untaken,
// withdrawn by a Stop, held for the show the launch reopens and dropped
// when that show does not open or stays unread, or taken up and recorded.
TEST_F(AppStateRequestsTest, ARecordsStartIsUnderWayUntilTheTakeRecordsOrTheStartEndsWithout)
{
    // Each case raises a record request, runs meanwhile, which must leave the start under way, and
    // then end, which must finish it. An empty meanwhile is skipped.
    struct Case {
        const char* name;
        bool windowClosed;
        bool reopening;
        std::function<void(AppState&)> meanwhile;
        std::function<void(AppState&)> end;
    };
    // Shared by the two cases that end in a real take. Lowering the request flag alone must not
    // end the start, or there would be a gap between taking it up and recording.
    const auto takeUpAndRecord = [&](AppState& s) {
        s.setRequestRecord(false);  // a view takes it up: the start goes on
        EXPECT_TRUE(s.recordStarting());
        s.setRecording(true);
    };
    const Case cases[] = {
        {"dropped untaken at 4 s", false, false, {}, [&](AppState&) { advance(4); }},
        {"withdrawn by a Stop", false, false, {}, [](AppState& s) { EXPECT_TRUE(s.cancelRecordRequest()); }},
        {"raised once the window came back, then recorded", true, false, [&](AppState& s) {
             advance(0.9);
             EXPECT_TRUE(s.requestRecord());
         }, takeUpAndRecord},
        {"held for a show that does not open", false, true, {}, [](AppState& s) { s.endShowReopening(false); }},
        {"held for a show still unread after the wait", false, true, {},
         [&](AppState&) { advance(AppState::kReopenWaitSeconds); }},
        {"held for the show, which opens, then recorded", false, true, [](AppState& s) {
             // A show that opens releases the held request at once, with no pause to wait out.
             s.endShowReopening(true);
             EXPECT_TRUE(s.requestRecord());
         }, takeUpAndRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_viewsPresent = !c.windowClosed;
        AppState& s = makeState();
        EXPECT_FALSE(s.recordStarting());
        // Reopening has to begin before the request is raised, because that is what makes the
        // request wait for the show.
        if (c.reopening)
            s.beginShowReopening();
        s.raiseRequest(AppState::RaisedRequest::record, "Toolbar.cpp", 12);
        EXPECT_TRUE(s.recordStarting());
        if (c.meanwhile)
            c.meanwhile(s);
        EXPECT_TRUE(s.recordStarting());
        c.end(s);
        EXPECT_FALSE(s.recordStarting());
        if (s.isRecording())
            s.setRecording(false);
        // Runs well past the 0.9 s and 4 s steps, so a late one that brought the start back to
        // life would be caught.
        advance(20);
        EXPECT_FALSE(s.recordStarting());
    }
}

}  // namespace AppStateRequestsTest_cpp
