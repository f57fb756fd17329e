// The application's side of encoder faults, through the real application
// state and cue manager: the launch self-test's warning, the restart state as
// banner and stop guard, the restart hook raising the record request (or
// cancelling outside live mode), and REC cleared when the recorder stops.

#include "app/wiring/AppWiringRecorderFaults.h"

#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/CueManager.h"
#include "foundation/Subscriptions.h"
#include "recorder/RecordingManager.h"
#include "WiredApp.h"
#include "support/GreyPictures.h"
#include "support/LogCapture.h"
#include "support/OpenGate.h"
#include "recorder/TakeCrashGuard.h"
#include "platform/media/MovieWriter.h"

#include <QScopeGuard>

#include <QThreadPool>

#include <gtest/gtest.h>

namespace AppRecorderFaultsTest_cpp {

using namespace corvallet;

namespace {

using Outcome = EncoderHealthCheck::Outcome;

// Runs the fault wiring against a real WiredApp with a separate recorder whose restart delay and
// self-test the test controls. Construction connects nothing: a test sets launchOutcome or its own
// self-test, then calls wire(), and from there faults raised on the recorder show in the
// application state, the cue manager and the logs. A restart's delay passes when a test advances
// the manual scheduler, while self-test results come from a pool thread and have to be waited for.
class AppRecorderFaultsTest : public ::testing::Test {
protected:
    AppRecorderFaultsTest()
    {
        CrashRecoveryManager::Environment environment;
        environment.folder = app.folder + QStringLiteral("/guard");
        environment.log = &app.log;
        crashGuard = std::make_unique<CrashRecoveryManager>(environment);
        recorder.encoderRecovery().setScheduler(scheduler);
        // The outcome is read when the self-test runs, not here, so a test can still change
        // launchOutcome up to its call of wire().
        recorder.encoderRecovery().setSelfTest([this](QSize) { return launchOutcome; });
    }
    ~AppRecorderFaultsTest() override
    {
        // Done in the body, before any member is destroyed, so the wiring's subscriptions end
        // while the recorder and the crash guard still exist.
        subscriptions.clear();
        // The launch self-test reads this fixture on a pool thread.
        QThreadPool::globalInstance()->waitForDone();
    }

    void wire()
    {
        wireRecorderFaults(state(), recorder, &app.managers->cueManager(), *crashGuard, subscriptions, &context);
    }
    AppState& state() { return app.managers->appState(); }
    // Plans a fault and schedules the restart with the planned delay, which then waits for
    // scheduler.advance. A failed ASSERT_TRUE returns from this helper alone, so the calling test
    // would run on.
    void encoderFault()
    {
        const auto plan = recorder.encoderRecovery().planEncoderFault(2);
        ASSERT_TRUE(plan.restart);
        recorder.encoderRecovery().scheduleEncoderRestart(plan.delay);
    }

    // Declaration order matters: recorderDefaults builds its path from app.folder and recorder is
    // built on recorderDefaults, so app has to stay first.
    test::WiredApp app;
    UserDefaults recorderDefaults{app.folder + QStringLiteral("/recorder.json")};
    RecordingManager recorder{recorderDefaults, SystemClock::shared()};
    ManualScheduler scheduler;
    std::unique_ptr<CrashRecoveryManager> crashGuard;
    Outcome launchOutcome = Outcome::ok(5);
    Subscriptions subscriptions;
    QObject context;
    test::LogCapture encoderLog{QStringLiteral("encoder")};
    test::LogCapture recordingLog{QStringLiteral("recording")};
    test::LogCapture recoveryLog{QStringLiteral("recovery")};
};

TEST_F(AppRecorderFaultsTest, ALaunchSelfTestFailureWarnsBeforeAnyTake)
{
    launchOutcome = Outcome::failed(-12911, "create");
    wire();
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.recordingError().isEmpty(); }));
    EXPECT_EQ(recorder.recordingError(),
              "This computer's video encoder is not responding (code -12911). Quit and relaunch Corvallet before "
              "recording; a take started now would fail within seconds.");
    EXPECT_TRUE(encoderLog.waitForLine("ERROR Self-test FAILED at create (code -12911). The video encoder will not "
                                       "record until Corvallet is relaunched."));
}

TEST_F(AppRecorderFaultsTest, ARestartShowsItsBannerGuardsStopsAndRaisesTheRecordRequest)
{
    wire();
    ASSERT_EQ(state().modeState(), AppMode::live);
    // REC is set by hand and no take is started, so the clearing checked below comes from the
    // restart and not from a recorder that stopped.
    state().setRecording(true);
    encoderFault();
    EXPECT_EQ(state().encoderRestart(), EncoderRestartState::restarting());
    ASSERT_TRUE(state().topBanner());
    EXPECT_EQ(state().topBanner()->message, QString("Encoder fault: restarting the recording"));
    EXPECT_EQ(state().submitStopRequest(StopReason::heldOrConfirmed(), "toolbar", __FILE__, __LINE__),
              StopDecision::refuse);

    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return state().restartRecordRequested; }));
    EXPECT_FALSE(state().isRecording());
    EXPECT_TRUE(state().requestRecord() || state().requestRaiser().isRecordPending());
    EXPECT_EQ(app.managers->cueManager().pendingStartEvent,
              std::make_optional(std::make_pair(QString("Recording restarted by the watchdog"),
                                                QString("Encoder fault. A new recording was started automatically."))));
}

TEST_F(AppRecorderFaultsTest, OutsideLiveModeTheHookCancelsTheRestart)
{
    wire();
    state().switchMode(AppMode::playback);
    encoderFault();
    scheduler.advance(std::chrono::seconds(1));
    // Reaching idle shows that the hook has run. Checked sooner, the retry would still be pending
    // and the unset record request would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return state().encoderRestart() == EncoderRestartState::idle(); }));
    EXPECT_FALSE(recorder.encoderRecovery().encoderRetryPending());
    EXPECT_FALSE(state().restartRecordRequested);
    EXPECT_TRUE(recordingLog.waitForLine("INFO Encoder restart cancelled."));
}

TEST_F(AppRecorderFaultsTest, ARecorderThatStopsOnItsOwnClearsREC)
{
    wire();
    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QStringLiteral("/Show_1.mp4");
    recorder.start(take);
    state().setRecording(true);
    bool stopped = false;
    // Stopping the recorder directly bypasses submitStopRequest, so to the application state this
    // is a recorder that stopped on its own.
    recorder.stop([&](std::optional<QString>) { stopped = true; });
    ASSERT_TRUE(test::waitUntil([&] { return stopped && !state().isRecording(); }));
    EXPECT_TRUE(recordingLog.waitForLine("ERROR Recorder stopped on its own; clearing REC."));

    // With a restart pending the crash guard stays armed.
    recorder.start(take);
    state().setRecording(true);
    // The fault comes before the stop and the scheduler is not advanced, so the restart is still
    // pending when the recorder stops; that selects the INFO line instead of the ERROR above.
    encoderFault();
    // Left true from the first stop, it would let the wait below pass without this stop's
    // callback.
    stopped = false;
    recorder.stop([&](std::optional<QString>) { stopped = true; });
    ASSERT_TRUE(test::waitUntil([&] { return stopped && !state().isRecording(); }));
    EXPECT_TRUE(recordingLog.waitForLine("INFO Recorder stopped for an encoder restart; clearing REC."));
    EXPECT_TRUE(recoveryLog.waitForLine("INFO Crash guard kept armed: encoder restart pending."));
}

// A take its fault ends while its folder takes no writes is still being
// finished once the recorder reads not recording: the crash guard stays
// armed, with no take recording, until its finish is done, and goes then.
TEST_F(AppRecorderFaultsTest, ATakeEndedByItsFaultKeepsTheCrashGuardUntilItIsFinished)
{
    ManualClock clock;
    // A separate recorder on a manual clock, so that ten minutes without a picture pass at once.
    RecordingManager own{recorderDefaults, clock};
    own.encoderRecovery().setScheduler(scheduler);
    own.encoderRecovery().setSelfTest([](QSize) { return Outcome::ok(5); });
    int stamped = 0;
    QObject::connect(&own, &RecordingManager::timestampAccepted, [&](double) { ++stamped; });
    wireRecorderFaults(state(), own, &app.managers->cueManager(), *crashGuard, subscriptions, &context);
    const auto folder = std::make_shared<test::OpenGate>();
    // Opens the gate on any way out, failed assertions included. Declared after own, it runs
    // before own is destroyed, so no writer is left blocked at the gate.
    const auto answers = qScopeGuard([folder] { folder->release(); });
    own.setWriterFaultInjector([folder](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        // Writes are held, not failed: the injector blocks at the write point and then returns no
        // error, as it does for the other points.
        if (point == MovieWriter::FaultPoint::write)
            folder->waitOpen();
        return std::nullopt;
    });
    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QStringLiteral("/Show_1.mp4");
    own.start(take);
    state().setRecording(true);
    ASSERT_TRUE(TakeCrashGuard::takeStarted(*crashGuard, std::nullopt, false, take.outputPath));
    for (int i = 0; i < 10; ++i) {
        own.appendVideo(test::greyPicture(i));
        // Picture i is accepted once stamped reaches i + 1; the clock moves 40 ms only after that,
        // so the ten pictures take 400 ms of clock time.
        ASSERT_TRUE(test::waitUntil([&] { return stamped > i; }));
        clock.advance(std::chrono::milliseconds(40));
    }
    // The source is lost for good.
    clock.advance(std::chrono::seconds(601));
    // No stop is called: the recorder ends the take itself after 601 s without a picture, and REC
    // has to follow.
    ASSERT_TRUE(test::waitUntil([&] { return !own.isRecording() && !state().isRecording(); },
                                std::chrono::seconds(60)));
    test::processEvents();
    ASSERT_TRUE(own.isFinalizing()) << "the folder still holds the take's finish";
    EXPECT_TRUE(crashGuard->isArmed());
    EXPECT_FALSE(crashGuard->isTakeRecording());

    folder->release();
    ASSERT_TRUE(test::waitUntil([&] { return !own.isFinalizing(); }, std::chrono::seconds(120)));
    test::processEvents();
    EXPECT_FALSE(crashGuard->isArmed());
}

}  // namespace

namespace {

// The self-test runs once at wiring, none on leaving live mode, and again on
// every return to it, each of the smallest picture; a pass is logged.
TEST_F(AppRecorderFaultsTest, TheSelfTestRunsAtWiringAndOnEachReturnToLiveMode)
{
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto fullSize = std::make_shared<std::atomic<int>>(0);
    recorder.encoderRecovery().setSelfTest([runs, fullSize](QSize picture) {
        runs->fetch_add(1);
        if (picture != EncoderHealthCheck::smallestPicture())
            fullSize->fetch_add(1);
        return Outcome::ok(7);
    });
    wire();
    ASSERT_TRUE(test::waitUntil([&] { return runs->load() == 1; }));
    EXPECT_TRUE(encoderLog.waitForLine("INFO Self-test ok in 7 ms"));
    state().switchMode(AppMode::playback);
    // The first round of events lets the mode change start a self-test if it were going to, the
    // pool wait lets it run, and the second round delivers its result, so a count still at 1 means
    // none ran.
    test::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    test::processEvents();
    EXPECT_EQ(runs->load(), 1);
    state().switchMode(AppMode::live);
    EXPECT_TRUE(test::waitUntil([&] { return runs->load() == 2; }));
    EXPECT_EQ(fullSize->load(), 0);
}

}  // namespace

}  // namespace AppRecorderFaultsTest_cpp
