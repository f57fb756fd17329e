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
#include "support/LTCTakeSupport.h"
#include "timecode/LTCSynth.h"
#include "video/CameraManager.h"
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

// The whole road from the audio input: LTC played by FFmpeg's lavfi as the
// programme input, captured by the camera session, decoded, chosen by the
// timecode input and stamped into the application's timecode clock, with
// the input device named in the lock line.
TEST(AppTimecodeLinksPeer, LtcFromTheAudioInputBecomesTheApplicationTimecode)
{
    WiredApp app;
    AudioSetupManager& audio = app.managers->audioSetup();
    CameraManager& camera = app.managers->cameraManager();
    AppState& state = app.managers->appState();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));

    // Four seconds of 25 fps LTC from 10:00:00:00, looped.
    std::vector<float> ltc;
    float last = 0.5f;
    for (int f = 0; f < 100; ++f) {
        const std::vector<float> frame = LTCSynth::renderFrame(10, 0, f / 25, f % 25, false, 25, last);
        ltc.insert(ltc.end(), frame.begin(), frame.end());
        last = ltc.back();
    }
    const QString wav = app.folder + s("/ltc.wav");
    test::writePcm16Wav(wav, ltc, 48000);
    const QString uid = s("lavfi:amovie=") + wav + s(":loop=0");
    AudioDevice programme;
    programme.uid = uid;
    programme.name = s("Timecode Loop");
    programme.inputChannels = 1;
    audio.setPgmDevice(programme);
    audio.setLtcDevice(programme);
    audio.setLtcChannelIndex(0);
    const CaptureDeviceRef input = camera.audioCaptureDevice(uid);
    ASSERT_TRUE(input);
    camera.setPgmAudio(CameraManager::PGMAudio{input, uid});
    camera.requestRebuild(s("live view setup"));
    camera.startSession();

    EXPECT_TRUE(test::waitUntil([&] {
        return state.ltcStatus() == LTCStatus::locked && state.timecodeClock().currentLTC().startsWith(s("10:00:0"));
    })) << state.timecodeClock().currentLTC().toStdString();
    EXPECT_TRUE(app.logHas(s("fps (device: Timecode Loop ch 1)")));
    EXPECT_TRUE(state.lastGoodTimecode.startsWith(s("10:00:0")));
    camera.stopSession();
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
