/*
 * Drives SleepWakeCapture with a fake sleep source and a hand-moved scheduler, and checks which
 * steps it takes, in what order, and what it logs. The fixture's actions append names to one
 * shared list in place of real work, so an expectation on that list covers both order and
 * omissions. Sleep and wake signals go from the source to the capture object, which reads the
 * recording flags of the AppState to choose its steps. The delayed restart runs when a test
 * advances the scheduler.
 */
#include "app/live/SleepWakeCapture.h"

#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "recording/SystemSleepSignals.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace SleepWakeCaptureTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// The sleep source as the logind one behaves towards its handlers.
class FakeSleepSignals final : public SystemSleepSignals {
public:
    void start() override { started = true; }
    void sleep() { emit willSleep(); }
    void wake() { emit didWake(); }
    bool started = false;
};

class SleepWakeCaptureTest : public ::testing::Test {
protected:
    SleepWakeCaptureTest()
    {
        // The recorder is set for the whole process and this lambda holds the fixture's pointer,
        // so the destructor has to clear it before the next test runs.
        applog::setTelemetryRecorder([this](const QString& kind, const QString& category, const QString& message) {
            telemetry.append(kind + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        });
        SleepWakeCapture::Actions actions;
        // The closure keeps the bare pointer, which works because the names passed in are string
        // literals and live as long as the program.
        const auto note = [this](const char* what) { return [this, what] { calls.append(QString::fromLatin1(what)); }; };
        actions.disconnectRealtime = note("realtime.disconnect");
        actions.kickRealtime = note("realtime.kick");
        actions.stopMonitor = note("monitor.stop");
        actions.stopCapture = note("capture.stop");
        actions.refreshCameras = note("cameras.refresh");
        actions.startCapture = note("capture.start");
        capture = std::make_unique<SleepWakeCapture>(state, actions, scheduler);
        capture->registerSleepWakeObservers(source);
    }
    ~SleepWakeCaptureTest() override { applog::setTelemetryRecorder({}); }

    // Declaration order matters here: the folder path feeds the defaults, and the defaults feed
    // the state.
    QString dir = test::makeTempDir(QStringLiteral("sleep-wake"));
    UserDefaults defaults{dir + QStringLiteral("/defaults.json")};
    AppState state{defaults, mainThreadScheduler()};
    ManualScheduler scheduler;
    FakeSleepSignals source;
    test::LogCapture log{QStringLiteral("lifecycle")};
    QStringList calls;
    QStringList telemetry;
    // Declared last, so it is destroyed before the state, scheduler and source it was set up with.
    std::unique_ptr<SleepWakeCapture> capture;
};

TEST_F(SleepWakeCaptureTest, IdleSleepStopsCaptureAndWakeRestartsItTwoSecondsLater)
{
    source.sleep();
    EXPECT_EQ(calls, QStringList({"realtime.disconnect", "monitor.stop", "capture.stop"}));
    source.wake();
    // The first three entries came from the sleep. The realtime link is kicked at once on waking;
    // the cameras and capture have to wait.
    EXPECT_EQ(calls.mid(3), QStringList({"realtime.kick"}));
    scheduler.advance(1999ms);
    EXPECT_EQ(calls.size(), 4) << "capture stays stopped until two seconds after waking";
    // 1999 ms plus this 1 ms reaches exactly 2000 ms, so the restart is due on the two-second mark
    // and not after it.
    scheduler.advance(1ms);
    EXPECT_EQ(calls.mid(4), QStringList({"cameras.refresh", "capture.start"}));
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO Woke, restarting capture")));
    EXPECT_EQ(log.lines(), QStringList({"INFO Sleeping, stopping capture and monitor", "INFO Woke, restarting capture"}));
    // Neither INFO line reaches the telemetry recorder, unlike the warning in the next test.
    EXPECT_TRUE(telemetry.isEmpty());
}

TEST_F(SleepWakeCaptureTest, SleepDuringATakeLeavesCaptureRunningAndWarnsOnce)
{
    state.setRecording(true);
    source.sleep();
    EXPECT_EQ(calls, QStringList({"realtime.disconnect"}));
    source.wake();
    // Five seconds is well past the two-second delay, so a restart scheduled by mistake would show
    // up in the calls.
    scheduler.advance(5s);
    EXPECT_EQ(calls, QStringList({"realtime.disconnect", "realtime.kick"}));
    log.settle();
    EXPECT_EQ(log.lines(), QStringList({"WARN Sleeping mid-recording, capture left running"}));
    EXPECT_EQ(telemetry, QStringList({"warning lifecycle Sleeping mid-recording, capture left running"}));
}

TEST_F(SleepWakeCaptureTest, WakeDecidesFromTheStateAtWakingNotAtSleeping)
{
    // Idle at sleep, a take started before the wake: capture is not restarted.
    source.sleep();
    state.setRecording(true);
    source.wake();
    scheduler.advance(5s);
    // The stop entries come from the idle sleep; what matters is that nothing follows the kick.
    EXPECT_EQ(calls, QStringList({"realtime.disconnect", "monitor.stop", "capture.stop", "realtime.kick"}));

    // Recording at sleep, finished (finalising counts as idle) before the wake.
    calls.clear();
    // The state is still recording from the first half, so this sleep leaves capture running and
    // adds only the disconnect.
    source.sleep();
    state.setRecording(false);
    state.setIsFinalizingRecording(true);
    source.wake();
    scheduler.advance(2s);
    // Capture is started even though this sleep never stopped it, because the wake looks at the
    // state it finds and not at what the sleep did.
    EXPECT_EQ(calls, QStringList({"realtime.disconnect", "realtime.kick", "cameras.refresh", "capture.start"}));
}

TEST_F(SleepWakeCaptureTest, ASleepSoonAfterWakingCancelsThePendingRestart)
{
    source.sleep();
    source.wake();
    scheduler.advance(1s);
    // The restart was due two seconds after the wake and this sleep comes at one second. Advancing
    // five more seconds passes the due time, so a restart left pending would have run.
    source.sleep();
    scheduler.advance(5s);
    EXPECT_FALSE(calls.contains(QStringLiteral("capture.start")));
    EXPECT_EQ(calls.count(QStringLiteral("capture.stop")), 2);
}

TEST(SleepWakeCaptureActions, MissingActionsAreSkipped)
{
    const QString dir = test::makeTempDir(QStringLiteral("sleep-wake-empty"));
    UserDefaults defaults(dir + QStringLiteral("/defaults.json"));
    AppState state(defaults, mainThreadScheduler());
    ManualScheduler scheduler;
    SleepWakeCapture capture(state, {}, scheduler);
    capture.handleWillSleep();
    capture.handleDidWake();
    // The delayed restart is still scheduled when there is no action for it to run, hence the 1
    // here.
    EXPECT_EQ(scheduler.advance(2s), 1);
}

}  // namespace

}  // namespace SleepWakeCaptureTest_cpp
