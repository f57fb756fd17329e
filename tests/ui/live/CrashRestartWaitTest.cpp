/*
 * Checks the wait between arming crash recovery and starting a recording, with a table of
 * situations on a hand-moved clock. Each row builds a fresh rig, arms it and sees no start after
 * four seconds. The row's own event then happens, the clock passes five seconds, and the starts
 * are counted.
 */
#include "ui/live/CrashRestartWait.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace CrashRestartWaitTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

TEST(CrashRestartWait, StartsOnlyWhenStillArmedAndIdleAfterFiveSeconds)
{
    struct Rig {
        // Members are built in this order and destroyed in reverse: the state needs the defaults
        // and the scheduler, and the wait needs the state and the scheduler.
        UserDefaults defaults{QDir(test::makeTempDir(QStringLiteral("crash-wait"))).filePath(QStringLiteral("d.json"))};
        ManualScheduler scheduler;
        AppState state{defaults, scheduler};
        int starts = 0;
        CrashRestartWait wait{state, scheduler, [this] { ++starts; }};
    };
    const struct Row {
        const char* name;
        bool recordingAtArm;
        std::function<void(Rig&)> duringWait;
        bool starts;
    } rows[] = {
        {"armed and idle", false, [](Rig&) {}, true},
        {"armed while recording", true, [](Rig&) {}, false},
        {"operator starts a take", false, [](Rig& rig) { rig.state.setRecording(true); }, false},
        {"disarmed", false,
         [](Rig& rig) {
             rig.state.setCrashRecoveryAutoArm(false);
             rig.wait.rearm();
         },
         false},
        {"screen taken off the window", false, [](Rig& rig) { rig.wait.end(); }, false},
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.state.setRecording(row.recordingAtArm);
        rig.state.setCrashRecoveryAutoArm(true);
        rig.wait.rearm();
        EXPECT_EQ(rig.wait.isWaiting(), !row.recordingAtArm) << row.name;
        rig.scheduler.advance(4s);
        EXPECT_EQ(rig.starts, 0) << row.name;
        row.duringWait(rig);
        // 4 + 2 = 6 seconds, past the five-second mark, so a wait still valid has fired exactly
        // once.
        rig.scheduler.advance(2s);
        EXPECT_EQ(rig.starts, row.starts ? 1 : 0) << row.name;
    }
}

}  // namespace CrashRestartWaitTest_cpp
