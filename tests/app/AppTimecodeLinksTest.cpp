// The timecode links of the running application: the followed timecode
// reaching a Companion surface (liblo's oscdump on 127.0.0.1) with the LTC
// input named in the log, and the timecode output stopping when the
// application leaves playback or the live take is scrubbed back.

#include "app/delegate/AppDelegate.h"
#include "app/links/CompanionRefresh.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "model/ShowEvent.h"
#include "model/SidecarData.h"
#include "timecode/NetworkTimecodeManager.h"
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

#include <QHostAddress>
#include <QUdpSocket>

namespace AppTimecodeLinksTest_cpp {

using namespace corvallet;
// libltc declares an LTCDecoder at global scope too.
using corvallet::LTCDecoder;
using test::WiredApp;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(AppTimecodeLinksPeer, DecodedLtcReachesCompanionAndTheLogNamesTheInputChannel)
{
    if (!test::haveOscTools())
        CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
    test::OscDump companion;
    ASSERT_TRUE(companion.waitReady());
    const std::uint16_t port = companion.port();
    WiredApp app([port](UserDefaults& d) {
        d.set(s("corvallet.osc.companion.enabled"), true);
        d.set(s("corvallet.osc.companion.host"), s("127.0.0.1"));
        d.set(s("corvallet.osc.companion.port"), int(port));
    });
    AudioSetupManager& audio = app.managers->audioSetup();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings(); }));
    audio.setLtcChannelIndex(2);
    const QString device = audio.ltcDevice()   ? audio.ltcDevice()->name
                           : audio.pgmDevice() ? audio.pgmDevice()->name
                                               : s("unknown");

    // As the decoder reports a frame read from the LTC audio input, on its
    // audio thread.
    std::thread audioThread([] { LTCDecoder::shared()->timecodeReport()(s("01:02:03:04"), LTCStatus::locked, 25.0); });
    audioThread.join();
    EXPECT_TRUE(companion.waitFor(s("/corvallet/state/timecode s \"01:02:03\""))) << companion.text().toStdString();
    EXPECT_TRUE(companion.waitFor(s("/corvallet/state/fps s \"25.00\""))) << companion.text().toStdString();
    EXPECT_TRUE(companion.waitFor(s("/corvallet/state/ltc_status s \"LTC LOCKED\""))) << companion.text().toStdString();
    EXPECT_TRUE(app.logHas(s("LOCKED 01:02:03:04 @ 25.00fps (device: ") + device + s(" ch 3)")));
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
    const QString uid = test::loopedLTCInput(app.folder);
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

namespace {

// A UDP socket of our own on 127.0.0.1 takes the Companion datagrams; the
// values are read from what the OSC manager last sent for each key.
struct CompanionSink {
    QUdpSocket socket;
    CompanionSink() { socket.bind(QHostAddress::LocalHost, 0); }
};

TEST(AppTimecodeLinks, ActiveTimecodeReportsStatusChangesOnceAndFeedsCompanion)
{
    CompanionSink sink;
    const int port = sink.socket.localPort();
    WiredApp app([port](UserDefaults& d) {
        d.set(s("corvallet.osc.companion.enabled"), true);
        d.set(s("corvallet.osc.companion.host"), s("127.0.0.1"));
        d.set(s("corvallet.osc.companion.port"), port);
    });
    AppDelegate& delegate = *app.delegate;
    AppState& state = app.managers->appState();
    // Only the reports of this test: the timecode input's own watchdog
    // reports its silence to the same handler.
    QObject::disconnect(&app.managers->networkTimecode(), &NetworkTimecodeManager::timecodeFollowed, nullptr, nullptr);
    const auto companion = [&](const char* key) {
        return app.managers->oscManager().lastCompanionState().value(s(key), s("(not sent)"));
    };
    const auto lockLines = [&] {
        app.log.flush();
        return app.log.recentEntriesText(400, 400000).count(s("LOCKED 01:00:0"));
    };

    const AudioSetupManager& audio = app.managers->audioSetup();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings(); }));

    // The first silence after launch is not news.
    delegate.applyActiveTimecode(s("--:--:--:--"), LTCStatus::noSignal, std::nullopt);
    EXPECT_EQ(companion("timecode"), s("--:--:--"));
    EXPECT_EQ(companion("ltc_status"), s("NO LTC"));
    EXPECT_EQ(companion("fps"), s("(not sent)"));
    EXPECT_EQ(companion("time_since_cue"), s(""));

    delegate.applyActiveTimecode(s("01:00:00:00"), LTCStatus::locked, 25.0);
    // The input is the LTC device, else the programme input this computer
    // restored at launch.
    const QString device = audio.ltcDevice()   ? audio.ltcDevice()->name
                           : audio.pgmDevice() ? audio.pgmDevice()->name
                                               : s("unknown");
    EXPECT_TRUE(app.logHas(s("LOCKED 01:00:00:00 @ 25.00fps (device: ") + device + s(" ch ")
                           + QString::number(audio.ltcChannelIndex() + 1) + s(")")));
    EXPECT_EQ(companion("timecode"), s("01:00:00"));
    EXPECT_EQ(companion("fps"), s("25.00"));
    EXPECT_EQ(companion("ltc_status"), s("LTC LOCKED"));
    // A rate that wanders by less than a tenth is the same lock.
    delegate.applyActiveTimecode(s("01:00:01:00"), LTCStatus::locked, 25.05);
    EXPECT_EQ(lockLines(), 1);
    delegate.applyActiveTimecode(s("01:00:02:00"), LTCStatus::locked, 29.97);
    EXPECT_TRUE(app.logHas(s("LOCKED 01:00:02:00 @ 29.97fps")));
    EXPECT_EQ(lockLines(), 2);

    delegate.applyActiveTimecode(s("01:00:02:10"), LTCStatus::weakSignal, 29.97);
    EXPECT_TRUE(app.logHas(s("WEAK SIGNAL, 01:00:02:10")));
    EXPECT_EQ(companion("ltc_status"), s("LTC WEAK"));
    EXPECT_EQ(companion("timecode"), s("--:--:--"));
    delegate.applyActiveTimecode(s("--:--:--:--"), LTCStatus::noSignal, std::nullopt);
    EXPECT_TRUE(app.logHas(s("NO SIGNAL (last: 01:00:02:00)")));
    EXPECT_EQ(state.lastGoodTimecode, s("01:00:02:00"));

    // Seconds since the last lighting cue, whole and truncated.
    state.setLightingCueUpdatedAt(QDateTime::currentDateTimeUtc().addMSecs(-75'500));
    delegate.applyActiveTimecode(s("--:--:--:--"), LTCStatus::noSignal, std::nullopt);
    EXPECT_EQ(companion("time_since_cue"), s("75"));
}

// Another tape, straight on or after silence, is locking until its own frame
// numbers prove its rate: meanwhile the surface has its labels and no rate,
// not the rate of the tape before, from the report and from the one-second
// refresh alike; the proven rate follows.
TEST(AppTimecodeLinks, ANewTapeSendsCompanionNoRateUntilItsOwnIsProven)
{
    CompanionSink sink;
    const int port = sink.socket.localPort();
    WiredApp app([port](UserDefaults& d) {
        d.set(s("corvallet.osc.companion.enabled"), true);
        d.set(s("corvallet.osc.companion.host"), s("127.0.0.1"));
        d.set(s("corvallet.osc.companion.port"), port);
    });
    QObject::disconnect(&app.managers->networkTimecode(), &NetworkTimecodeManager::timecodeFollowed, nullptr, nullptr);
    AppDelegate& delegate = *app.delegate;
    auto* refresh = delegate.findChild<CompanionRefresh*>();
    ASSERT_NE(refresh, nullptr);
    const auto companion = [&](const char* key) {
        return app.managers->oscManager().lastCompanionState().value(s(key), s("(not sent)"));
    };

    delegate.applyActiveTimecode(s("01:00:00:00"), LTCStatus::locked, 25.0);
    EXPECT_EQ(companion("fps"), s("25.00"));
    struct Step {
        const char* label;
        LTCStatus status;
        std::optional<double> fps;
        const char* shown;
        const char* rate;  // not looked at when none
    };
    const Step steps[] = {
        {"10:00:00:01", LTCStatus::locked, std::nullopt, "10:00:00", ""},
        {"10:00:00:02", LTCStatus::locked, std::nullopt, "10:00:00", ""},
        {"10:00:01:01", LTCStatus::locked, 30.0, "10:00:01", "30.00"},
        {"--:--:--:--", LTCStatus::noSignal, std::nullopt, "--:--:--", nullptr},
        {"12:00:00:01", LTCStatus::locked, std::nullopt, "12:00:00", ""},
        {"12:00:01:01", LTCStatus::locked, 24.0, "12:00:01", "24.00"},
    };
    for (const Step& step : steps) {
        delegate.applyActiveTimecode(s(step.label), step.status, step.fps);
        for (const bool refreshed : {false, true}) {
            if (refreshed)
                refresh->refresh();
            const std::string what = std::string(step.label) + (refreshed ? ", refreshed" : "");
            EXPECT_EQ(companion("timecode"), s(step.shown)) << what;
            if (step.rate) {
                EXPECT_EQ(companion("fps"), s(step.rate)) << what;
            }
        }
    }
}

TEST(AppTimecodeLinks, ASourceChangeDuringATakeIsAShowEventOfTheTake)
{
    WiredApp app;
    QObject::disconnect(&app.managers->networkTimecode(), &NetworkTimecodeManager::timecodeFollowed, nullptr, nullptr);
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    const QString change = s("Timecode source \u2192 Art-Net (LTC IN standby)");

    // Outside a take: only the log.
    app.delegate->recordTimecodeSourceChange(change);
    EXPECT_TRUE(app.logHas(change));
    EXPECT_TRUE(cues.liveShowEvents().isEmpty());

    cues.beginTake(SidecarData{}, app.folder + s("/take.recovery.json"), s("01:00:00:00"));
    state.setRecording(true);
    state.recordingTimestamp = 42;
    state.timecodeClock().setCurrentLTC(s("01:00:42:00"));
    app.delegate->recordTimecodeSourceChange(change);
    ASSERT_EQ(cues.liveShowEvents().size(), 1);
    const ShowEvent event = cues.liveShowEvents().first();
    EXPECT_EQ(event.source, s("Timecode"));
    EXPECT_EQ(event.title, change);
    EXPECT_DOUBLE_EQ(event.videoTimestamp, 42);
    EXPECT_FALSE(event.id.isNull());
}

// LTC from audio is locking until a second boundary proves its rate: its
// labels then open no run in the take and write no LOCKED line; the first
// report with the proven rate does both.
TEST(AppTimecodeLinks, LtcLockingBeforeItsRateIsProvenOpensNoRunAndLogsNoLockedLine)
{
    WiredApp app;
    QObject::disconnect(&app.managers->networkTimecode(), &NetworkTimecodeManager::timecodeFollowed, nullptr, nullptr);
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    cues.beginTake(SidecarData{}, app.folder + s("/take.recovery.json"), s("01:00:00:00"));
    state.setRecording(true);
    state.recordingTimestamp = 1;
    app.delegate->applyActiveTimecode(s("02:00:00:10"), LTCStatus::locked, std::nullopt);
    state.recordingTimestamp = 1.04;
    app.delegate->applyActiveTimecode(s("02:00:00:11"), LTCStatus::locked, std::nullopt);
    EXPECT_TRUE(cues.timecodeSegmentsIncludingOpen().isEmpty());
    EXPECT_EQ(state.ltcStatus(), LTCStatus::locked);
    EXPECT_EQ(state.detectedFps(), std::nullopt);

    state.recordingTimestamp = 1.08;
    app.delegate->applyActiveTimecode(s("02:00:00:12"), LTCStatus::locked, 25.0);
    const QList<TimecodeSegment> runs = cues.timecodeSegmentsIncludingOpen();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.first().startLTC, s("02:00:00:12"));
    EXPECT_TRUE(app.logHas(s("LOCKED 02:00:00:12 @ 25.00fps (device: ")));
    app.log.flush();
    const QString logged = app.log.recentEntriesText(400, 400000);
    EXPECT_FALSE(logged.contains(s("LOCKED 02:00:00:10"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(s("LOCKED 02:00:00:11"))) << logged.toStdString();
}

}  // namespace

}  // namespace AppTimecodeLinksTest_cpp
