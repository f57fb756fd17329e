/*
 * Launches the wired application and checks two parts of its power and load wiring. The sleep
 * blocker follows the recording, finalising and playback state that the test sets on the shared
 * AppState, and the load monitor takes its first sample without the test starting it.
 */
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "recording/SleepBlocker.h"
#include "recording/SystemMonitor.h"

#include <gtest/gtest.h>

namespace AppPowerTest_cpp {

using namespace corvallet;

TEST(AppPower, TheSleepBlockerIsHeldWhileRecordingFinalisingOrInPlayback)
{
    test::WiredApp app;
    AppState& state = app.managers->appState();
    SleepBlocker& blocker = app.managers->sleepBlocker();
    EXPECT_TRUE(blocker.keepDisplayAwake());
    EXPECT_EQ(blocker.reason(), QStringLiteral("Corvallet recording or playback active"));
    EXPECT_FALSE(blocker.isActive());

    state.setRecording(true);
    EXPECT_TRUE(blocker.isActive());
    EXPECT_NE(blocker.systemSleepAssertion(), 0u);
    EXPECT_NE(blocker.displaySleepAssertion(), 0u);

    // The take ends but is still being finalised.
    state.setIsFinalizingRecording(true);
    // Finalising is raised before recording is lowered, so the two states overlap and the blocker
    // has no gap in which to let go.
    state.setRecording(false);
    EXPECT_TRUE(blocker.isActive());
    state.setIsFinalizingRecording(false);
    EXPECT_FALSE(blocker.isActive());
    EXPECT_EQ(blocker.systemSleepAssertion(), 0u);

    // Nothing records or finalises at this point, so playback mode alone has to hold the blocker.
    state.switchMode(AppMode::playback);
    EXPECT_TRUE(blocker.isActive());
    state.switchMode(AppMode::live);
    EXPECT_FALSE(blocker.isActive());
}

TEST(AppPower, TheWiringStartsTheLoadMonitor)
{
    test::WiredApp app;
    // One sample at once gives the baseline; the percentage follows later.
    ASSERT_TRUE(test::waitUntil([&] { return app.managers->systemMonitor().hasBaseline(); }));
    EXPECT_EQ(app.managers->systemMonitor().cpuPercent(), 0.0);
}

}  // namespace AppPowerTest_cpp
