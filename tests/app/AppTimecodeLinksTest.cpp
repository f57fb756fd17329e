// The timecode links of the running application: the followed timecode
// reaching a Companion surface (liblo's oscdump on 127.0.0.1) with the LTC
// input named in the log, and the timecode output stopping when the
// application leaves playback or the live take is scrubbed back.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "foundation/UserDefaults.h"
#include "osc/OSCManager.h"
#include "support/TestSupport.h"
#include "timecode/LTCDecoder.h"
#include "timecode/TimecodeOutputManager.h"
#include "osc/OscDumpPeer.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

using namespace corvallet;
using test::WiredApp;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(AppTimecodeLinksPeer, DecodedLtcReachesCompanionAndTheLogNamesTheInputChannel)
{
    if (!test::haveOscTools())
        GTEST_SKIP() << "liblo-tools (oscsend, oscdump) are not installed";
    test::OscDump companion;
    ASSERT_TRUE(companion.waitReady());
    const std::uint16_t port = companion.port();
    WiredApp app([port](UserDefaults& d) {
        d.set(s("corvallet.osc.companion.enabled"), true);
        d.set(s("corvallet.osc.companion.host"), s("127.0.0.1"));
        d.set(s("corvallet.osc.companion.port"), int(port));
    });
    app.managers->audioSetup().setLtcChannelIndex(2);

    // As the decoder reports a frame read from the LTC audio input, on its
    // audio thread.
    std::thread audio([] { LTCDecoder::shared()->onTimecode(s("01:02:03:04"), LTCStatus::locked, 25.0); });
    audio.join();
    EXPECT_TRUE(companion.waitFor(s("/corvallet/state/timecode s \"01:02:03\""))) << companion.text().toStdString();
    EXPECT_TRUE(companion.waitFor(s("/corvallet/state/fps s \"25.00\""))) << companion.text().toStdString();
    EXPECT_TRUE(companion.waitFor(s("/corvallet/state/ltc_status s \"LTC LOCKED\""))) << companion.text().toStdString();
    EXPECT_TRUE(app.logHas(s("LOCKED 01:02:03:04 @ 25.00fps (device: unknown ch 3)")));
}

TEST(AppTimecodeLinks, LeavingPlaybackStopsTheOutputAndItDoesNotRestartInLive)
{
    WiredApp app;
    AppState& state = app.managers->appState();
    TimecodeOutputManager& output = app.managers->timecodeOutput();
    output.setDestinationMode(TimecodeOutputManager::DestinationMode::unicast);
    output.setUnicastIP(s("127.0.0.1"));
    output.setArtnetEnabled(true);

    state.switchMode(AppMode::playback);
    test::processEvents();
    // As the player would once it plays.
    output.setPlaybackActive(true);
    output.followPlaybackTimecode(s("01:00:00:00"), false, 25);
    ASSERT_TRUE(output.isRunning());

    state.switchMode(AppMode::live);
    ASSERT_TRUE(test::waitUntil([&] { return !output.isRunning(); }));
    EXPECT_FALSE(output.playbackActive());
    output.followPlaybackTimecode(s("01:00:00:10"), false, 25);
    EXPECT_FALSE(output.isRunning());
}

TEST(AppTimecodeLinks, ScrubbingTheLiveTakeBackStopsTheOutput)
{
    WiredApp app;
    AppState& state = app.managers->appState();
    TimecodeOutputManager& output = app.managers->timecodeOutput();
    output.setDestinationMode(TimecodeOutputManager::DestinationMode::unicast);
    output.setUnicastIP(s("127.0.0.1"));
    output.setArtnetEnabled(true);
    output.setPlaybackActive(true);
    output.followPlaybackTimecode(s("01:00:00:00"), false, 25);
    ASSERT_TRUE(output.isRunning());

    state.setTimeshiftScrubbing(true);
    EXPECT_TRUE(test::waitUntil([&] { return !output.isRunning(); }));
    EXPECT_FALSE(output.playbackActive());
}

}  // namespace
