/*
 * Checks how a quit gets past a capture call stuck on a device, with the process exit replaced so
 * that the test survives it. Calls are registered with a CaptureStallWatch on a manual clock,
 * which makes their ages exact, and the quit code decides from that watch. The first suite checks
 * quitIfStuck, its order of steps and the call it names in the log. The second runs
 * waitOutLateCalls before it, since a call answered during that wait no longer counts as stuck.
 */
#include "app/quit/StuckCaptureQuit.h"

#include "foundation/Clock.h"
#include "log/AppLogManager.h"
#include "log/AppNotifications.h"
#include "recording/CaptureStallWatch.h"
#include "support/TestSupport.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace StuckCaptureQuitTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct StuckCase {
    const char* name;
    // (label, seconds after the first registration), all still pending
    std::vector<std::pair<QString, double>> calls;
    double quitAt;  // seconds after the first registration
    // The label the log line must carry, or empty when the quit should go on as usual.
    std::optional<QString> named;
};

class QuitPastStuckCapture : public ::testing::TestWithParam<StuckCase> {};

TEST_P(QuitPastStuckCapture, EndsTheProcessOnlyWhenACallIsStuckForASecond)
{
    const StuckCase& c = GetParam();
    ManualClock clock(100s);
    CaptureStallWatch watch(&clock);
    double elapsed = 0;
    for (const auto& [label, at] : c.calls) {
        // The table gives times from the first registration, but the clock moves in steps. Calls
        // at 0 and 2 with the quit at 6 advance it by 0, 2 and then 4 seconds. The cast is needed
        // because fractional seconds do not convert to whole nanoseconds by themselves.
        clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(at - elapsed)));
        elapsed = at;
        watch.registerCall(label);
    }
    clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(c.quitAt - elapsed)));

    AppLogManager log(test::makeTempDir(QStringLiteral("quitlog")) + QStringLiteral("/Logs"));
    QStringList steps;
    // Ties the connection below to this test. The notifications object is shared and outlives the
    // test, while the lambda writes to a local list; the context is destroyed before that list and
    // takes the connection with it.
    QObject context;
    QObject::connect(&AppNotifications::shared(), &AppNotifications::quittingPastStuckCapture, &context,
                     [&] { steps.append(QStringLiteral("posted")); });
    StuckCaptureQuit::Actions actions;
    actions.disarmCrashGuard = [&] { steps.append(QStringLiteral("disarmed")); };
    actions.willTerminate = [&] { steps.append(QStringLiteral("will terminate")); };
    // Records the status and returns, so quitIfStuck carries on to its own return and its result
    // can be checked.
    actions.exitProcess = [&](int status) { steps.append(QStringLiteral("exit %1").arg(status)); };

    const bool ended = StuckCaptureQuit::quitIfStuck(watch, log, actions);
    EXPECT_EQ(ended, c.named.has_value());
    // With nothing stuck, none of the steps may run; the crash guard has to stay armed for the
    // normal quit.
    if (!c.named) {
        EXPECT_TRUE(steps.isEmpty());
        return;
    }
    // The order is part of the check: the guard is disarmed before anything else, the notification
    // and the terminate step follow, and the exit comes last with status 0.
    EXPECT_EQ(steps, (QStringList{"disarmed", "posted", "will terminate", "exit 0"}));
    log.flush();
    EXPECT_TRUE(test::waitUntil([&] {
        return log.recentEntriesText(20, 20000).contains(
            QStringLiteral("Quitting while a capture call is stuck on a device (%1), skipping the capture teardown.")
                .arg(*c.named));
    }));
}

// A call aged 0.5 s passes and one aged exactly 1.0 s is stuck, so the limit is inclusive. In the
// last case the calls are 6 and 4 seconds old, both over the limit, and the one started first is
// named. The lambda turns the names into test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Calls, QuitPastStuckCapture,
    ::testing::Values(StuckCase{"NothingPending", {}, 30, std::nullopt},
                      StuckCase{"HalfASecondIsNotStuck", {{"capture session stop", 0}}, 0.5, std::nullopt},
                      StuckCase{"ASecondIsStuck", {{"capture session stop", 0}}, 1.0, QStringLiteral("capture session stop")},
                      StuckCase{"TheFirstStartedIsNamed",
                                {{"capture session start", 0}, {"aux audio stop Mic", 2}},
                                6,
                                QStringLiteral("capture session start")}),
    [](const ::testing::TestParamInfo<StuckCase>& info) { return info.param.name; });

struct LateCase {
    const char* name;
    double age;  // of the call as the quit begins, seconds
    bool stuck;  // what the quit then finds
};

class QuitWaitsOutALateCall : public ::testing::TestWithParam<LateCase> {};

// A call that has not run its late time yet is waited for (its answer comes
// while the quit waits); one that has is not waited for at all.
TEST_P(QuitWaitsOutALateCall, WaitsOnlyUntilTheCallHasRunItsLateTime)
{
    const LateCase& c = GetParam();
    ManualClock clock(100s);
    CaptureStallWatch watch(&clock);
    const QUuid token = watch.registerCall(QStringLiteral("aux audio configure"));
    clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(c.age)));
    QObject context;
    // A zero timer fires only once the event loop runs, so the call is answered only if the quit
    // really waits. When it does not wait, the timer is still pending at the end of the test and
    // goes with its context, before the watch it refers to.
    QTimer::singleShot(0, &context, [&] { watch.complete(token); });
    StuckCaptureQuit::waitOutLateCalls(watch);
    EXPECT_EQ(watch.isPending(token), c.stuck);

    AppLogManager log(test::makeTempDir(QStringLiteral("quitlog")) + QStringLiteral("/Logs"));
    StuckCaptureQuit::Actions actions;
    // The stuck case reaches the exit step, so it needs a replacement that does nothing; the other
    // actions stay unset.
    actions.exitProcess = [](int) {};
    EXPECT_EQ(StuckCaptureQuit::quitIfStuck(watch, log, actions), c.stuck);
}

// At 2.2 s the call is already past the one second that quitIfStuck allows, so only the wait makes
// the first case come out as not stuck. The second case sits exactly on lateSeconds, which already
// counts as having run its late time.
INSTANTIATE_TEST_SUITE_P(
    Calls, QuitWaitsOutALateCall,
    ::testing::Values(LateCase{"ASlowListingIsWaitedFor", 2.2, false},
                      LateCase{"OnePastItsLateTimeIsStuckAtOnce", CaptureStallWatch::lateSeconds, true}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return info.param.name; });

}  // namespace

}  // namespace StuckCaptureQuitTest_cpp
