// What the audio setup does with every captured buffer set, on the capture
// thread the application uses: track meters, the LTC input (meter, decoder,
// the wrong-channel check) and the monitor; and the main-thread side around
// it: the 20 Hz meter tick, bus meters, the silent-input measure, the input
// checks and the track editors.

#include "audio/AudioMeterKeeper.h"
#include "audio/AudioMeters.h"
#include "audio/AudioMonitor.h"
#include "audio/AudioSetupManager.h"

#include "AudioSetupRig.h"
#include "AudioSignals.h"
#include "foundation/SerialQueue.h"
#include "timecode/LTCDecoder.h"
#include "timecode/LTCSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace AudioSetupCaptureTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

// `seconds` of 25 fps LTC from 10:00:00:00 at ±0.5.
std::vector<float> ltcSignal(double seconds, std::int64_t firstFrame = 0)
{
    std::vector<float> out;
    float last = 0.5f;
    const auto frames = static_cast<std::int64_t>(seconds * 25);
    for (std::int64_t f = firstFrame; f < firstFrame + frames; ++f) {
        const std::vector<float> frame = LTCSynth::renderFrame(10, 0, f / 25, f % 25, false, 25, last);
        out.insert(out.end(), frame.begin(), frame.end());
        last = out.back();
    }
    return out;
}

struct CaptureRig : AudioSetupRig {
    explicit CaptureRig(QList<AudioDeviceInfo> devices = {audioDeviceInfo(QStringLiteral("in-2"), 2, 0),
                                                          audioDeviceInfo(QStringLiteral("out-2"), 0, 2, 0, true)})
    {
        system->setDevices(std::move(devices));
        meterTickInterval = 50ms;
        start();
        manager->setPgmDevice(manager->inputDevices().first());
    }
    AudioSetupManager& m() { return *manager; }
    // One buffer set on a capture thread of its own, as the camera manager's
    // audio queue hands it over, then what the meters publish.
    void capture(const std::vector<std::vector<float>>& channels, const QString& uid = QStringLiteral("in-2"),
                 double rate = 48000)
    {
        std::thread([&] { manager->handleAllChannelBuffers(channels, rate, uid); }).join();
        manager->meterKeeper().flushDelivery();
        test::processEvents(5);
    }
    void advance(std::chrono::nanoseconds by) { scheduler.advance(by); }
};

TEST(AudioSetupCapture, TrackAndLTCLevelsReachTheMetersFromTheCaptureThread)
{
    CaptureRig rig;
    rig.m().setLtcDevice(std::nullopt);  // the LTC rides on the programme device
    rig.m().setLtcChannelIndex(1);
    const std::uint64_t decodedBefore = LTCDecoder::shared()->statistics().framesSynced;
    const std::vector<float> ltc = ltcSignal(1.0);
    rig.capture({sine(1000, 1.0, ltc.size()), ltc});

    const QList<float> levels = rig.m().meters().trackLevels();
    ASSERT_EQ(levels.size(), 3);
    EXPECT_NEAR(levels[0], 0.925, 2e-3);  // full-scale sine
    EXPECT_NEAR(levels[1], 0.8495, 2e-3); // the LTC channel (-6 dBFS) is also the Comms track
    EXPECT_EQ(levels[2], 0.0f);           // the device has no third channel
    // ±0.5 square-ish LTC is about -6 dBFS: (60 - 6) / 60 on the LTC scale.
    EXPECT_NEAR(rig.m().meters().ltcSignalLevel(), 0.9, 0.01);
    EXPECT_TRUE(rig.m().meters().ltcLastSignalAt().isValid());
    // The same samples went to the shared decoder.
    EXPECT_GE(LTCDecoder::shared()->statistics().framesSynced, decodedBefore + 10);

    // Another device's buffers leave the programme tracks and the LTC alone.
    rig.capture({std::vector<float>(480, 0.0f), std::vector<float>(480, 0.0f)}, QStringLiteral("elsewhere"));
    EXPECT_EQ(rig.m().meters().trackLevels(), levels);
}

TEST(AudioSetupCapture, TheTickPullsDownAStoppedDeviceAndMovesTheBusMeters)
{
    CaptureRig rig;
    rig.capture({sine(1000, 1.0, 4800), sine(1000, 1.0, 4800)});
    ASSERT_GT(rig.m().meters().trackLevels().at(0), 0.9f);
    rig.advance(450ms);
    EXPECT_GT(rig.m().meters().trackLevels().at(0), 0.9f);
    // From 0.5 s after the last buffer, by 0.7 a tick.
    rig.advance(100ms);
    EXPECT_LT(rig.m().meters().trackLevels().at(0), 0.925f * 0.7f + 1e-3f);
    rig.advance(1s);
    EXPECT_EQ(rig.m().meters().trackLevels().at(0), 0.0f);

    rig.m().setOutputBuses({OutputBus{QUuid::createUuid(), QStringLiteral("A"), QString(), 0, std::nullopt, 1, std::nullopt},
                            OutputBus{QUuid::createUuid(), QStringLiteral("B"), QString(), 1, std::nullopt, 1, std::nullopt}});
    rig.m().setBusTargetLevels({0.8f});
    rig.advance(50ms);
    EXPECT_EQ(rig.m().meters().outputBusLevels(), (QList<float>{0.8f, 0.0f}));
    rig.m().setBusTargetLevels({});
    rig.advance(50ms);
    ASSERT_EQ(rig.m().meters().outputBusLevels().size(), 2);
    EXPECT_NEAR(rig.m().meters().outputBusLevels().at(0), 0.704, 1e-5);
    rig.m().clearBusLevel(0);
    EXPECT_EQ(rig.m().meters().outputBusLevels().at(0), 0.0f);
}

TEST(AudioSetupCapture, SilenceIsMeasuredFromLiveModeOverCountedTracks)
{
    CaptureRig rig;
    EXPECT_FALSE(rig.m().secondsSinceAudibleSignal(rig.m().monotonicNow()));
    rig.m().setLiveSince(rig.m().monotonicNow());
    rig.advance(61s);
    // Never heard: silent since live mode began; the default alert waits 60 s.
    ASSERT_TRUE(rig.m().secondsSinceAudibleSignal(rig.m().monotonicNow()));
    EXPECT_NEAR(*rig.m().secondsSinceAudibleSignal(rig.m().monotonicNow()), 61, 1e-6);
    EXPECT_TRUE(rig.m().silentAlertHolds(rig.m().monotonicNow()));
    EXPECT_EQ(AudioSetupManager::silentAlertText(61), QStringLiteral("AUDIO SILENT FOR 1 MINUTE"));

    rig.defaults.set(QStringLiteral("corvallet.audio.silentAlertSeconds"), 1000);
    EXPECT_EQ(rig.m().silentAlertSeconds(), 600);
    EXPECT_FALSE(rig.m().silentAlertHolds(rig.m().monotonicNow()));

    // A -50 dBFS buffer on the programme track is sound (measured before the gain).
    QList<AudioTrack> tracks = rig.m().tracks();
    tracks[0].gain = 0;
    rig.m().setTracks(tracks);
    rig.capture({sine(1000, std::sqrt(2.0) * std::pow(10.0, -50 / 20.0), 4800), std::vector<float>(4800, 0.0f)});
    EXPECT_NEAR(*rig.m().secondsSinceAudibleSignal(rig.m().monotonicNow()), 0, 1e-6);

    // Every track muted or disabled: no measure at all.
    for (AudioTrack& track : tracks)
        track.isMuted = true;
    rig.m().setTracks(tracks);
    EXPECT_FALSE(rig.m().secondsSinceAudibleSignal(rig.m().monotonicNow()));
    rig.m().setLiveSince(std::nullopt);
    EXPECT_FALSE(rig.m().liveSince());
}

TEST(AudioSetupCapture, TheCapturedChannelReachesTheMonitor)
{
    CaptureRig rig;
    rig.m().startMonitoring(MonitorSource::track(rig.m().tracks().at(1).id));
    rig.m().monitor().engineQueue().sync([] {});
    ASSERT_TRUE(rig.m().monitor().isRunning());
    const auto output = rig.system->lastOutput();
    ASSERT_TRUE(output);
    rig.capture({std::vector<float>(480, 0.0f), std::vector<float>(480, 0.25f)});
    rig.capture({std::vector<float>(480, 0.0f), std::vector<float>(480, 0.25f)});
    const AudioBuffer played = output->pull(960);
    // The fade-in has ended by the second buffer: channel 1 at unity gain.
    EXPECT_NEAR(played.sample(0, 959), 0.25f, 1e-6);
}

// Timecode on the wrong channel: found at most every 3 s, reported once per
// new finding, cleared without a message.
TEST(AudioSetupCapture, TimecodeOnAnotherChannelIsFoundAndReportedOnce)
{
    CaptureRig rig;
    rig.m().setLtcDevice(rig.m().inputDevices().first());
    rig.m().setLtcChannelIndex(0);
    const std::vector<float> ltc = ltcSignal(0.2);
    const std::vector<float> quiet(ltc.size(), 0.0f);
    const QString warning = QStringLiteral("WARN audio.capture Timecode looks like it is on channel 2, not the selected channel 1");
    const auto check = [&](const std::vector<std::vector<float>>& channels) {
        rig.advance(3100ms);
        rig.capture(channels);
        rig.advance(50ms);  // the tick publishes the answer
    };

    check({quiet, ltc});
    EXPECT_EQ(rig.m().misroutedLTCChannel(), 1);
    EXPECT_EQ(rig.logCount(warning), 1);
    check({quiet, ltc});
    EXPECT_EQ(rig.logCount(warning), 1);

    // Within 3 s of the last check nothing is looked at.
    rig.capture({ltc, quiet});
    rig.advance(50ms);
    EXPECT_EQ(rig.m().misroutedLTCChannel(), 1);

    // The selection moves to the timecode: cleared, no message.
    rig.m().setLtcChannelIndex(1);
    check({quiet, ltc});
    EXPECT_FALSE(rig.m().misroutedLTCChannel());
    EXPECT_EQ(rig.logCount(QStringLiteral("Timecode looks like")), 1);

    // The timecode moves back: reported again, channels counted from 1.
    check({ltc, quiet});
    EXPECT_EQ(rig.m().misroutedLTCChannel(), 0);
    EXPECT_EQ(rig.logCount(QStringLiteral("WARN audio.capture Timecode looks like it is on channel 1, not the selected channel 2")), 1);
}

TEST(AudioSetupCapture, AOneChannelOrAmbiguousLTCDeviceIsNotReported)
{
    CaptureRig rig({audioDeviceInfo(QStringLiteral("in-3"), 3, 0), audioDeviceInfo(QStringLiteral("mono"), 1, 0),
                    audioDeviceInfo(QStringLiteral("out-2"), 0, 2, 0, true)});
    const std::vector<float> ltc = ltcSignal(0.2);
    const std::vector<float> quiet(ltc.size(), 0.0f);
    rig.m().setLtcDevice(rig.m().inputDevices().at(0));
    rig.m().setLtcChannelIndex(0);
    rig.advance(3100ms);
    rig.capture({quiet, ltc, ltc}, QStringLiteral("in-3"));
    rig.advance(50ms);
    EXPECT_FALSE(rig.m().misroutedLTCChannel());

    rig.m().setLtcDevice(rig.m().inputDevices().at(1));
    rig.m().setLtcChannelIndex(1);  // beyond the device: the LTC step does nothing
    rig.advance(3100ms);
    rig.capture({ltc}, QStringLiteral("mono"));
    rig.advance(50ms);
    EXPECT_EQ(rig.m().meters().ltcSignalLevel(), 0.0f);
    rig.m().setLtcChannelIndex(0);
    rig.advance(3100ms);
    rig.capture({ltc}, QStringLiteral("mono"));
    rig.advance(50ms);
    EXPECT_GT(rig.m().meters().ltcSignalLevel(), 0.8f);
    EXPECT_FALSE(rig.m().misroutedLTCChannel());
    EXPECT_EQ(rig.logCount(QStringLiteral("Timecode looks like")), 0);
}

TEST(AudioSetupInputChecks, AnInputWithoutACaptureDeviceIsReportedOncePerUID)
{
    CaptureRig rig({audioDeviceInfo(QStringLiteral("JACK:system"), 2, 0), audioDeviceInfo(QStringLiteral("Core:odd"), 2, 0)});
    QStringList asked;
    rig.m().setCaptureDeviceLookup([&asked](const QString& uid) {
        asked.append(uid);
        return CaptureDevice::audioInput(uid, uid);
    });
    const QString unrecordable = QStringLiteral(
        "WARN audio.capture Core:odd Name is listed as an input but has no capture device (Core:odd), it cannot be recorded.");

    EXPECT_TRUE(rig.m().captureDeviceForInput(rig.m().inputDevices().at(0)));
    EXPECT_FALSE(rig.m().captureDeviceForInput(rig.m().inputDevices().at(1)));
    EXPECT_FALSE(rig.m().captureDeviceForInput(rig.m().inputDevices().at(1)));
    EXPECT_EQ(rig.logCount(unrecordable), 1);

    // A device that is gone has no capture device either.
    AudioDevice gone;
    gone.uid = QStringLiteral("JACK:gone");
    gone.name = QStringLiteral("Gone");
    EXPECT_FALSE(rig.m().captureDeviceForInput(gone));
    EXPECT_FALSE(rig.m().captureDeviceForInput(gone));
    EXPECT_EQ(rig.logCount(QStringLiteral("Gone is listed as an input but has no capture device (JACK:gone)")), 1);
    EXPECT_EQ(rig.m().warnedUncapturableUIDs(), (QSet<QString>{"Core:odd", "JACK:gone"}));

    // None given: this computer's default capture.
    asked.clear();
    EXPECT_TRUE(rig.m().captureDeviceForInput(std::nullopt));
    EXPECT_EQ(asked, QStringList{AudioSetupManager::defaultCaptureUID()});
}

TEST(AudioSetupInputChecks, AuxiliaryDevicesAndTrackEditors)
{
    CaptureRig rig({audioDeviceInfo(QStringLiteral("in-2"), 2, 0), audioDeviceInfo(QStringLiteral("usb"), 2, 0)});
    AudioSetupManager& m = rig.m();
    m.setLtcDevice(std::nullopt);
    EXPECT_TRUE(m.auxCaptureDeviceUIDs(m.tracks()).isEmpty());

    m.setTrackDevice(1, QStringLiteral("usb"));
    m.setTrackDevice(2, QStringLiteral("usb"));
    m.setTrackChannel(2, -3);
    m.setTrackChannel(7, 1);
    m.setTrackDevice(-1, QStringLiteral("usb"));
    EXPECT_EQ(m.tracks().at(2).channelIndex, 0);
    EXPECT_EQ(m.auxCaptureDeviceUIDs(m.tracks()), QSet<QString>{"usb"});

    m.setLtcDevice(m.inputDevices().at(0));
    QList<AudioTrack> emptyUID = m.tracks();
    emptyUID[1].deviceUID = QString();
    EXPECT_EQ(m.auxCaptureDeviceUIDs(emptyUID), (QSet<QString>{"usb", "in-2"}));

    // The capture threads meter by the edited tracks: track 2 now reads usb's first channel.
    m.setTrackDevice(1, std::nullopt);
    rig.capture({sine(1000, 1.0, 480), std::vector<float>(480, 0.0f)}, QStringLiteral("usb"));
    const QList<float> levels = m.meters().trackLevels();
    EXPECT_EQ(levels.at(1), 0.0f);
    EXPECT_NEAR(levels.at(2), 0.925, 2e-3);
}

}  // namespace

}  // namespace AudioSetupCaptureTest_cpp
