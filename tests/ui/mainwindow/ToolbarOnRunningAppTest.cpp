/*
 * Runs toolbar controls against a wired application instead of a fixture, so that a change in its
 * managers has to reach the widgets and a click has to reach the managers. The first test changes
 * the shared application state step by step, and later checks depend on what earlier steps left
 * there, such as the recording flag. The second feeds timecode audio to the shared decoder and
 * follows the result to the chip, the state and the log.
 */
#include "ToolbarMouse.h"

#include "app/WiredApp.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "timecode/LTCDecoder.h"
#include "support/TestSupport.h"
#include "timecode/LTCTestSignals.h"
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
    // Recording has to be on before the press: it is what makes the switch to playback refused,
    // and it also keeps the REC chip shown further down.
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
    // A bar stands for an enabled track, up to three, so the expected number is counted from the
    // application's own setup and not fixed here.
    EXPECT_EQ(meters.shownBars().size(), std::min(enabled, 3));

    StopControl stop(state);
    state.setSessionType(SessionType::show);
    EXPECT_TRUE(stop.model().holdToStop());
    state.setSessionType(SessionType::techRehearsal);
    EXPECT_FALSE(stop.model().holdToStop());
    state.setRecording(false);
    // No events are processed in between, so the meters have to react while the flag is being set.
    EXPECT_FALSE(meters.showsRecChip());

    ASSERT_NE(env.timecodeRecordTrigger, nullptr);
    LTCStatusChip chip(env);
    chip.move(500, 400);
    chip.show();
    processEvents();
    // The arm panel is looked up after a hand-made enter event, so the test does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), chip.mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(&chip, &enter);
    ASSERT_NE(chip.armPanel(), nullptr);
    auto* panel = dynamic_cast<TimecodeArmPanel*>(chip.armPanel()->content());
    ASSERT_NE(panel, nullptr);
    // The starting state is read, not assumed; the first click must invert it in both trigger and
    // caption, and the second puts it back.
    const bool armed = env.timecodeRecordTrigger->enabled();
    panel->armSwitch()->click();
    EXPECT_EQ(env.timecodeRecordTrigger->enabled(), !armed);
    EXPECT_EQ(chip.captionText().endsWith(QString::fromUtf8(" \u00B7 ARMED")), !armed);
    panel->armSwitch()->click();
    EXPECT_EQ(env.timecodeRecordTrigger->enabled(), armed);
}

// LTC at 25 frames a second played 10 % slow reaches the running
// application's LTC input: its bit rate alone says 24. The chip says
// "LTC locking" until a second boundary proves the rate, then the rate and
// the speed; the log's LOCKED line carries only the proven rate.
TEST(ToolbarOnRunningApp, TheLtcChipShowsTheRateOnceProvenWithTheSpeed)
{
    WiredApp app;
    const Environment env = app.managers->environment();
    LTCStatusChip chip(env);
    chip.move(500, 400);
    chip.show();
    // Rendered at 48 kHz, read as 43.2 kHz: each frame lasts 10 % longer.
    const std::vector<float> samples = synthesisedRun(QStringLiteral("10:00:00:05"), 25, 60);
    // At 43200 samples a second the 25 fps signal runs at 22.5 frames a second, which is nearer to
    // 24 than to 25.
    const double slow = 48000 * 0.9;
    const auto feed = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; at += 480)
            LTCDecoder::shared()->process(std::span<const float>(samples.data() + at, std::min<std::size_t>(480, to - at)),
                                          slow);
    };
    // A frame is 48000 / 25 = 1920 samples. Eight frames from :05 end at :12, well short of the
    // second boundary after :24, so the rate is still unproven.
    feed(0, 8 * 1920);
    ASSERT_TRUE(waitUntil([&] { return chip.captionText() == QStringLiteral("LTC locking"); }))
        << chip.captionText().toStdString();
    EXPECT_EQ(env.appState->detectedFps(), std::nullopt);
    feed(8 * 1920, samples.size());
    ASSERT_TRUE(waitUntil([&] { return chip.captionText() == QString::fromUtf8("LTC 25 fps \u00B7 0.90x"); }))
        << chip.captionText().toStdString();
    EXPECT_EQ(env.appState->detectedFps(), std::optional<double>(25.0));
    EXPECT_TRUE(app.logHas(QStringLiteral("@ 25.00fps (device: ")));
    // Flushed before reading, so that the missing 24 fps entry is not just one still waiting to be
    // written.
    app.log.flush();
    const QString logged = app.log.recentEntriesText(200, 200000);
    EXPECT_FALSE(logged.contains(QStringLiteral("@ 24.00fps"))) << logged.toStdString();
}

}  // namespace

}  // namespace ToolbarOnRunningAppTest_cpp
