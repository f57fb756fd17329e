// The running application's mode coordinator: leaving for another mode during
// a take refuses to release the live LTC capture, logs why, and the mode
// change itself goes on.

#include "WiredApp.h"

#include "appstate/AppState.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace ModeTransitionLinksTest_cpp {

namespace {

TEST(ModeTransitionLinks, ReleasingLTCCaptureIsRefusedWhileATakeRecords)
{
    test::WiredApp app;
    AppState& state = app.managers->appState();
    state.switchMode(AppMode::playback);
    test::processEvents();
    // A take that runs while playback is shown (started from outside).
    state.setRecording(true);
    // The state itself keeps a recording station out of playback and director.
    state.switchMode(AppMode::director);
    EXPECT_EQ(state.modeState(), AppMode::playback);
    state.switchMode(AppMode::live);
    test::processEvents();
    EXPECT_EQ(state.modeState(), AppMode::live);
    EXPECT_TRUE(app.logHas(QStringLiteral("prepare[ltc.stop] \u2192 live")));
    EXPECT_TRUE(app.logHas(QStringLiteral("ltc.stop skipped: live requested while recording")));
}

TEST(ModeTransitionLinks, OutsideATakeTheSwitchIsNotRefused)
{
    test::WiredApp app;
    AppState& state = app.managers->appState();
    state.switchMode(AppMode::playback);
    test::processEvents();
    EXPECT_EQ(state.modeState(), AppMode::playback);
    EXPECT_TRUE(app.logHas(QStringLiteral("prepare[ltc.stop] \u2192 playback")));
    app.log.flush();
    EXPECT_FALSE(app.log.recentEntriesText(200, 200000).contains(QStringLiteral("ltc.stop skipped")));
}

}  // namespace

}  // namespace ModeTransitionLinksTest_cpp
}  // namespace corvallet
