/*
 * Drives a wired application through playback, live and recording, and checks that the shared
 * watchdog's context names the state the application is in. The test changes AppState, waits until
 * a new mode has arrived, and then reads the text back.
 */
#include "WiredApp.h"
#include "app/wiring/AppWiringMemoryWatchdog.h"
#include "appstate/AppState.h"
#include "diagnostics/MemoryWatchdog.h"

#include <gtest/gtest.h>

namespace AppMemoryWatchdogTest_cpp {

using namespace corvallet;

// The wiring step starts the shared watchdog with a context of what the
// application is doing.
TEST(AppMemoryWatchdog, TheWiringStepStartsTheWatchdogWithTheApplicationsContext)
{
    test::WiredApp app;
    MemoryWatchdog& watchdog = MemoryWatchdog::shared();
    EXPECT_TRUE(watchdog.isStarted());
    app.managers->appState().switchMode(AppMode::playback);
    ASSERT_TRUE(test::waitUntil([&] { return app.managers->appState().modeState() == AppMode::playback; }));
    EXPECT_EQ(watchdog.context(), QStringLiteral("mode playback"));
    app.managers->appState().switchMode(AppMode::live);
    ASSERT_TRUE(test::waitUntil([&] { return app.managers->appState().modeState() == AppMode::live; }));
    app.managers->appState().setRecording(true);
    EXPECT_EQ(watchdog.context(), QStringLiteral("mode live, recording"));
    // The watchdog's text has to match what the wiring function gives for the same managers.
    EXPECT_EQ(memoryWatchdogContext(*app.managers), watchdog.context());
    app.managers->appState().setRecording(false);
}

}  // namespace AppMemoryWatchdogTest_cpp
