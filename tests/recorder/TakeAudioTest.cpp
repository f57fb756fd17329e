// The sound of a take through the recorder's threaded path: tracks and LTC
// from their devices and channels, conversion to 48 kHz, the audio delay,
// sound captured before the first frame, read back from the finished movie
// with FFmpeg as 16-bit samples (QuickTime takes keep them as linear PCM).
#include "recorder/RecordingManager.h"

#include "foundation/UserDefaults.h"
#include "platform/media/JackCycleGaps.h"
#include "platform/media/MovieWriter.h"
#include "recorder/TakeAudioPath.h"
#include "recorder/WriterMoveBound.h"
#include "recording/DeviceClockFollower.h"
#include "recording/StreamingLinearResampler.h"

#include "support/LogCapture.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <deque>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <numbers>
#include <thread>

namespace corvallet {
namespace TakeAudioTest_cpp {

namespace {

constexpr std::int64_t kBaseNs = 1000'000'000'000;  // the manual clock's start: capture times are host times

// A track of the movie as 16-bit samples; empty when FFmpeg cannot read it.
std::vector<qint16> decodeAudioTrack(const QString& path, int audioIndex, bool expectSound = true)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", QStringLiteral("0:a:%1").arg(audioIndex),
                                             "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        if (expectSound)
            ADD_FAILURE() << process.readAllStandardError().toStdString();
        return {};
    }
    const QByteArray data = process.readAllStandardOutput();
    std::vector<qint16> samples(std::size_t(data.size()) / 2);
    std::memcpy(samples.data(), data.constData(), samples.size() * 2);
    return samples;
}

qint16 pcm16(double value)
{
    return qint16(std::clamp(std::trunc(value * 32767.0), -32768.0, 32767.0));
}

MediaTime captureTime(std::int64_t frame, double rate)
{
    return MediaTime{kBaseNs + std::llround(double(frame) * 1e9 / rate), MediaTime::kNanosecondScale};
}

VideoSample frameAt(int index)
{
    VideoSample sample;
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 48);
    for (int y = 0; y < 48; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 90, 64 * 4);
    sample.presentationTime = captureTime(index, 25);
    frame.setPresentationTime(sample.presentationTime);
    sample.image = frame;
    return sample;
}

// One device's captured sound: `channels` functions of the sample index at
// `rate`, cut into blocks, interleaved or planar.
struct Device {
    QString uid;
    double rate = 48000;
    AudioBuffer::Layout layout = AudioBuffer::Layout::interleaved;
    std::vector<std::function<float(std::int64_t)>> channels;

    AudioBuffer block(std::int64_t first, std::int64_t frames) const
    {
        const int count = int(channels.size());
        std::vector<float> samples(std::size_t(frames * count));
        for (std::int64_t n = 0; n < frames; ++n)
            for (int c = 0; c < count; ++c) {
                const std::size_t at = layout == AudioBuffer::Layout::interleaved ? std::size_t(n * count + c)
                                                                                  : std::size_t(c * frames + n);
                samples[at] = channels[std::size_t(c)](first + n);
            }
        return AudioBuffer::fromSamples(layout, count, std::move(samples), rate, captureTime(first, rate));
    }
};

float rampAt(std::int64_t n)
{
    return float((n % 1000) - 500) / 1000.0f;
}

class TakeAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg is needed";
    }

    RecordingManager::TakeSettings settings(const QString& name)
    {
        RecordingManager::TakeSettings take;
        take.outputPath = dir.filePath(name);
        take.codec = VideoCodec::proResLT;  // linear PCM: the samples come back exactly
        take.primaryDeviceUID = QStringLiteral("desk");
        return take;
    }
    // The same with one track, "Desk".
    RecordingManager::TakeSettings deskTake(const QString& name)
    {
        RecordingManager::TakeSettings take = settings(name);
        RecordingTrack track;
        track.name = QStringLiteral("Desk");
        take.tracks = {track};
        return take;
    }

    // Frames of one second at 25 fps, each device's sound in 10 ms blocks
    // between them, as the capture threads deliver them.
    void recordOneSecond(const std::vector<Device>& devices)
    {
        recorder.appendVideo(frameAt(0));
        std::vector<std::int64_t> next(devices.size(), 0);
        for (int f = 1; f <= 25; ++f) {
            for (std::size_t d = 0; d < devices.size(); ++d) {
                const std::int64_t blockFrames = std::llround(devices[d].rate / 100);
                const auto until = std::llround(devices[d].rate * f / 25.0);
                while (next[d] < until) {
                    recorder.appendAudio(devices[d].block(next[d], blockFrames), devices[d].uid);
                    next[d] += blockFrames;
                }
            }
            if (f < 25)
                recorder.appendVideo(frameAt(f));
        }
    }

    // Everything handed to the recorder so far has been written.
    void drain()
    {
        std::atomic<bool> reached = false;
        recorder.onWriterQueue([&] { reached = true; });
        ASSERT_TRUE(test::waitUntil([&] { return reached.load(); }));
    }

    std::optional<QString> stop()
    {
        drain();
        std::optional<QString> finished;
        bool done = false;
        recorder.stop([&](std::optional<QString> path) {
            finished = path;
            done = true;
        });
        EXPECT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(30)));
        recorderLog.settle();
        if (!finished)
            ADD_FAILURE() << recorderLog.lines().join(QLatin1Char('\n')).toStdString();
        return finished;
    }

    test::LogCapture recorderLog{QStringLiteral("recording")};
    QDir dir{test::makeTempDir(QStringLiteral("takeaudio"))};
    UserDefaults defaults{dir.filePath("defaults.json")};
    ManualClock clock{std::chrono::nanoseconds(kBaseNs)};
    RecordingManager recorder{defaults, clock};
};

TEST_F(TakeAudioTest, TracksAndLTCComeFromTheirDevicesAndChannels)
{
    test::LogCapture log(QStringLiteral("recording"));
    RecordingManager::TakeSettings take = settings(QStringLiteral("tracks.mov"));
    RecordingTrack programme;
    programme.name = QStringLiteral("Desk");
    programme.channelIndex = 1;  // the programme device: no device named
    RecordingTrack band;
    band.name = QStringLiteral("Band");
    band.channelIndex = 0;
    band.deviceUID = QStringLiteral("band");
    band.gain = 0.5f;
    RecordingTrack missing;
    missing.name = QStringLiteral("Missing channel");
    missing.channelIndex = 5;
    missing.deviceUID = QStringLiteral("band");
    take.tracks = {programme, band, missing};
    take.ltcDeviceUID = QStringLiteral("band");
    take.ltcChannelIndex = 1;
    recorder.start(take);

    Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved,
                {[](std::int64_t) { return 0.9f; }, rampAt}};
    // LTC-like square wave at full scale: clipping, written at half amplitude.
    Device bandDevice{QStringLiteral("band"), 48000, AudioBuffer::Layout::planar,
                      {[](std::int64_t) { return 0.4f; }, [](std::int64_t n) { return (n / 20) % 2 ? 1.0f : -1.0f; }}};
    // Sound of a device no track uses is ignored.
    Device other{QStringLiteral("other"), 48000, AudioBuffer::Layout::interleaved,
                 {[](std::int64_t) { return 0.7f; }}};
    recordOneSecond({desk, bandDevice, other});
    ASSERT_EQ(stop(), take.outputPath);

    const std::vector<qint16> deskTrack = decodeAudioTrack(take.outputPath, 0);
    const std::vector<qint16> bandTrack = decodeAudioTrack(take.outputPath, 1);
    const std::vector<qint16> missingTrack = decodeAudioTrack(take.outputPath, 2);
    const std::vector<qint16> ltcTrack = decodeAudioTrack(take.outputPath, 3);
    ASSERT_EQ(deskTrack.size(), 48000u);
    ASSERT_EQ(bandTrack.size(), 48000u);
    ASSERT_EQ(ltcTrack.size(), 48000u);
    // The channel its device lacks gave it no sound: silence over the take.
    ASSERT_EQ(missingTrack.size(), 48000u);
    for (std::size_t n = 0; n < 48000; ++n) {
        ASSERT_EQ(deskTrack[n], pcm16(rampAt(std::int64_t(n)))) << n;
        ASSERT_EQ(bandTrack[n], pcm16(0.4f * 0.5f)) << n;
        ASSERT_EQ(missingTrack[n], 0) << n;
        ASSERT_EQ(ltcTrack[n], ((n / 20) % 2 ? 16383 : -16383)) << n;
    }
    EXPECT_TRUE(log.waitForLine(QStringLiteral("WARN LTC input is clipping at the audio device, timecode recorded to "
                                               "the file may not decode. Reduce the LTC input gain.")));
    EXPECT_EQ(log.count(QStringLiteral("WARN LTC input is clipping at the audio device, timecode recorded to the file "
                                       "may not decode. Reduce the LTC input gain.")),
              1);
}

TEST_F(TakeAudioTest, A44100HzDeviceIsWrittenAt48kHzWithoutSeams)
{
    RecordingManager::TakeSettings take = settings(QStringLiteral("resampled.mov"));
    RecordingTrack track;
    track.name = QStringLiteral("Room");
    take.tracks = {track};
    recorder.start(take);
    const auto sine = [](double rate) {
        return [rate](std::int64_t n) { return float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(n) / rate)); };
    };
    recordOneSecond({Device{QStringLiteral("desk"), 44100, AudioBuffer::Layout::interleaved, {sine(44100)}}});
    ASSERT_EQ(stop(), take.outputPath);

    const std::vector<qint16> written = decodeAudioTrack(take.outputPath, 0);
    // 1 s at 44.1 kHz is 48,000 samples at 48 kHz; the converter holds back
    // at most the last input sample.
    ASSERT_GE(written.size(), 47998u);
    ASSERT_LE(written.size(), 48000u);
    // The 1 kHz tone at 48 kHz, sample for sample: a seam at a block edge
    // (every 441 input samples) would stand out by far more than the
    // interpolation's own error.
    double worst = 0;
    for (std::size_t n = 0; n < written.size(); ++n) {
        const double expected = 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(n) / 48000.0);
        worst = std::max(worst, std::abs(written[n] / 32767.0 - expected));
    }
    EXPECT_LT(worst, 0.004);
}

TEST_F(TakeAudioTest, TheAudioDelayStartsEveryTrackWithSilenceAndEndsWithThePicture)
{
    RecordingManager::TakeSettings take = deskTake(QStringLiteral("delayed.mov"));
    take.ltcChannelIndex = 1;
    take.audioDelayMs = 250;
    recorder.start(take);
    Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved,
                {rampAt, [](std::int64_t n) { return rampAt(n + 7) * 0.5f; }}};
    recordOneSecond({desk});
    ASSERT_EQ(stop(), take.outputPath);

    // The last frame starts at 0.96 s: the take ends one frame later, at
    // 1.0 s, and the sound captured in its last 250 ms is cut off.
    const std::vector<qint16> written = decodeAudioTrack(take.outputPath, 0);
    const std::vector<qint16> ltc = decodeAudioTrack(take.outputPath, 1);
    ASSERT_EQ(written.size(), 48000u);
    ASSERT_EQ(ltc.size(), 48000u);
    for (std::size_t n = 0; n < 12000; ++n) {
        ASSERT_EQ(written[n], 0) << n;
        ASSERT_EQ(ltc[n], 0) << n;
    }
    for (std::size_t n = 12000; n < 48000; ++n) {
        ASSERT_EQ(written[n], pcm16(rampAt(std::int64_t(n) - 12000))) << n;
        ASSERT_EQ(ltc[n], pcm16(rampAt(std::int64_t(n) - 12000 + 7) * 0.5f * 0.5f)) << n;
    }
}

TEST_F(TakeAudioTest, SoundCapturedBeforeTheFirstFrameIsWrittenFromTakeTimeZero)
{
    RecordingManager::TakeSettings take = deskTake(QStringLiteral("early.mov"));
    recorder.start(take);
    Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {rampAt}};
    // Sound reaches the writer queue before the first frame does: 0.2 s
    // before the frame (dropped: too early), then from 0.05 s before it on
    // (its part before the frame is cut so the rest starts with the picture).
    const auto shifted = [&](std::int64_t first, std::int64_t frames) {
        AudioBuffer buffer = desk.block(first, frames);
        buffer.setPresentationTime(captureTime(first - 2400, 48000));
        return buffer;
    };
    AudioBuffer tooEarly = shifted(0, 480);
    tooEarly.setPresentationTime(captureTime(-9600, 48000));
    recorder.appendAudio(tooEarly, desk.uid);
    recorder.appendAudio(shifted(0, 4800), desk.uid);  // -0.05 s to 0.05 s
    for (std::int64_t first = 4800; first < 48000 + 2400; first += 480)
        recorder.appendAudio(shifted(first, 480), desk.uid);
    for (int f = 0; f < 25; ++f)
        recorder.appendVideo(frameAt(f));
    ASSERT_EQ(stop(), take.outputPath);

    const std::vector<qint16> written = decodeAudioTrack(take.outputPath, 0);
    ASSERT_EQ(written.size(), 48000u);
    for (std::size_t n = 0; n < written.size(); ++n)
        ASSERT_EQ(written[n], pcm16(rampAt(std::int64_t(n) + 2400))) << n;
}

TEST_F(TakeAudioTest, SoundStampedFarAheadOfTheClockIsDropped)
{
    RecordingManager::TakeSettings take = deskTake(QStringLiteral("ahead.mov"));
    recorder.start(take);
    Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {rampAt}};
    recorder.appendVideo(frameAt(0));
    recorder.appendAudio(desk.block(0, 24000), desk.uid);
    // The host clock stands at the first frame: 5.1 s later is more than 5 s ahead of it.
    AudioBuffer ahead = desk.block(24000, 480);
    ahead.setPresentationTime(captureTime(5 * 48000 + 4800, 48000));
    recorder.appendAudio(ahead, desk.uid);
    AudioBuffer withinReach = desk.block(24000, 24000);
    recorder.appendAudio(withinReach, desk.uid);
    for (int f = 1; f < 25; ++f)
        recorder.appendVideo(frameAt(f));
    ASSERT_EQ(stop(), take.outputPath);
    const std::vector<qint16> written = decodeAudioTrack(take.outputPath, 0);
    ASSERT_EQ(written.size(), 48000u);
    for (std::size_t n = 0; n < written.size(); ++n)
        ASSERT_EQ(written[n], pcm16(rampAt(std::int64_t(n)))) << n;
}

TEST_F(TakeAudioTest, SoundWhoseTimesJumpBackIsNotWrittenTwice)
{
    RecordingManager::TakeSettings take = deskTake(QStringLiteral("backwards.mov"));
    recorder.start(take);
    Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {rampAt}};
    recorder.appendVideo(frameAt(0));
    for (std::int64_t first = 0; first < 24000; first += 480)
        recorder.appendAudio(desk.block(first, 480), desk.uid);
    // The device's times jump back (its sound repeats), then go on.
    for (std::int64_t first = 12000; first < 24000; first += 480) {
        AudioBuffer repeated = desk.block(first + 100, 480);
        repeated.setPresentationTime(captureTime(first, 48000));
        recorder.appendAudio(repeated, desk.uid);
    }
    for (std::int64_t first = 24000; first < 48000; first += 480)
        recorder.appendAudio(desk.block(first, 480), desk.uid);
    for (int f = 1; f < 25; ++f)
        recorder.appendVideo(frameAt(f));
    ASSERT_EQ(stop(), take.outputPath);
    const std::vector<qint16> written = decodeAudioTrack(take.outputPath, 0);
    ASSERT_EQ(written.size(), 48000u);
    for (std::size_t n = 0; n < written.size(); ++n)
        ASSERT_EQ(written[n], pcm16(rampAt(std::int64_t(n)))) << n;
    EXPECT_TRUE(recorderLog.waitForLine(QStringLiteral(
        "WARN Audio track 1: captured sound went back in time by 250.0 ms; what it repeats of the sound written "
        "already is left out.")));
}

// A ramp over a second: each sample's value names its place in the second.
float secondRampAt(std::int64_t n)
{
    return float((n % 48000) - 24000) / 24000.0f;
}

// How far (in samples) the sound written at `n` lies from where it was
// captured, from its ramp value; none for silence.
std::optional<std::int64_t> placementError(std::int64_t n, qint16 value)
{
    if (value == 0)
        return std::nullopt;
    const std::int64_t captured = std::llround(double(value) / 32767.0 * 24000.0) + 24000;
    std::int64_t error = (n % 48000) - captured;
    if (error >= 24000)
        error -= 48000;
    if (error < -24000)
        error += 48000;
    return error;
}

// Whether the ramp wraps within a few samples of `n` in `written`: the
// lane's resampler (once it follows its device's clock) rings there, and
// the values read back name no place.
bool nearAWrap(const std::vector<qint16>& written, std::size_t n)
{
    const std::size_t reach = 2 * DeviceClockFollower::kHalfTaps;
    for (std::size_t at = n > reach ? n - reach : 1; at < std::min(written.size(), n + reach); ++at)
        if (std::abs(int(written[at]) - int(written[at - 1])) > 3000)
            return true;
    return false;
}

// A device whose sound library calls back ten times too fast for half a
// second (its reads failing at once, each call handing on the last buffer
// again, stamped as it comes): the track holds no more sound than the time
// it covers, the sound after it lies at its capture time within the stamps'
// jitter, and the log says so once.
TEST_F(TakeAudioTest, SoundGivenFasterThanItsTimeNeverRunsTheTrackAhead)
{
    RecordingManager::TakeSettings take = deskTake(QStringLiteral("ahead.mov"));
    recorder.start(take);
    Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {secondRampAt}};
    std::int64_t next = 0;
    for (int f = 0; f < 50; ++f) {
        recorder.appendVideo(frameAt(f));
        for (; next < std::int64_t(f + 1) * 48000 / 25; next += 480) {
            if (next < 24000 || next >= 48000) {
                recorder.appendAudio(desk.block(next, 480), desk.uid);
                continue;
            }
            for (int again = 0; again < 10; ++again) {
                AudioBuffer stale = desk.block(next, 480);
                stale.setPresentationTime(captureTime(next + again * 48, 48000));
                recorder.appendAudio(stale, desk.uid);
            }
        }
    }
    ASSERT_EQ(stop(), take.outputPath);
    const std::vector<qint16> written = decodeAudioTrack(take.outputPath, 0);
    EXPECT_LE(written.size(), std::size_t(96000 + TakeAudioPath::kPlacementJitterLimit));
    // From where the stale sound laid last (within the jitter past its time)
    // has passed.
    std::int64_t worst = 0;
    for (std::size_t n = 48000 + 2 * TakeAudioPath::kPlacementJitterLimit; n < written.size(); ++n)
        if (const std::optional<std::int64_t> error = placementError(std::int64_t(n), written[n]);
            error && !nearAWrap(written, n))
            worst = std::max(worst, std::abs(*error));
    EXPECT_LE(worst, TakeAudioPath::kPlacementJitterLimit + 1);
    const QString ahead = QStringLiteral("WARN Audio track 1: its device gave more sound than the time it covers");
    EXPECT_TRUE(test::waitUntil([&] {
        return std::count_if(recorderLog.lines().begin(), recorderLog.lines().end(),
                             [&](const QString& line) { return line.startsWith(ahead); })
               == 1;
    }));
}

struct GapCase {
    const char* name;
    // Whether the device gave the 10 ms block starting at this sample.
    std::function<bool(std::int64_t first)> heard;
    // How far any sample may lie from its capture time: the tolerance, and
    // for short gaps the drift a lane allows before it has measured its
    // stamps, and one gap more, until the blocks after it show it was sound
    // the device did not give.
    std::int64_t bound = TakeAudioPath::kPlacementToleranceSamples;
};

class TakeAudioGapTest : public TakeAudioTest, public ::testing::WithParamInterface<GapCase> {};

// Every track lays each block at its own capture time: where no sound came
// (the device or its sound server gone for a while, paused again and again,
// cycles lost) it holds silence of the same length, so the sound after it
// stays on its picture to the end of the take, and the log says the gap.
TEST_P(TakeAudioGapTest, EveryTrackLiesAtItsCaptureTimeAcrossWhatItDidNotHear)
{
    RecordingManager::TakeSettings take = settings(QStringLiteral("gaps.mov"));
    RecordingTrack first;
    first.name = QStringLiteral("Desk L");
    RecordingTrack second = first;
    second.name = QStringLiteral("Desk R");
    second.channelIndex = 1;
    take.tracks = {first, second};
    recorder.start(take);
    Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {secondRampAt, secondRampAt}};
    std::int64_t next = 0;
    for (int f = 0; f < 50; ++f) {
        recorder.appendVideo(frameAt(f));
        for (; next < std::int64_t(f + 1) * 48000 / 25; next += 480)
            if (GetParam().heard(next))
                recorder.appendAudio(desk.block(next, 480), desk.uid);
    }
    ASSERT_EQ(stop(), take.outputPath);
    for (int track = 0; track < 2; ++track) {
        SCOPED_TRACE(track);
        const std::vector<qint16> written = decodeAudioTrack(take.outputPath, track);
        // To the end of the take, short of it by no more than the placement
        // allows.
        ASSERT_LE(written.size(), 96000u);
        ASSERT_GE(written.size(), std::size_t(96000 - GetParam().bound));
        std::int64_t worst = 0;
        for (std::size_t n = 0; n < written.size(); ++n)
            if (const std::optional<std::int64_t> error = placementError(std::int64_t(n), written[n]))
                worst = std::max(worst, std::abs(*error));
        // (One sample more for reading the ramp back from 16 bits.)
        EXPECT_LE(worst, GetParam().bound + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, TakeAudioGapTest,
    ::testing::Values(GapCase{"outage", [](std::int64_t first) { return first < 24000 || first >= 38400; }},
                      GapCase{"serverPauses",
                              [](std::int64_t first) { return first % 28800 < 14400 || first % 28800 >= 21600; }},
                      GapCase{"lostCycles", [](std::int64_t first) { return first % 4800 != 2400; },
                              TakeAudioPath::kPlacementDriftLimit + 480},
                      GapCase{"quietAtTheEnd", [](std::int64_t first) { return first < 72000; }}),
    [](const ::testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

constexpr std::int64_t kJackCycle = 256;

struct JackCyclesCase {
    const char* name;
    // How far (in samples) the server's clock moved on from the start of
    // cycle `cycle` to the start of the one after it: kJackCycle when it ran
    // on time.
    std::function<std::int64_t(int cycle)> step;
};

// A dummy server that stands still for 30 ms to 90 ms every 50 cycles, from
// `first` on, and runs the cycle after the stop straight on: that cycle's
// sound is made again where the one before it ended.
std::function<std::int64_t(int)> standsStillEvery50From(int first)
{
    return [first](int cycle) -> std::int64_t {
        const std::int64_t stalls[] = {1440, 4320, 1920, 2880, 3360};
        if (cycle >= first && (cycle - first) % 50 == 0)
            return kJackCycle + stalls[std::size_t((cycle - first) / 50) % std::size(stalls)];
        if (cycle > first && (cycle - first) % 50 == 1)
            return 6;  // 0.12 ms
        return kJackCycle;
    };
}

class TakeAudioJackTest : public TakeAudioTest, public ::testing::WithParamInterface<JackCyclesCase> {};

// A JACK input's cycles as a dummy server on a busy machine runs them. The
// input says each loss (JackCycleGaps, a cycle handed on once those after
// it are read, as its reader does), and the take lays it where the server lost the
// time at once, however early in the take: every sample
// of the track and of the LTC track lies at its capture time, to within the
// one cycle the server made twice, so the LTC at the take's first picture
// and the frames after it are those heard then.
TEST_P(TakeAudioJackTest, EachSaidLossIsLaidWhereTheServerLostTime)
{
    RecordingManager::TakeSettings take = deskTake(QStringLiteral("jack.mov"));
    recorder.start(take);
    Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {secondRampAt}};
    JackCycleGaps gaps(48000);
    std::deque<AudioBuffer> held;
    const auto handOnOldest = [&](std::int64_t lost) {
        held.front().setLostBeforeNanoseconds(lost);
        recorder.appendAudio(held.front(), desk.uid);
        held.pop_front();
    };
    std::int64_t start = 0;
    int cycle = 0;
    for (int f = 0; f < 75; ++f) {
        recorder.appendVideo(frameAt(f));
        for (; start < std::int64_t(f + 1) * 48000 / 25; ++cycle) {
            held.push_back(desk.block(start, kJackCycle));
            if (const std::optional<std::int64_t> lost = gaps.add(held.back().presentationTime().value, kJackCycle))
                handOnOldest(*lost);
            start += GetParam().step(cycle);
        }
    }
    while (gaps.holds())
        handOnOldest(gaps.release());
    ASSERT_EQ(stop(), take.outputPath);
    // The track, then the LTC track (channel 1 at half amplitude).
    for (const int track : {0, 1}) {
        SCOPED_TRACE(track);
        const std::vector<qint16> written = decodeAudioTrack(take.outputPath, track);
        ASSERT_GE(written.size(), 144000u - kJackCycle);
        const int scale = track == 0 ? 1 : 2;
        std::int64_t worst = 0;
        std::size_t worstAt = 0;
        for (std::size_t n = 0; n < written.size(); ++n)
            if (const std::optional<std::int64_t> error = placementError(std::int64_t(n), qint16(written[n] * scale));
                error && std::abs(*error) > std::abs(worst)) {
                worst = *error;
                worstAt = n;
            }
        // (Samples more for reading the ramp back from 16 bits.)
        EXPECT_LE(std::abs(worst), kJackCycle + scale) << "the sound at " << worstAt << " lies " << worst << " samples off";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TakeAudioJackTest,
    ::testing::Values(
        JackCyclesCase{"standsStillAfterTheFirstSecond", standsStillEvery50From(249)},
        // The first stop 16 ms after the first picture, inside its LTC frame.
        JackCyclesCase{"standsStillFromTheFirstPicture", standsStillEvery50From(3)},
        // A loaded server that loses a few milliseconds every other cycle
        // or so, each loss smaller than the drift limit: a third of the
        // time lost, most of the take.
        JackCyclesCase{"losesAFewMillisecondsEveryFewCycles",
                       [](int cycle) -> std::int64_t {
                           const std::int64_t losses[] = {240, 0, 130, 0, 0, 300, 60, 0};
                           return kJackCycle + (cycle >= 20 ? losses[std::size_t(cycle) % std::size(losses)] : 0);
                       }}),
    [](const ::testing::TestParamInfo<JackCyclesCase>& info) { return std::string(info.param.name); });

TEST_F(TakeAudioTest, AnOutageIsSaidWithItsPlaceAndLength)
{
    RecordingManager::TakeSettings take = deskTake(QStringLiteral("outage.mov"));
    QStringList unheard;
    QObject::connect(&recorder, &RecordingManager::soundUnheard,
                     [&](const QString& path, const QString& label, double start, double seconds) {
                         unheard << QStringLiteral("%1 %2 %3 %4")
                                        .arg(QFileInfo(path).fileName(), label, QString::number(start, 'f', 2),
                                             QString::number(seconds, 'f', 2));
                     });
    recorder.start(take);
    Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {secondRampAt}};
    std::int64_t next = 0;
    for (int f = 0; f < 25; ++f) {
        recorder.appendVideo(frameAt(f));
        for (; next < std::int64_t(f + 1) * 48000 / 25; next += 480)
            if (next < 9600 || next >= 33600)
                recorder.appendAudio(desk.block(next, 480), desk.uid);
    }
    ASSERT_EQ(stop(), take.outputPath);
    ASSERT_TRUE(test::waitUntil([&] { return unheard.size() == 2; }));
    EXPECT_EQ(unheard, (QStringList{QStringLiteral("outage.mov Audio track 1 0.20 0.50"),
                                    QStringLiteral("outage.mov LTC audio 0.20 0.50")}));
    EXPECT_TRUE(recorderLog.waitForLine(QStringLiteral(
        "WARN Audio track 1: no sound came for 0.50 s from 0.20 s of the take (its device or sound server gave "
        "none); the track holds silence there, so what follows stays on its picture")));
}

// The take's last sound comes later than the stop waits for it (a loaded
// machine's sound held back): its tracks and its LTC track are carried on
// with silence to the end of the last picture, and that span is said as
// sound missing, on each; a stop whose sound ends within the last picture
// says nothing.
TEST_F(TakeAudioTest, TheEndsSoundStillOnItsWayAtTheStopIsSaidMissing)
{
    struct Row {
        const char* name;
        std::int64_t heardUntil;  // samples of the second given before the stop
        QStringList said;
    };
    const Row rows[] = {
        {"a stop within the last picture", 48000 - 960, {}},
        {"the last 0.60 s held back past the wait", 48000 - 28800,
         {QStringLiteral("Audio track 1 0.40 0.60"), QStringLiteral("LTC audio 0.40 0.60")}},
        // Right after the take whose end was lost: whole, from its first picture.
        {"the next take at once, all heard", 48000, {}},
    };
    // Each take two seconds after the one before, stopped at its second's
    // end: its pictures and sound are captured after the stop before it.
    std::int64_t takeStartNs = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int64_t offsetSamples = takeStartNs / 1'000'000'000 * 48000;
        RecordingManager::TakeSettings take = deskTake(QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".mov"));
        take.ltcChannelIndex = 0;
        QStringList unheard;
        const QMetaObject::Connection said = QObject::connect(
            &recorder, &RecordingManager::soundUnheard, [&](const QString&, const QString& label, double start, double seconds) {
                unheard << QStringLiteral("%1 %2 %3").arg(label, QString::number(start, 'f', 2), QString::number(seconds, 'f', 2));
            });
        recorder.start(take);
        Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {secondRampAt}};
        std::int64_t next = 0;
        for (int f = 0; f < 25; ++f) {
            VideoSample picture = frameAt(f);
            picture.presentationTime = MediaTime{picture.presentationTime.value + takeStartNs, MediaTime::kNanosecondScale};
            picture.image->setPresentationTime(picture.presentationTime);
            recorder.appendVideo(picture);
            for (; next < std::int64_t(f + 1) * 48000 / 25; next += 480)
                if (next < row.heardUntil)
                    recorder.appendAudio(desk.block(offsetSamples + next, 480), desk.uid);
        }
        clock.set(std::chrono::nanoseconds(kBaseNs + takeStartNs + 1'000'000'000));
        takeStartNs += 2'000'000'000;
        ASSERT_EQ(stop(), take.outputPath);
        ASSERT_TRUE(test::waitUntil([&] { return unheard.size() >= row.said.size(); }));
        test::processEvents(50);
        QObject::disconnect(said);
        unheard.sort();
        EXPECT_EQ(unheard, row.said);
        // Read back: every track covers its picture, silent where nothing came.
        const std::vector<qint16> track = decodeAudioTrack(take.outputPath, 0);
        const std::vector<qint16> ltc = decodeAudioTrack(take.outputPath, 1);
        ASSERT_EQ(track.size(), 48000u);
        ASSERT_EQ(ltc.size(), 48000u);
        for (std::size_t n = std::size_t(row.heardUntil); n < track.size(); ++n) {
            ASSERT_EQ(track[n], 0) << n;
            ASSERT_EQ(ltc[n], 0) << n;
        }
        // What was heard lies where it was captured, from the first picture on.
        for (const std::int64_t n : {std::int64_t(240), std::int64_t(12000), std::int64_t(row.heardUntil - 2000)}) {
            const qint16 value = track[std::size_t(n)];
            const std::int64_t captured = std::llround(double(value) / 32767.0 * 24000.0) + 24000;
            EXPECT_NE(value, 0) << n;
            EXPECT_LE(std::llabs(n - captured), 2) << "the sound at sample " << n << " was captured at " << captured;
        }
    }
}

// At the stop, the sound still due to cover the take is waited for while it
// is on its way: a lane heard shortly before the end, or one whose blocks
// still come however late their sound is (a loaded machine's queue hands
// the last seconds on after the stop); not one whose blocks stopped coming.
TEST_F(TakeAudioTest, TheStopWaitsForSoundThatStillComesHoweverLate)
{
    struct Row {
        const char* name;
        double lagSeconds;       // how long after its capture each block arrives
        double quietForSeconds;  // no block arrives for this long before the stop
        bool awaited;
    };
    const Row rows[] = {
        {"handed on at once", 0, 0, false},
        {"handed on 2.5 s late, still coming", 2.5, 0, true},
        {"handed on 1 s late, none come for the last 1.5 s", 1.0, 1.5, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualClock host{std::chrono::nanoseconds(kBaseNs)};
        TakeAudioPath path(host);
        TakeAudioPath::Configuration configuration;
        RecordingTrack track;
        track.name = QStringLiteral("Desk");
        configuration.tracks = {track};
        configuration.primaryDeviceUID = QStringLiteral("desk");
        path.configure(configuration);
        auto created = MovieWriter::create(dir.filePath(QStringLiteral("await.mov")), MovieFileType::quickTimeMovie);
        ASSERT_TRUE(created);
        std::unique_ptr<MovieWriter> writer = std::move(*created);
        MovieWriter::AudioSettings audio;
        audio.channelCount = 1;
        const Expected<int> input = writer->addAudioInput(audio, QStringLiteral("Desk"));
        ASSERT_TRUE(input);
        ASSERT_TRUE(writer->startWriting());
        writer->startSession(MediaTime{0, 600});
        path.begin({writer.get(), {*input}, -1}, MediaTime{kBaseNs, MediaTime::kNanosecondScale});
        const Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {secondRampAt}};
        // Four seconds of take in 10 ms steps of the host clock.
        constexpr double kTake = 4.0;
        for (std::int64_t step = 1; step <= 400; ++step) {
            host.advance(std::chrono::milliseconds(10));
            const double now = double(step) / 100;
            if (now > kTake - row.quietForSeconds)
                continue;
            const double captured = now - row.lagSeconds - 0.01;
            if (captured >= 0)
                path.write(desk.block(std::llround(captured * 48000), 480), desk.uid);
        }
        EXPECT_EQ(path.awaitsSoundUntil(kTake), row.awaited);
        path.finish(kTake - 0.04, 25);
        path.reset();
        (void)writer->finishWriting();
    }
}

// A track read back (`scale` 2 for the LTC track, at half amplitude) holds
// the ramp at its capture time over [from, to) of its first second, whole,
// and silence elsewhere in it.
void expectHeardOnly(const std::vector<qint16>& written, int scale, std::int64_t from, std::int64_t to)
{
    ASSERT_GE(written.size(), 48000u);
    std::size_t silent = 0;
    std::int64_t worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t n = 0; n < 48000; ++n) {
        if (std::int64_t(n) < from || std::int64_t(n) >= to) {
            ASSERT_EQ(written[n], 0) << n;
            continue;
        }
        const std::optional<std::int64_t> error = placementError(std::int64_t(n), qint16(written[n] * scale));
        if (!error)
            ++silent;
        else if (!nearAWrap(written, n) && std::abs(*error) > std::abs(worst)) {
            worst = *error;
            worstAt = n;
        }
    }
    // The ramp's own zero (one sample a second, three at half amplitude).
    EXPECT_LE(silent, scale == 1 ? 1u : 3u);
    EXPECT_LE(std::abs(worst), 2 + scale) << "the sound at " << worstAt << " lies " << worst << " samples off";
}

// A source that hands on long blocks (a quarter of a second), the first of
// them from 0.15 s before the take's first picture: the picture has the
// sound that block holds of it, nothing said missing.
TEST_F(TakeAudioTest, ALongBlockBegunWellBeforeTheFirstPictureGivesItItsSound)
{
    RecordingManager::TakeSettings take = deskTake(QStringLiteral("long.mov"));
    QStringList unheard;
    QObject::connect(&recorder, &RecordingManager::soundUnheard,
                     [&](const QString&, const QString& label, double start, double seconds) {
                         unheard << QStringLiteral("%1 %2 %3").arg(label, QString::number(start, 'f', 2),
                                                                    QString::number(seconds, 'f', 2));
                     });
    recorder.start(take);
    const Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {secondRampAt}};
    for (std::int64_t first = -7200; first < 48000; first += 12000)
        recorder.appendAudio(desk.block(first, 12000), desk.uid);
    for (int f = 0; f < 25; ++f)
        recorder.appendVideo(frameAt(f));
    ASSERT_EQ(stop(), take.outputPath);
    test::processEvents(50);
    EXPECT_EQ(unheard.join(QStringLiteral("; ")).toStdString(), "");
    expectHeardOnly(decodeAudioTrack(take.outputPath, 0), 1, 0, 48000);
}

// An ordinary take: the device's sound flows before Record, each block
// handed on once captured whole, the take's first picture somewhere in a
// block. Some stamps come late by the stamps' jitter (a sound server that
// stamps a block when it reads it); the block after the first picture's
// among them.
struct OrdinaryStartCase {
    const char* name;
    double rate;
    std::int64_t blockFrames;
    std::int64_t firstPictureInBlock;  // device samples from the start of the block that holds it
    std::int64_t lateStampMicros = 0;  // how late some stamps come
};

class TakeAudioOrdinaryStartTest : public TakeAudioTest, public ::testing::WithParamInterface<OrdinaryStartCase> {};

// Where no sound was lost, none is said missing: the first picture has its
// own sound, every sample lies where it was captured to the take's end.
TEST_P(TakeAudioOrdinaryStartTest, NothingIsSaidMissingAndTheFirstPictureHasItsSound)
{
    const OrdinaryStartCase& row = GetParam();
    RecordingManager::TakeSettings take = deskTake(QStringLiteral("ordinary.mov"));
    QStringList unheard;
    QObject::connect(&recorder, &RecordingManager::soundUnheard,
                     [&](const QString&, const QString& label, double start, double seconds) {
                         unheard << QStringLiteral("%1 %2 %3").arg(label, QString::number(start, 'f', 4),
                                                                    QString::number(seconds, 'f', 4));
                     });
    // Device sample m is captured at take time (m - zero) / rate; its value
    // is the second's ramp at that time.
    const double rate = row.rate;
    const std::int64_t zero = 20 * row.blockFrames + row.firstPictureInBlock;
    const Device desk{QStringLiteral("desk"), rate, AudioBuffer::Layout::interleaved, {[rate, zero](std::int64_t m) {
                          const double at48k = double(m - zero) * 48000.0 / rate + 48000.0 * 100;
                          return float(std::fmod(at48k, 48000.0) - 24000.0) / 24000.0f;
                      }}};
    std::int64_t given = 0;
    int index = 0;
    // Hands on the blocks captured whole by take time `seconds`.
    const auto handOnUntil = [&](double seconds) {
        while (double(given + row.blockFrames - zero) / rate <= seconds) {
            AudioBuffer block = desk.block(given, row.blockFrames);
            const std::int64_t startNs = kBaseNs + std::llround(double(given - zero) * 1e9 / rate);
            // The block that holds the first picture stamped late, and
            // every third after it.
            const bool late = given + row.blockFrames > zero && (given <= zero || index % 3 == 1);
            block.setPresentationTime(
                MediaTime{startNs + (late ? row.lateStampMicros * 1000 : 0), MediaTime::kNanosecondScale});
            recorder.appendAudio(block, desk.uid);
            given += row.blockFrames;
            ++index;
        }
    };
    handOnUntil(-0.03);  // Record 30 ms before the first picture
    recorder.start(take);
    for (int f = 0; f < 25; ++f) {
        handOnUntil(f * 0.04);
        recorder.appendVideo(frameAt(f));
    }
    handOnUntil(1.05);
    ASSERT_EQ(stop(), take.outputPath);
    test::processEvents(50);
    EXPECT_EQ(unheard.join(QStringLiteral("; ")).toStdString(), "");
    expectHeardOnly(decodeAudioTrack(take.outputPath, 0), 1, 0, 48000);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, TakeAudioOrdinaryStartTest,
    ::testing::Values(OrdinaryStartCase{"jack256", 48000, 256, 100},
                      OrdinaryStartCase{"jack1024", 48000, 1024, 1000},
                      OrdinaryStartCase{"jack2048", 48000, 2048, 2000},
                      OrdinaryStartCase{"jack2048PictureAtTheBlocksStart", 48000, 2048, 0},
                      OrdinaryStartCase{"alsa44100", 44100, 1024, 900},
                      OrdinaryStartCase{"pulseStampedLate", 48000, 960, 20, 8000},
                      OrdinaryStartCase{"alsa44100StampedLate", 44100, 441, 20, 6000}),
    [](const ::testing::TestParamInfo<OrdinaryStartCase>& info) { return std::string(info.param.name); });

// A device's blocks around a stop, as its capture thread hands them on: each
// once it is captured whole, so the block the stop falls in comes after it.
struct AroundTheStopCase {
    const char* name;
    std::int64_t blockFrames;      // at 48 kHz
    std::int64_t stopSample;       // in the stopped take: its last picture lasts from 46080 to 48000
    int blocksBeforeRecord;        // blocks handed on after the stop before the next take's Record
    bool reopensAt44100 = false;   // the device reopened at 44.1 kHz 0.98 s into the take, before the stop
    bool comeOnceFinished = false;  // the blocks after the stop come once the stopped take is finished
    std::int64_t stoppedHeardUntil = 48000;  // the stopped take's sound, the rest silence
};

class TakeAudioAroundTheStopTest : public TakeAudioTest, public ::testing::WithParamInterface<AroundTheStopCase> {};

// The stopped take's last picture, captured just before the stop, lasts a
// picture past it, and the next take, started at once, has its first
// picture there: the block the stop falls in and those after it hold the
// sound of both. Each take's tracks and LTC track read back whole and in
// place from its first picture to its last picture's end, nothing said
// missing, nothing silent; sound that comes only once the stopped take is
// finished is the next take's alone.
TEST_P(TakeAudioAroundTheStopTest, EachTakeHasTheSoundOfItsOwnPicturesFromTheBlocksAcrossTheStop)
{
    const AroundTheStopCase& row = GetParam();
    RecordingManager::TakeSettings first = deskTake(QStringLiteral("stopped.mov"));
    first.ltcChannelIndex = 0;
    RecordingManager::TakeSettings next = deskTake(QStringLiteral("next.mov"));
    next.ltcChannelIndex = 0;
    QStringList unheard;
    QObject::connect(&recorder, &RecordingManager::soundUnheard,
                     [&](const QString& path, const QString& label, double start, double seconds) {
                         unheard << QStringLiteral("%1 %2 %3 %4")
                                        .arg(QFileInfo(path).fileName(), label, QString::number(start, 'f', 3),
                                             QString::number(seconds, 'f', 3));
                     });
    const Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {secondRampAt}};
    // The same ramp in time at 44.1 kHz.
    const Device reopened{QStringLiteral("desk"), 44100, AudioBuffer::Layout::interleaved, {[](std::int64_t n) {
                              return float(std::fmod(double(n) * 48000.0 / 44100.0, 48000.0) - 24000.0) / 24000.0f;
                          }}};
    constexpr std::int64_t kReopenAt48k = 47040;  // 0.98 s: sample 43218 at 44.1 kHz
    // The device's blocks in order, each with its end in 48 kHz samples.
    std::int64_t given = 0;  // in the device's own samples
    bool at44100 = false;
    const auto nextBlock = [&]() -> std::pair<AudioBuffer, std::int64_t> {
        if (row.reopensAt44100 && !at44100 && given >= kReopenAt48k) {
            at44100 = true;
            given = kReopenAt48k * 44100 / 48000;
        }
        if (at44100) {
            AudioBuffer block = reopened.block(given, 1024);
            given += 1024;
            return {block, (given * 48000 + 44099) / 44100};
        }
        const std::int64_t frames =
            row.reopensAt44100 ? std::min<std::int64_t>(row.blockFrames, kReopenAt48k - given) : row.blockFrames;
        AudioBuffer block = desk.block(given, frames);
        given += frames;
        return {block, given};
    };
    std::optional<std::pair<AudioBuffer, std::int64_t>> pending;
    // Hands on the blocks captured whole by `sample` (48 kHz).
    const auto handOnUntil = [&](std::int64_t sample) {
        for (;;) {
            if (!pending)
                pending = nextBlock();
            if (pending->second > sample)
                return;
            recorder.appendAudio(pending->first, desk.uid);
            pending.reset();
        }
    };
    recorder.start(first);
    for (int f = 0; f < 25; ++f) {
        recorder.appendVideo(frameAt(f));
        handOnUntil(std::min<std::int64_t>(std::int64_t(f + 1) * 1920, row.stopSample));
    }
    drain();
    clock.advance(std::chrono::nanoseconds(row.stopSample * 1'000'000'000 / 48000));
    std::optional<QString> stopped;
    std::atomic<bool> firstDone = false;
    recorder.stop([&](std::optional<QString> path) {
        stopped = path;
        firstDone = true;
    });
    std::vector<AudioBuffer> held;
    for (int b = 0; b < row.blocksBeforeRecord; ++b) {
        if (!pending)
            pending = nextBlock();
        recorder.appendAudio(pending->first, desk.uid);
        pending.reset();
    }
    recorder.start(next);
    for (int f = 25; f < 50; ++f) {
        if (row.comeOnceFinished) {
            for (;;) {
                if (!pending)
                    pending = nextBlock();
                if (pending->second > std::int64_t(f + 1) * 1920)
                    break;
                held.push_back(pending->first);
                pending.reset();
            }
        } else {
            handOnUntil(std::int64_t(f + 1) * 1920);
        }
        recorder.appendVideo(frameAt(f));
    }
    ASSERT_TRUE(test::waitUntil([&] { return firstDone.load(); }, std::chrono::seconds(30)));
    ASSERT_EQ(stopped, first.outputPath);
    for (const AudioBuffer& block : held)
        recorder.appendAudio(block, desk.uid);
    // The next take stopped 50 ms after its last picture's end, its sound
    // handed on to there.
    constexpr std::int64_t kNextStopSample = 98400;
    handOnUntil(kNextStopSample);
    clock.advance(std::chrono::nanoseconds((kNextStopSample - row.stopSample) * 1'000'000'000 / 48000));
    ASSERT_EQ(stop(), next.outputPath);
    test::processEvents(50);
    EXPECT_EQ(unheard.join(QStringLiteral("; ")).toStdString(), "");
    for (const QString& path : {first.outputPath, next.outputPath})
        for (const int track : {0, 1}) {
            SCOPED_TRACE((QFileInfo(path).fileName() + QStringLiteral(" track %1").arg(track)).toStdString());
            expectHeardOnly(decodeAudioTrack(path, track), track == 0 ? 1 : 2, 0,
                            path == first.outputPath ? row.stoppedHeardUntil : 48000);
        }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, TakeAudioAroundTheStopTest,
    ::testing::Values(
        // 10 ms blocks: the stop comes 5 ms into one, 35 ms before the next take's first picture.
        AroundTheStopCase{"tenMillisecondBlocks", 480, 46320, 0},
        // A JACK period across the stop and the next take's first picture.
        AroundTheStopCase{"aPeriodAcrossTheStopAndTheNextTakesFirstPicture", 1024, 47500, 0},
        AroundTheStopCase{"thatPeriodHandedOnBeforeTheNextTakesRecord", 1024, 47500, 1},
        AroundTheStopCase{"aDeviceReopenedAt44100HzJustBeforeTheStop", 960, 47500, 0, true},
        // The server stood still across the stop for longer than the stop
        // waits: the stopped take ends with the last block before its stop.
        AroundTheStopCase{"theBlocksAfterTheStopComeOnceTheStoppedTakeIsFinished", 1024, 47500, 0, false, true,
                          47104}),
    [](const ::testing::TestParamInfo<AroundTheStopCase>& info) { return std::string(info.param.name); });

// A device that gave no sound for the last half second of a take, and came
// back 0.3 s into the next one, started at once: each take holds silence
// where its own sound did not come, at its end and at the next one's start,
// and says so in its own record; the sound that came lies where it was
// captured.
TEST_F(TakeAudioTest, ASourceSilentAcrossTheStopIsSaidMissingInEachTakeWhereItGaveNothing)
{
    RecordingManager::TakeSettings first = deskTake(QStringLiteral("stopped.mov"));
    first.ltcChannelIndex = 0;
    RecordingManager::TakeSettings next = deskTake(QStringLiteral("next.mov"));
    next.ltcChannelIndex = 0;
    QStringList unheard;
    QObject::connect(&recorder, &RecordingManager::soundUnheard,
                     [&](const QString& path, const QString& label, double start, double seconds) {
                         unheard << QStringLiteral("%1 %2 %3 %4")
                                        .arg(QFileInfo(path).fileName(), label, QString::number(start, 'f', 2),
                                             QString::number(seconds, 'f', 2));
                     });
    const Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {secondRampAt}};
    constexpr std::int64_t kGoneAt = 24000;     // 0.5 s into the stopped take
    constexpr std::int64_t kBackAt = 62400;     // 0.3 s into the next one
    constexpr std::int64_t kStopSample = 47520;
    std::int64_t block = 0;
    const auto handOnUntil = [&](std::int64_t sample) {
        for (; block + 480 <= sample; block += 480)
            if (block < kGoneAt || block >= kBackAt)
                recorder.appendAudio(desk.block(block, 480), desk.uid);
    };
    recorder.start(first);
    for (int f = 0; f < 25; ++f) {
        recorder.appendVideo(frameAt(f));
        handOnUntil(std::min<std::int64_t>(std::int64_t(f + 1) * 1920, kStopSample));
    }
    drain();
    clock.advance(std::chrono::nanoseconds(kStopSample * 1'000'000'000 / 48000));
    std::atomic<bool> firstDone = false;
    recorder.stop([&](std::optional<QString>) { firstDone = true; });
    recorder.start(next);
    for (int f = 25; f < 50; ++f) {
        handOnUntil(std::int64_t(f + 1) * 1920);
        recorder.appendVideo(frameAt(f));
    }
    handOnUntil(98400);
    ASSERT_TRUE(test::waitUntil([&] { return firstDone.load(); }, std::chrono::seconds(30)));
    clock.advance(std::chrono::nanoseconds((98400 - kStopSample) * 1'000'000'000 / 48000));
    ASSERT_EQ(stop(), next.outputPath);
    test::processEvents(50);
    unheard.sort();
    EXPECT_EQ(unheard.join(QStringLiteral("; ")).toStdString(),
              "next.mov Audio track 1 0.00 0.30; next.mov LTC audio 0.00 0.30; stopped.mov Audio track 1 0.50 0.50; "
              "stopped.mov LTC audio 0.50 0.50");
    for (const int track : {0, 1}) {
        SCOPED_TRACE(track);
        expectHeardOnly(decodeAudioTrack(first.outputPath, track), track == 0 ? 1 : 2, 0, kGoneAt);
        expectHeardOnly(decodeAudioTrack(next.outputPath, track), track == 0 ? 1 : 2, kBackAt - 48000, 48000);
    }
}

// Record, Stop, Record and Stop again within 60 ms, the second take before
// its first picture, while the first take's last sound is still on its way
// (a sound server that held it back): the second stop leaves the first
// take's sound to it, which ends whole, nothing said missing.
TEST_F(TakeAudioTest, ASecondStopAtOnceLeavesTheFirstTakesLateSoundToIt)
{
    RecordingManager::TakeSettings first = deskTake(QStringLiteral("first.mov"));
    first.ltcChannelIndex = 0;
    RecordingManager::TakeSettings second = deskTake(QStringLiteral("second.mov"));
    second.ltcChannelIndex = 0;
    QStringList unheard;
    QObject::connect(&recorder, &RecordingManager::soundUnheard,
                     [&](const QString& path, const QString& label, double start, double seconds) {
                         unheard << QStringLiteral("%1 %2 %3 %4")
                                        .arg(QFileInfo(path).fileName(), label, QString::number(start, 'f', 2),
                                             QString::number(seconds, 'f', 2));
                     });
    const Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {secondRampAt}};
    // The first take's pictures to 0.96 s, its sound handed on to 0.94 s;
    // the stop at 1.01 s, so its feed's next picture is due.
    std::int64_t block = 0;
    const auto handOnUntil = [&](std::int64_t sample) {
        for (; block + 480 <= sample; block += 480)
            recorder.appendAudio(desk.block(block, 480), desk.uid);
    };
    recorder.start(first);
    for (int f = 0; f < 25; ++f) {
        recorder.appendVideo(frameAt(f));
        handOnUntil(std::min<std::int64_t>(std::int64_t(f + 1) * 1920, 45120));
    }
    drain();
    clock.advance(std::chrono::milliseconds(1010));
    std::atomic<bool> firstDone = false;
    recorder.stop([&](std::optional<QString>) { firstDone = true; });
    // Its last sound comes after its stop.
    handOnUntil(48480);
    std::atomic<bool> secondDone = false;
    recorder.start(second);
    clock.advance(std::chrono::milliseconds(50));
    recorder.stop([&](std::optional<QString>) { secondDone = true; });
    ASSERT_TRUE(test::waitUntil([&] { return secondDone.load(); }, std::chrono::seconds(30)));
    // Then the feed's picture after both stops.
    recorder.appendVideo(frameAt(27));
    ASSERT_TRUE(test::waitUntil([&] { return firstDone.load(); }, std::chrono::seconds(30)));
    test::processEvents(50);
    EXPECT_EQ(unheard.join(QStringLiteral("; ")).toStdString(), "");
    for (const int track : {0, 1}) {
        SCOPED_TRACE(track);
        expectHeardOnly(decodeAudioTrack(first.outputPath, track), track == 0 ? 1 : 2, 0, 48000);
    }
}

// Takes one after another, each Record at once after the Stop before it,
// the Stops within the last picture of their takes: a device's blocks of
// `blockFrames`, each handed on once captured whole.
struct TakesInARowCase {
    const char* name;
    std::int64_t blockFrames;
    std::vector<int> pictures;  // each take's
    double rate = 48000;
};

class TakeAudioTakesInARowTest : public TakeAudioTest, public ::testing::WithParamInterface<TakesInARowCase> {};

// Each take's track has the sound of its own pictures, in place, from its
// first picture to its last one's end; nothing said missing in any take.
TEST_P(TakeAudioTakesInARowTest, EachTakeHasItsOwnPicturesSoundInPlace)
{
    const TakesInARowCase& row = GetParam();
    QStringList unheard;
    QObject::connect(&recorder, &RecordingManager::soundUnheard,
                     [&](const QString& path, const QString& label, double start, double seconds) {
                         unheard << QStringLiteral("%1 %2 %3 %4")
                                        .arg(QFileInfo(path).fileName(), label, QString::number(start, 'f', 4),
                                             QString::number(seconds, 'f', 4));
                     });
    // The second's ramp in time, at the device's rate.
    const double rate = row.rate;
    const Device desk{QStringLiteral("desk"), rate, AudioBuffer::Layout::interleaved, {[rate](std::int64_t n) {
                          return float(std::fmod(double(n) * 48000.0 / rate + 48000.0 * 100, 48000.0) - 24000.0)
                               / 24000.0f;
                      }}};
    std::int64_t given = -4 * row.blockFrames;  // at the device's rate
    // Hands on the blocks captured whole by `sample` (48 kHz).
    const auto handOnUntil = [&](std::int64_t sample) {
        for (; double(given + row.blockFrames) * 48000.0 / rate <= double(sample); given += row.blockFrames)
            recorder.appendAudio(desk.block(given, row.blockFrames), desk.uid);
    };
    handOnUntil(0);
    std::vector<RecordingManager::TakeSettings> takes;
    std::vector<int> firstPicture;
    std::atomic<int> finished = 0;
    int picture = 0;
    std::int64_t now = 0;  // the clock, in samples from the first picture
    for (std::size_t k = 0; k < row.pictures.size(); ++k) {
        takes.push_back(deskTake(QStringLiteral("take%1.mov").arg(k)));
        firstPicture.push_back(picture);
        recorder.start(takes.back());
        const std::int64_t stopAt = std::int64_t(picture + row.pictures[k]) * 1920 - 500;
        for (int f = 0; f < row.pictures[k]; ++f, ++picture) {
            recorder.appendVideo(frameAt(picture));
            handOnUntil(std::min<std::int64_t>(std::int64_t(picture + 1) * 1920, stopAt));
        }
        drain();
        clock.advance(std::chrono::nanoseconds((stopAt - now) * 1'000'000'000 / 48000));
        now = stopAt;
        recorder.stop([&](std::optional<QString>) { ++finished; });
    }
    handOnUntil(std::int64_t(picture) * 1920 + 4800);
    ASSERT_TRUE(test::waitUntil([&] { return finished.load() == int(takes.size()); }, std::chrono::seconds(60)));
    test::processEvents(50);
    EXPECT_EQ(unheard.join(QStringLiteral("; ")).toStdString(), "");
    for (std::size_t k = 0; k < takes.size(); ++k) {
        SCOPED_TRACE(takes[k].outputPath.toStdString());
        const std::vector<qint16> written = decodeAudioTrack(takes[k].outputPath, 0);
        const std::int64_t length = std::int64_t(row.pictures[k]) * 1920;
        ASSERT_GE(std::int64_t(written.size()), length);
        EXPECT_LE(std::int64_t(written.size()), length + 1920);
        std::size_t silent = 0;
        std::int64_t worst = 0;
        for (std::int64_t n = 0; n < length; ++n) {
            const std::optional<std::int64_t> error =
                placementError(std::int64_t(firstPicture[k]) * 1920 + n, written[std::size_t(n)]);
            if (!error)
                ++silent;
            else if (!nearAWrap(written, std::size_t(n)) && std::abs(*error) > std::abs(worst))
                worst = *error;
        }
        // The ramp's own zero: one sample a second, two where it was
        // converted to 48 kHz.
        EXPECT_LE(silent, row.rate == 48000 ? 1u : 2u);
        EXPECT_LE(std::abs(worst), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cues, TakeAudioTakesInARowTest,
    ::testing::Values(TakesInARowCase{"tenTakesJack256", 256, {25, 12, 25, 5, 25, 12, 25, 5, 25, 12}},
                      TakesInARowCase{"tenTakesJack1024", 1024, {25, 12, 25, 5, 25, 12, 25, 5, 25, 12}},
                      TakesInARowCase{"tenTakesJack2048", 2048, {25, 12, 25, 5, 25, 12, 25, 5, 25, 12}},
                      // Three Stops within 100 ms: takes of one and two pictures.
                      TakesInARowCase{"threeStopsWithin100ms", 1024, {25, 1, 2, 1, 25}},
                      TakesInARowCase{"threeStopsWithin100msJack2048", 2048, {25, 1, 2, 1, 25}},
                      TakesInARowCase{"tenTakesAt44100Hz", 1024, {25, 12, 25, 5, 25, 12, 25, 5, 25, 12}, 44100},
                      TakesInARowCase{"threeStopsWithin100msAt44100Hz", 441, {25, 1, 2, 1, 25}, 44100}),
    [](const ::testing::TestParamInfo<TakesInARowCase>& info) { return std::string(info.param.name); });

// A source that gives nothing from before Record until 2 s into the take:
// its tracks hold silence for exactly those 2 s, said once for each, and
// its sound from there lies where it was captured.
TEST_F(TakeAudioTest, ASourceDeadAtRecordAndAliveTwoSecondsLaterIsSaidMissingForExactlyThat)
{
    RecordingManager::TakeSettings take = deskTake(QStringLiteral("dead.mov"));
    take.ltcChannelIndex = 0;
    QStringList unheard;
    QObject::connect(&recorder, &RecordingManager::soundUnheard,
                     [&](const QString&, const QString& label, double start, double seconds) {
                         unheard << QStringLiteral("%1 %2 %3").arg(label, QString::number(start, 'f', 3),
                                                                    QString::number(seconds, 'f', 3));
                     });
    const Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {secondRampAt}};
    // Its last sound ended 0.4 s before the take's first picture.
    for (std::int64_t first = -48000; first + 1024 <= -19200; first += 1024)
        recorder.appendAudio(desk.block(first, 1024), desk.uid);
    recorder.start(take);
    std::int64_t given = 96000;
    for (int f = 0; f < 75; ++f) {
        recorder.appendVideo(frameAt(f));
        for (; given + 1024 <= std::int64_t(f + 1) * 1920; given += 1024)
            recorder.appendAudio(desk.block(given, 1024), desk.uid);
    }
    for (; given < 3 * 48000 + 2048; given += 1024)
        recorder.appendAudio(desk.block(given, 1024), desk.uid);
    ASSERT_EQ(stop(), take.outputPath);
    test::processEvents(50);
    EXPECT_EQ(unheard.join(QStringLiteral("; ")).toStdString(), "Audio track 1 0.000 2.000; LTC audio 0.000 2.000");
    const std::vector<qint16> written = decodeAudioTrack(take.outputPath, 0);
    ASSERT_GE(written.size(), std::size_t(3 * 48000));
    for (std::size_t n = 0; n < 96000; ++n)
        ASSERT_EQ(written[n], 0) << n;
    std::int64_t worst = 0;
    std::size_t silent = 0;
    for (std::size_t n = 96000; n < 3 * 48000; ++n) {
        const std::optional<std::int64_t> error = placementError(std::int64_t(n), written[n]);
        if (!error)
            ++silent;
        else if (!nearAWrap(written, n) && std::abs(*error) > std::abs(worst))
            worst = *error;
    }
    EXPECT_LE(silent, 1u);
    EXPECT_LE(std::abs(worst), 3);
}

// A source that calls back every millisecond after a stop with sound
// stamped before it (a sound server's backlog, then the same again), while
// the stopped take has not yet taken its late sound: the stop keeps what
// its window holds, says what it left out, and the stopped take and the
// next one, started at once, read back whole, nothing said missing.
TEST_F(TakeAudioTest, ASourceCallingBackEveryMillisecondAfterTheStopIsBoundAndSaid)
{
    RecordingManager::TakeSettings stopped = deskTake(QStringLiteral("storm.mov"));
    RecordingManager::TakeSettings next = deskTake(QStringLiteral("after-storm.mov"));
    QStringList unheard;
    QObject::connect(&recorder, &RecordingManager::soundUnheard,
                     [&](const QString& path, const QString& label, double start, double seconds) {
                         unheard << QStringLiteral("%1 %2 %3 %4")
                                        .arg(QFileInfo(path).fileName(), label, QString::number(start, 'f', 3),
                                             QString::number(seconds, 'f', 3));
                     });
    const Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {secondRampAt}};
    recorder.start(stopped);
    std::int64_t given = 0;
    for (int f = 0; f < 25; ++f) {
        recorder.appendVideo(frameAt(f));
        for (; given + 480 <= std::min<std::int64_t>(std::int64_t(f + 1) * 1920, 24000); given += 480)
            recorder.appendAudio(desk.block(given, 480), desk.uid);
    }
    drain();
    // The writer queue is held until the storm is over: the stopped take's
    // finish has not begun.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    recorder.onWriterQueue([released] { released.wait(); });
    // The stop within the take's last picture.
    clock.advance(std::chrono::milliseconds(990));
    std::atomic<bool> stoppedDone = false;
    recorder.stop([&](std::optional<QString>) { stoppedDone = true; });
    constexpr int kStorm = 6000;
    for (int b = 0; b < kStorm; ++b)
        recorder.appendAudio(desk.block(24000 + (b % 500) * 48, 48), desk.uid);
    release.set_value();
    recorder.start(next);
    for (int f = 25; f < 50; ++f) {
        for (; given + 480 <= std::int64_t(f + 1) * 1920; given += 480)
            if (given >= 48000)
                recorder.appendAudio(desk.block(given, 480), desk.uid);
            else
                given = 48000 - 480;
        recorder.appendVideo(frameAt(f));
    }
    clock.advance(std::chrono::milliseconds(1000));
    ASSERT_EQ(stop(), next.outputPath);
    ASSERT_TRUE(test::waitUntil([&] { return stoppedDone.load(); }, std::chrono::seconds(30)));
    test::processEvents(50);
    recorderLog.settle();
    // The storm's blocks past the window's room, and those of the next
    // take's start that came while it was full.
    const QRegularExpression said(
        QStringLiteral("(\\d+) blocks of sound captured before the stop of storm\\.mov \\(in %1\\)")
            .arg(QRegularExpression::escape(QFileInfo(stopped.outputPath).absolutePath())));
    const QStringList saidLines = recorderLog.lines().filter(said);
    ASSERT_EQ(saidLines.size(), 1) << recorderLog.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(said.match(saidLines.front()).captured(1).toInt(), kStorm - 4096);
    EXPECT_EQ(unheard.join(QStringLiteral("; ")).toStdString(), "");
    for (const QString& path : {stopped.outputPath, next.outputPath}) {
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        expectHeardOnly(decodeAudioTrack(path, 0), 1, 0, 48000);
    }
}

// Stops in a row, none of whose finishes has begun (the writer queue is
// held): every stop's window keeps the sound captured before it that comes
// after it, a block across a stop (in two windows) once; one take's source
// bursting past its window's room leaves out only its own, the stops after
// it have all of theirs until six windows together reach their store's
// bound, which they never pass; past it the fullest windows give way first,
// the bursting take's the most. What finds no room is said for its own
// take.
TEST_F(TakeAudioTest, RapidStopsKeepTheirLateSoundWithinOneBoundAndABlockInTwoWindowsOnce)
{
    // A 64-channel device: a quarter second of it is 3 MiB.
    std::vector<std::function<float(std::int64_t)>> channels(64, rampAt);
    const Device wide{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, channels};
    const std::size_t quarter = 12000 * 64 * sizeof(float);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    recorder.onWriterQueue([released] { released.wait(); });
    std::atomic<int> done = 0;
    std::size_t peak = 0;
    constexpr int kStops = 6;
    for (int t = 0; t < kStops; ++t) {
        recorder.start(deskTake(QStringLiteral("rapid-%1.mov").arg(t)));
        // Each take lasts a second; its stop at its end.
        clock.advance(std::chrono::seconds(1));
        recorder.stop([&](std::optional<QString>) { ++done; });
        // Its sound comes after its stop, in blocks of a quarter second:
        // the first from the stop before it (in that stop's window too), the
        // last across its own stop. The first take's source gives twice as
        // many, overlapping: more than its window's room.
        const std::int64_t stopSample = std::int64_t(t + 1) * 48000;
        std::vector<std::int64_t> starts{stopSample - 48000, stopSample - 33000, stopSample - 21000, stopSample - 6000};
        if (t == 0)
            for (std::int64_t from = 6000; from < 48000; from += 12000)
                starts.push_back(from);
        for (const std::int64_t from : starts) {
            const std::size_t before = recorder.lateSoundBytes();
            recorder.appendAudio(wide.block(from, 12000), wide.uid);
            peak = std::max(peak, recorder.lateSoundBytes());
            if (t == 2 && from == stopSample - 48000)
                EXPECT_EQ(recorder.lateSoundBytes(), before + quarter) << "a block in two windows, kept once";
        }
    }
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return done.load() == kStops; }, std::chrono::seconds(60)));
    recorderLog.settle();
    EXPECT_LE(peak, std::size_t(64) << 20) << "peak " << (peak >> 20) << " MiB over " << kStops << " stops";
    EXPECT_GE(peak, 16 * quarter);
    EXPECT_EQ(recorder.lateSoundBytes(), 0u);
    // What found no room is said, by take: the bursting take's (and the
    // next take's first block, which its window held too); once the store
    // is full, the last one's (its first block in the fifth's window too).
    const QRegularExpression said(QStringLiteral("(\\d+) blocks of sound captured before the stop of rapid-(\\d)\\.mov"));
    std::map<int, int> leftOut;
    for (const QString& line : recorderLog.lines()) {
        const QRegularExpressionMatch match = said.match(line);
        if (match.hasMatch())
            leftOut[match.captured(2).toInt()] += match.captured(1).toInt();
    }
    // The bursting take's four past its room and one the store then took
    // back; each window above its even part of the full store one, the
    // last take's the block the store had no room for at all.
    const std::map<int, int> expected{{0, 5}, {1, 1}, {2, 1}, {3, 0}, {4, 1}, {5, 1}};
    for (const auto& [t, blocks] : expected)
        EXPECT_EQ(leftOut[t], blocks) << "rapid-" << t << "\n" << recorderLog.lines().join(QLatin1Char('\n')).toStdString();
}

// More stops open than the store has windows' room for, four of whose
// sources burst (each block given twice over) past their own windows' room:
// the stop after them, its sound within its even part of the store, keeps
// all of it; what the store cannot hold is the bursting takes' loss, said
// for them, and the store never passes its bound.
TEST_F(TakeAudioTest, StopsBurstingIntoAFullLateSoundStoreLoseTheirOwnNeverTheNextStopsSound)
{
    // A 64-channel device: a quarter second of it is 3 MiB.
    std::vector<std::function<float(std::int64_t)>> channels(64, rampAt);
    const Device wide{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, channels};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    recorder.onWriterQueue([released] { released.wait(); });
    std::atomic<int> done = 0;
    std::size_t peak = 0;
    constexpr int kStops = 5;
    constexpr int kVictim = kStops - 1;
    for (int t = 0; t < kStops; ++t) {
        recorder.start(deskTake(QStringLiteral("burst-%1.mov").arg(t)));
        clock.advance(std::chrono::seconds(1));
        recorder.stop([&](std::optional<QString>) { ++done; });
        // Every block starts past the stop before it and its tail: each is
        // in its own take's window alone. A bursting take's six overlapping
        // blocks are 18 MiB (its window keeps 16); the last take's three
        // cover its second once.
        const std::int64_t takeStart = std::int64_t(t) * 48000;
        const std::vector<std::int64_t> starts = t == kVictim
            ? std::vector<std::int64_t>{13000, 25000, 37000}
            : std::vector<std::int64_t>{13000, 16000, 19000, 22000, 25000, 28000};
        for (const std::int64_t from : starts) {
            recorder.appendAudio(wide.block(takeStart + from, 12000), wide.uid);
            peak = std::max(peak, recorder.lateSoundBytes());
        }
    }
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return done.load() == kStops; }, std::chrono::seconds(60)));
    recorderLog.settle();
    EXPECT_LE(peak, std::size_t(64) << 20) << "peak " << (peak >> 20) << " MiB over " << kStops << " stops";
    EXPECT_EQ(recorder.lateSoundBytes(), 0u);
    const QRegularExpression said(QStringLiteral("(\\d+) blocks of sound captured before the stop of burst-(\\d)\\.mov"));
    std::map<int, int> leftOut;
    for (const QString& line : recorderLog.lines()) {
        const QRegularExpressionMatch match = said.match(line);
        if (match.hasMatch())
            leftOut[match.captured(2).toInt()] += match.captured(1).toInt();
    }
    const std::string log = recorderLog.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(leftOut[kVictim], 0) << log;
    // Each bursting take its own sixth block, and together the two the
    // store had no room for beside the last take's.
    int bursting = 0;
    for (int t = 0; t < kVictim; ++t) {
        EXPECT_GE(leftOut[t], 1) << "burst-" << t;
        bursting += leftOut[t];
    }
    EXPECT_EQ(bursting, kVictim + 2) << log;
}

// A picture captured around a Stop, reaching the recorder once the next
// take was armed (Record pressed at once): stamped at or before the Stop's
// instant it is the stopped take's, after it the next take's, however the
// feed ran before the Stop; the sound at the Stop block follows the same
// instant.
struct StopSeamCase {
    const char* name;
    std::int64_t offsetNs;  // the picture's capture against the Stop's instant
    int stoppedPictures;    // the stopped take's pictures before the Stop (25 fps from 0)
    bool stoppedTakes;      // whose it is
    int stopSecs = 2;       // the Stop's instant from the take's start
};

class TakeAudioStopSeamTest : public TakeAudioTest, public ::testing::WithParamInterface<StopSeamCase> {};

TEST_P(TakeAudioStopSeamTest, APictureAtTheStopGoesByItsStampAlone)
{
    const StopSeamCase& c = GetParam();
    RecordingManager::TakeSettings stopped = deskTake(QStringLiteral("stopped.mov"));
    RecordingManager::TakeSettings next = deskTake(QStringLiteral("next.mov"));
    const auto pictureAt = [](std::int64_t ns) {
        VideoSample sample = frameAt(0);
        sample.presentationTime = MediaTime{ns, MediaTime::kNanosecondScale};
        sample.image->setPresentationTime(sample.presentationTime);
        return sample;
    };
    recorder.start(stopped);
    for (int f = 0; f < c.stoppedPictures; ++f)
        recorder.appendVideo(frameAt(f));
    drain();
    // The Stop, Record at once after it.
    clock.advance(std::chrono::seconds(c.stopSecs));
    const std::int64_t stopNs = kBaseNs + std::int64_t(c.stopSecs) * 1'000'000'000;
    std::atomic<bool> stoppedDone = false;
    recorder.stop([&](std::optional<QString>) { stoppedDone = true; });
    recorder.start(next);
    // It reaches the recorder a while after the Record.
    clock.advance(std::chrono::milliseconds(200));
    recorder.appendVideo(pictureAt(stopNs + c.offsetNs));
    // The next take's own pictures, a picture's length apart from 20 ms
    // after the Stop.
    for (int f = 0; f < 25; ++f)
        recorder.appendVideo(pictureAt(stopNs + 20'000'000 + std::int64_t(f) * 40'000'000));
    clock.advance(std::chrono::seconds(1));
    ASSERT_EQ(stop(), next.outputPath);
    ASSERT_TRUE(test::waitUntil([&] { return stoppedDone.load(); }, std::chrono::seconds(30)));
    const std::vector<double> stoppedTimes = test::takePictureTimes(stopped.outputPath);
    const std::vector<double> nextTimes = test::takePictureTimes(next.outputPath);
    // Never the next take's when it is the stopped one's.
    EXPECT_EQ(int(nextTimes.size()), 25 + (c.stoppedTakes ? 0 : 1));
    // The stopped take waits for a live feed's picture due before its stop;
    // a feed that gave none for a while has none to wait for: its picture
    // that comes once the take's movie is being finished is lost in it,
    // and said.
    recorderLog.settle();
    const bool saidLost =
        recorderLog.lines().filter(QStringLiteral("of stopped.mov captured before its stop reached the recorder")).size() == 1;
    const bool live = c.stoppedPictures == 50;
    if (c.stoppedTakes && !live && !saidLost)
        EXPECT_EQ(int(stoppedTimes.size()), c.stoppedPictures + 1) << "neither in the stopped take nor said lost in it";
    else if (c.stoppedTakes && !live)
        EXPECT_EQ(int(stoppedTimes.size()), c.stoppedPictures);
    else
        EXPECT_EQ(int(stoppedTimes.size()), c.stoppedPictures + (c.stoppedTakes ? 1 : 0));
    if (live || !c.stoppedTakes)
        EXPECT_FALSE(saidLost) << recorderLog.lines().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, TakeAudioStopSeamTest,
    ::testing::Values(StopSeamCase{"justBeforeALiveFeedsStop", -1'000'000, 50, true},
                      StopSeamCase{"atALiveFeedsStop", 0, 50, true},
                      StopSeamCase{"justAfterALiveFeedsStop", 1'000'000, 50, false},
                      StopSeamCase{"atTheStopOfAFeedPausedForASecondAndAHalf", 0, 13, true},
                      StopSeamCase{"justAfterTheStopOfAPausedFeed", 1'000'000, 13, false},
                      StopSeamCase{"justBeforeTheStopOfAFeedPausedForFiveSeconds", -1'000'000, 13, true, 6},
                      StopSeamCase{"justBeforeTheStopOfAFeedPausedPastTheSeam", -1'000'000, 13, true, 12},
                      StopSeamCase{"justAfterTheStopOfAFeedPausedPastTheSeam", 1'000'000, 13, false, 12}),
    [](const ::testing::TestParamInfo<StopSeamCase>& info) { return std::string(info.param.name); });

TEST_F(TakeAudioTest, ATakeWithoutTracksWritesNoLTCEither)
{
    RecordingManager::TakeSettings take = settings(QStringLiteral("notracks.mov"));
    take.ltcChannelIndex = 0;
    recorder.start(take);
    recordOneSecond({Device{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved,
                            {[](std::int64_t n) { return (n / 20) % 2 ? 0.5f : -0.5f; }}}});
    ASSERT_EQ(stop(), take.outputPath);
    EXPECT_TRUE(decodeAudioTrack(take.outputPath, 0, false).empty());
}

TEST_F(TakeAudioTest, ABusyInputHoldsItsSoundInOrderAndWarnsOnce)
{
    RecordingManager::TakeSettings take = deskTake(QStringLiteral("busy.mov"));
    // The encoder stops at the track's first block until released: its
    // input's queue fills and the recorder holds what follows.
    std::atomic<bool> released = false;
    std::atomic<bool> stopped = false;
    recorder.setWriterFaultInjector([&](MovieWriter::FaultPoint point, int input) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::encode && input == 1) {
            stopped = true;
            for (int i = 0; i < 3000 && !released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    });
    recorder.start(take);
    clock.advance(std::chrono::seconds(40));  // the sound below lies within 5 s of the host clock
    Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {rampAt}};
    recorder.appendVideo(frameAt(0));
    // More than the input's queue (4 s: 400 blocks) and the 3000 held.
    constexpr int kBlocks = 3500;
    // The encoder has stopped at the track's first blocks before the rest
    // come, so the input's queue fills once (on a busy machine it could
    // otherwise fill, drain into the encoder and fill again: two busy spells).
    int k = 0;
    for (; k < kBlocks && !stopped; ++k) {
        recorder.appendAudio(desk.block(std::int64_t(k) * 480, 480), desk.uid);
        test::waitUntil([&] { return stopped.load(); }, std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(stopped.load());
    for (; k < kBlocks; ++k)
        recorder.appendAudio(desk.block(std::int64_t(k) * 480, 480), desk.uid);
    std::atomic<bool> reached = false;
    recorder.onWriterQueue([&] { reached = true; });
    ASSERT_TRUE(test::waitUntil([&] { return reached.load(); }, std::chrono::seconds(30)));
    const QString busy = QStringLiteral(
        "WARN Audio track 1: writer input busy, holding 50 audio buffers (1 s) rather than dropping them.");
    const QString lost = QStringLiteral(
        "ERROR Audio track 1: the writer has not accepted audio for over a minute, sound is being lost.");
    EXPECT_TRUE(recorderLog.waitForLine(lost));
    released = true;
    ASSERT_EQ(stop(), take.outputPath);
    EXPECT_EQ(recorderLog.count(busy), 1);
    EXPECT_EQ(recorderLog.count(lost), 1);

    // What the input had queued, then the newest 3000 held blocks in order.
    const std::vector<qint16> written = decodeAudioTrack(take.outputPath, 0);
    ASSERT_GE(written.size(), std::size_t(3001 * 480));
    ASSERT_LE(written.size(), std::size_t(3405 * 480));  // the input queue (4 s) and what the encoder took
    const std::size_t tail = written.size() - 3000 * 480;
    for (std::size_t j = 0; j < 3000 * 480; ++j)
        ASSERT_EQ(written[tail + j], pcm16(rampAt(std::int64_t(kBlocks - 3000) * 480 + std::int64_t(j)))) << j;
    for (std::size_t j = 0; j < 480; ++j)
        ASSERT_EQ(written[j], pcm16(rampAt(std::int64_t(j)))) << j;
}

// Sound held at the stop behind a slow encoder (the fault hook holds each of
// its encodes a while, as a busy computer would), more than the encoder takes
// in the drain's limit: ten seconds, the input's queue (4 s) and six held,
// which take the encoder (1024 samples an encode) over four seconds. While it
// moves on every block is written; an encoder held still past the limit as
// the finish looks on ends the drain there, the rest left out and said.
struct HeldAtTheStopCase {
    const char* name;
    // From the finish's 400th hand-over on (its drain of the held sound),
    // the encoder takes nothing for this long.
    int holdMs;
    // Whether every block is in the movie, or the held rest left out and said.
    bool allWritten;
};

class TakeAudioHeldAtTheStopTest : public TakeAudioTest, public ::testing::WithParamInterface<HeldAtTheStopCase> {};

TEST_P(TakeAudioHeldAtTheStopTest, IsAllWrittenWhileTheWriterMovesOnAndSaidLeftOutOnceItStandsStill)
{
    const HeldAtTheStopCase& c = GetParam();
    RecordingManager::TakeSettings take = deskTake(QStringLiteral("slow.mov"));
    std::atomic<bool> stopping = false;
    std::atomic<int> handedOver = 0;
    std::atomic<bool> holding = false;
    recorder.setWriterFaultInjector([&](MovieWriter::FaultPoint point, int input) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::append && stopping && ++handedOver == 400 && c.holdMs > 0)
            holding = true;
        if (point == MovieWriter::FaultPoint::encode) {
            if (holding.exchange(false))
                std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
            if (input == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return std::nullopt;
    });
    recorder.start(take);
    clock.advance(std::chrono::seconds(40));  // the sound below lies within 5 s of the host clock
    Device desk{QStringLiteral("desk"), 48000, AudioBuffer::Layout::interleaved, {rampAt}};
    recorder.appendVideo(frameAt(0));
    constexpr int kBlocks = 1000;
    for (int k = 0; k < kBlocks; ++k)
        recorder.appendAudio(desk.block(std::int64_t(k) * 480, 480), desk.uid);
    drain();
    stopping = true;
    ASSERT_EQ(stop(), take.outputPath);
    ASSERT_TRUE(c.holdMs == 0 || handedOver >= 400) << handedOver.load();
    const qsizetype leftOut = recorderLog.lines().filter(QStringLiteral("were left out")).size();
    EXPECT_EQ(leftOut, c.allWritten ? 0 : 1) << recorderLog.lines().join(QLatin1Char('\n')).toStdString();

    // In order from the first block, every one of them or the oldest.
    const std::vector<qint16> written = decodeAudioTrack(take.outputPath, 0);
    if (c.allWritten)
        ASSERT_GE(written.size(), std::size_t(kBlocks * 480));
    else
        ASSERT_LT(written.size(), std::size_t(kBlocks * 480));
    for (std::size_t j = 0; j < std::min(written.size(), std::size_t(kBlocks * 480)); ++j)
        ASSERT_EQ(written[j], pcm16(rampAt(std::int64_t(j)))) << j;
}

INSTANTIATE_TEST_SUITE_P(
    Holds, TakeAudioHeldAtTheStopTest,
    ::testing::Values(HeldAtTheStopCase{"behindASlowEncoder", 0, true},
                      HeldAtTheStopCase{"onceTheEncoderStandsStillPastTheLimit", 6000, false}),
    [](const ::testing::TestParamInfo<HeldAtTheStopCase>& info) { return std::string(info.param.name); });

// The drain's bound counts what its watcher saw: a look that comes long after
// the one before (the process had no processor, programs of a higher
// priority holding them all) counts one step of it, so a writer kept from
// running as long as its watcher is not taken for one that stands still;
// looks that go on while it stands still end the wait at the bound.
TEST(WriterMoveBound, ALookLongAfterTheLastCountsOneStepAndLooksOnEndItAtTheBound)
{
    constexpr auto kBound = std::chrono::milliseconds(400);
    WriterMoveBound moving(nullptr, kBound);
    EXPECT_FALSE(moving.passed());
    std::this_thread::sleep_for(2 * kBound);
    EXPECT_FALSE(moving.passed()) << "a watcher kept from looking took the writer for one standing still";
    // A step is an eighth of the bound: with six more such looks the
    // watcher has seen seven steps of it, and the eighth reaches it.
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(kBound);
        EXPECT_FALSE(moving.passed()) << i;
    }
    std::this_thread::sleep_for(kBound);
    EXPECT_TRUE(moving.passed());
}

// The converter on its own: blocks of any size join without a seam, and a
// rate within 1 Hz of the output passes through and starts afresh.
TEST(StreamingLinearResampler, BlocksJoinAsOneStreamAndNearRatesPassThrough)
{
    std::vector<float> input(1000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = float(i);
    StreamingLinearResampler whole;
    const std::vector<float> once = whole.process(input, 44100, 48000);
    StreamingLinearResampler pieces;
    std::vector<float> joined;
    for (std::size_t at = 0, size = 1; at < input.size(); at += size, size = size % 97 + 1) {
        const std::size_t n = std::min(size, input.size() - at);
        const std::vector<float> part = pieces.process(std::span(input).subspan(at, n), 44100, 48000);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    ASSERT_EQ(joined.size(), once.size());
    for (std::size_t i = 0; i < once.size(); ++i)
        ASSERT_NEAR(joined[i], once[i], 1e-3) << i;
    // A ramp stays a ramp: output n reads input n × 44100 / 48000.
    for (std::size_t i = 0; i < once.size(); ++i)
        ASSERT_NEAR(once[i], double(i) * 44100.0 / 48000.0, 1e-3) << i;
    EXPECT_EQ(once.size(), 1088u);  // positions 0 … 998.x in steps of 0.91875

    StreamingLinearResampler near;
    (void)near.process(input, 44100, 48000);
    const std::vector<float> passed = near.process(input, 48000.5, 48000);
    EXPECT_EQ(passed, input);
    EXPECT_FALSE(near.previousSample);
    EXPECT_EQ(near.sourcePosition, 0.0);
    EXPECT_TRUE(near.process({}, 44100, 48000).empty());
    EXPECT_TRUE(near.process(input, 0, 48000).empty());
}

}  // namespace

}  // namespace TakeAudioTest_cpp
}  // namespace corvallet
