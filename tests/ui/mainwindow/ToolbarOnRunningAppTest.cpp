#include "ToolbarMouse.h"

#include "app/WiredApp.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "timecode/TimecodeRecordTrigger.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/mainwindow/HoverPanel.h"
#include "ui/mainwindow/LTCStatusChip.h"
#include "ui/mainwindow/ModeToggle.h"
#include "ui/mainwindow/StopControl.h"
#include "ui/mainwindow/TimecodeArmPanel.h"
#include "ui/mainwindow/ToolbarAudioMeters.h"

#include <QEnterEvent>

#include <gtest/gtest.h>

namespace ToolbarOnRunningAppTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// The toolbar controls made from the environment the running application
// hands its views, reacting to the application's own managers.
TEST(ToolbarOnRunningApp, ControlsFollowTheApplicationsManagers)
{
    WiredApp app;
    const Environment env = app.managers->environment();
    ASSERT_NE(env.appState, nullptr);
    AppState& state = *env.appState;

    ModeToggle toggle(state);
    toggle.resize(toggle.sizeHint());
    toggle.show();
    state.setRecording(true);
    const QPointF playback = QRectF(toggle.segmentRect(AppMode::playback)).center();
    toolbarPress(toggle, playback);
    toolbarRelease(toggle, playback);
    EXPECT_EQ(state.modeState(), AppMode::live);
    EXPECT_EQ(toggle.selected(), AppMode::live);
    EXPECT_TRUE(state.modeChangeRefused().has_value());

    ToolbarAudioMeters meters(env, app.managers->audioSetup());
    meters.show();
    processEvents();
    EXPECT_TRUE(meters.showsRecChip());
    int enabled = 0;
    for (const AudioTrack& track : app.managers->audioSetup().tracks())
        enabled += track.isEnabled ? 1 : 0;
    EXPECT_EQ(meters.shownBars().size(), std::min(enabled, 3));

    StopControl stop(state);
    state.setSessionType(SessionType::show);
    EXPECT_TRUE(stop.model().holdToStop());
    state.setSessionType(SessionType::techRehearsal);
    EXPECT_FALSE(stop.model().holdToStop());
    state.setRecording(false);
    EXPECT_FALSE(meters.showsRecChip());

    ASSERT_NE(env.timecodeRecordTrigger, nullptr);
    LTCStatusChip chip(env);
    chip.move(500, 400);
    chip.show();
    processEvents();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), chip.mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(&chip, &enter);
    ASSERT_NE(chip.armPanel(), nullptr);
    auto* panel = dynamic_cast<TimecodeArmPanel*>(chip.armPanel()->content());
    ASSERT_NE(panel, nullptr);
    const bool armed = env.timecodeRecordTrigger->enabled();
    panel->armSwitch()->click();
    EXPECT_EQ(env.timecodeRecordTrigger->enabled(), !armed);
    EXPECT_EQ(chip.captionText().endsWith(QString::fromUtf8(" \u00B7 ARMED")), !armed);
    panel->armSwitch()->click();
    EXPECT_EQ(env.timecodeRecordTrigger->enabled(), armed);
}

}  // namespace

}  // namespace ToolbarOnRunningAppTest_cpp
