// Takes recorded by the running application while its LTC input plays LTC
// written by libltc's encoder, 10 % slow and with seeded white noise, from a
// file that FFmpeg's lavfi plays in real time as the audio input (the
// programme input and the LTC input): started by a record request, the
// application's timecode stays locked, the take holds one unbroken run of
// timecode with one section, and the run starts on the label the take's own
// LTC track carries there, read back from the finished movie by libltc;
// started by "Record When Timecode Runs" when the LTC starts, the take holds
// one run to the LTC's end and the trigger stops it after its hold.
#include "../timecode/LTCPeerSignals.h"

#include "app/delegate/AppDelegate.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "model/SidecarData.h"
#include "model/Timecode.h"
#include "recorder/RecordingManager.h"
#include "timecode/TimecodeRecordTrigger.h"
#include "support/BusyLoad.h"
#include "support/LTCTakeSupport.h"
#include "support/LTCTrackReading.h"
#include "support/TestSupport.h"
#include "app/live/AppLiveScreen.h"
#include "ui/live/LiveTakeController.h"
#include "video/CameraManager.h"
#include "LavfiLTCInput.h"
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>

namespace AppLTCTakeTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// The tape every case plays: libltc's 25 fps LTC from 10:59:58:00, 10 % slow,
// with white noise 16 dB below it, at -6 dBFS.
constexpr Playback kSlowNoisyTape{.dBFS = -6, .speed = 0.9, .snrDb = 16};

// The tape's noise with no LTC under it, `seconds` long: what the input
// hears before the LTC starts and after it stops.
std::vector<float> noiseAlone(const std::vector<float>& tape, double seconds, unsigned seed)
{
    double power = 0;
    for (const float s : tape)
        power += static_cast<double>(s) * s;
    power /= static_cast<double>(tape.size());
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, std::sqrt(power / std::pow(10.0, kSlowNoisyTape.snrDb / 10)));
    std::vector<float> samples(static_cast<std::size_t>(seconds * 48000));
    for (float& s : samples)
        s = static_cast<float>(noise(random));
    return samples;
}

}  // namespace

// The running application; play() plays a tape in real time through FFmpeg's
// lavfi as its programme input and its LTC input, with the live view running
// and a dress rehearsal set up to record.
class AppLTCTakePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg is needed";
    }

    void play(const std::vector<float>& samples)
    {
        ASSERT_NO_FATAL_FAILURE(
            playThroughLavfi(m, app.folder, QStringLiteral("ltc-slow-noisy.wav"), QStringLiteral("Slow Noisy LTC"), samples));
        m.recordingManager().setZoom(4.0, QPointF(0.5, 0.5));
        test::setUpDressRehearsalTakes(app);
        controller = app.delegate->liveScreen()->takeController();
        ASSERT_NE(controller, nullptr);
        started.emplace(controller, &LiveTakeController::startFinished);
        ended.emplace(controller, &LiveTakeController::finalizationFinished);
    }

    // Waits for the take to be finished and its after-take chain to have
    // stored its waveform with it, then stops the live view.
    void finishedTake(QString& movie, SidecarData& record, std::chrono::seconds cap)
    {
        ASSERT_TRUE(waitUntil([&] { return ended->count() == 1; }, cap));
        camera.stopSession();
        ASSERT_TRUE(ended->first().at(0).toBool());
        movie = ended->first().at(1).toString();
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::optional<SidecarData> stored = CueManager::metadataOnDisk(movie);
                if (!stored || !stored->waveformBins || stored->waveformBins->isEmpty()
                    || !state.recordingFinalizationTasks().isEmpty())
                    return false;
                record = *stored;
                return true;
            },
            std::chrono::seconds(60)));
    }

    // The take's own LTC track, read by libltc, carries the run's start label
    // at its start: the first picture's frame of sound.
    // The file plays at its reader's pace, so where the take laid silence
    // (the reader fell behind) its sound goes on from the sample before.
    void expectRunStartsOnItsTrack(const QString& movie, const TimecodeSegment& run, LTCTrack& track)
    {
        track = ltcTrackOf(movie, app.folder, rate);
        ASSERT_GT(track.frames.size(), 150u);
        expectRunStartsOnTrack(track, run, rate,
                               {playedFrameSamples(rate, kSlowNoisyTape.speed), TapeOverSilence::stoodStill});
    }

    WiredApp app{{}, WiredApp::Windows::shownMainWindow};
    AppManagers& m = *app.managers;
    AudioSetupManager& audio = m.audioSetup();
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    CueManager& cues = m.cueManager();
    const PeerRate& rate = kPeerRates[1];
    LiveTakeController* controller = nullptr;
    std::optional<QSignalSpy> started;
    std::optional<QSignalSpy> ended;
};

TEST_F(AppLTCTakePeer, ATakesTimecodeIsUnbrokenWhileItsLTCPlaysSlowWithNoiseAndStartsOnItsOwnTrack)
{
    // A machine busy twice over: two busy processes per core.
    const BusyLoad load(2);
    // A minute of the tape (66 s played).
    ASSERT_NO_FATAL_FAILURE(play(libltcSignal(rate, 25 * 60, kSlowNoisyTape).samples));

    // The timecode chip's reading: locked, at 25 frames a second once a
    // second's last frame number proved it (22.5 frames a second played
    // passes for 24 until then).
    ASSERT_TRUE(waitUntil([&] { return state.ltcStatus() == LTCStatus::locked && state.detectedFps() == 25.0; },
                          std::chrono::seconds(30)))
        << state.timecodeClock().currentLTC().toStdString() << " at " << state.detectedFps().value_or(0);

    QSignalSpy statusChanges(&state, &AppState::ltcStatusChanged);
    state.setRequestRecord(true);
    ASSERT_TRUE(waitUntil([&] { return started->count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started->first().first().toBool());
    ASSERT_TRUE(waitUntil([&] { return state.recordingTimestamp > 8.0; }, std::chrono::seconds(90)));

    // One run from the take's first picture, whatever the tape's speed.
    const QList<TimecodeSegment> runs = cues.timecodeSegmentsIncludingOpen();
    ASSERT_EQ(runs.size(), 1) << (runs.size() > 1 ? runs.at(1).startLTC.toStdString() : std::string());
    const TimecodeSegment run = runs.first();
    EXPECT_EQ(run.startTime, 0);
    EXPECT_GT(run.duration, 7.5);
    EXPECT_EQ(run.source, TimecodeSource::ltcAudio);
    EXPECT_EQ(cues.ltcSections().size(), 1);
    EXPECT_EQ(statusChanges.count(), 0) << "the timecode did not stay locked";
    EXPECT_EQ(state.ltcStatus(), LTCStatus::locked);
    const auto startLabel = Timecode::parse(run.startLTC, false, 25);
    const auto endLabel = Timecode::parse(run.endLTC, false, 25);
    ASSERT_TRUE(startLabel && endLabel) << run.startLTC.toStdString() << " " << run.endLTC.toStdString();
    // At 0.9x, 25 labels take 1.11 s.
    EXPECT_NEAR(double(endLabel->totalFrames() - startLabel->totalFrames()), run.duration * 25 * 0.9, 3.0);

    state.setRequestStop(true);
    QString movie;
    SidecarData record;
    ASSERT_NO_FATAL_FAILURE(finishedTake(movie, record, std::chrono::seconds(60)));
    LTCTrack track;
    expectRunStartsOnItsTrack(movie, run, track);
}

// "Record When Timecode Runs" on the same tape: switched on while the input
// hears only the tape's noise, it starts a take by itself once the LTC runs;
// the take keeps one run from its first picture to where the LTC ends, with
// its LTC track to that end; once the LTC has gone, the trigger stops its own
// take after the hold, and starts no other on the noise that follows.
TEST_F(AppLTCTakePeer, RecordWhenTimecodeRunsStartsATakeOnTheSlowNoisyLTCThatHoldsOneRunAndStopsAfterItsHold)
{
    // Eight seconds of noise, 20 s of the tape's LTC (450 labels at 0.9x),
    // then noise to the end.
    const PeerSignal ltc = libltcSignal(rate, 450, kSlowNoisyTape);
    std::vector<float> samples = noiseAlone(ltc.samples, 8, 1);
    samples.insert(samples.end(), ltc.samples.begin(), ltc.samples.end());
    const std::vector<float> tail = noiseAlone(ltc.samples, 150, 2);
    samples.insert(samples.end(), tail.begin(), tail.end());
    ASSERT_NO_FATAL_FAILURE(play(samples));

    TimecodeRecordTrigger& trigger = m.timecodeRecordTrigger();
    ASSERT_EQ(state.modeState(), AppMode::live);
    trigger.setStopDelay(2);
    trigger.setEnabled(true);

    ASSERT_TRUE(waitUntil([&] { return started->count() == 1; }, std::chrono::seconds(90)))
        << TimecodeRecordTrigger::stateRawValue(trigger.state()).toStdString();
    ASSERT_TRUE(started->first().first().toBool());
    EXPECT_TRUE(waitUntil([&] { return trigger.ownsTake(); }));

    // The trigger ends the take itself, for the timecode's silence.
    QString movie;
    SidecarData record;
    ASSERT_NO_FATAL_FAILURE(finishedTake(movie, record, std::chrono::seconds(150)));
    EXPECT_TRUE(state.lastStopRequest.startsWith(QStringLiteral("timecode silent for the stop delay")))
        << state.lastStopRequest.toStdString();
    EXPECT_EQ(trigger.state(), TimecodeRecordTrigger::State::idle);
    EXPECT_FALSE(trigger.ownsTake());
    EXPECT_EQ(started->count(), 1) << "the take was stopped and started again";
    EXPECT_EQ(ended->count(), 1);

    // One run from the take's first picture to the LTC's end.
    ASSERT_TRUE(record.timecodeSegments);
    ASSERT_EQ(record.timecodeSegments->size(), 1)
        << (record.timecodeSegments->size() > 1 ? record.timecodeSegments->at(1).startLTC.toStdString() : std::string());
    const TimecodeSegment run = record.timecodeSegments->first();
    EXPECT_EQ(run.startTime, 0);
    EXPECT_EQ(run.source, TimecodeSource::ltcAudio);
    // The live view's LTC sections of the finished take: one.
    EXPECT_EQ(cues.ltcSections().size(), 1);
    const auto lastPlayed = Timecode::parse(ltc.labels.back(), false, 25);
    const auto endLabel = Timecode::parse(run.endLTC, false, 25);
    ASSERT_TRUE(lastPlayed && endLabel) << run.endLTC.toStdString();
    EXPECT_GE(endLabel->totalFrames(), lastPlayed->totalFrames() - 2) << run.endLTC.toStdString();

    LTCTrack track;
    ASSERT_NO_FATAL_FAILURE(expectRunStartsOnItsTrack(movie, run, track));
    const auto lastInTrack = Timecode::parse(track.frames.back().label, false, 25);
    ASSERT_TRUE(lastInTrack);
    EXPECT_NEAR(double(lastInTrack->totalFrames()), double(lastPlayed->totalFrames()), 2.0)
        << track.frames.back().label.toStdString();
}

}  // namespace AppLTCTakeTest_cpp
