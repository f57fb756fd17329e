#include "app/links/SilenceTick.h"

#include "WiredApp.h"
#include "app/managers/AppManagers.h"
#include "audio/AudioSetupManager.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace SilenceTickTest_cpp {

namespace {

// The running application's audio setup with its three default tracks (the
// first one enabled) and nothing heard: in live mode the inputs are silent
// from the first tick on.
TEST(SilenceTick, RaisesTheAlertAfterTheSettingAndClearsItWhenTheMeasureGoes)
{
    test::WiredApp app([](UserDefaults& defaults) {
        defaults.set(QStringLiteral("corvallet.audio.silentAlertSeconds"), 20);
    });
    AudioSetupManager& audio = app.managers->audioSetup();
    using E = SilenceTick::Event;
    struct Step {
        AppMode mode;
        double now;
        E event;
        bool raised;
        double lastSeconds;
    };
    const Step steps[] = {
        {AppMode::playback, 100, E::none, false, 0},  // not live: no mark, no measure
        {AppMode::live, 200, E::none, false, 0},      // the live-since mark is taken
        {AppMode::live, 219, E::none, false, 19},
        {AppMode::live, 220, E::silenceStarted, true, 20},
        {AppMode::live, 230, E::none, true, 30},      // raised once only
        {AppMode::playback, 231, E::none, false, 30}, // the measure goes: cleared quietly
        {AppMode::live, 300, E::none, false, 30},     // a fresh mark
    };
    for (const Step& step : steps) {
        EXPECT_EQ(SilenceTick::tick(step.mode, audio, step.now), step.event) << step.now;
        EXPECT_EQ(audio.silenceAlertRaised(), step.raised) << step.now;
        EXPECT_DOUBLE_EQ(audio.silenceLastSeconds(), step.lastSeconds) << step.now;
    }
    EXPECT_EQ(audio.liveSince(), 300.0);

    // With the alert switched off there is no measure at all.
    app.defaults.set(QStringLiteral("corvallet.audio.silentAlertEnabled"), false);
    EXPECT_EQ(SilenceTick::tick(AppMode::live, audio, 1000), E::none);
    EXPECT_FALSE(audio.silenceAlertRaised());
    EXPECT_DOUBLE_EQ(audio.silenceLastSeconds(), 30);
}

}  // namespace

}  // namespace SilenceTickTest_cpp
}  // namespace corvallet
