// A sound device whose sample clock runs apart from the host clock the
// picture is held to, over a whole show's hour of sound driven in seconds
// (and over some minutes as sound servers and loaded machines hand it on):
// the take's track, read back from the movie, holds each beep the room made
// at the host time it made it, to within a millisecond from the first
// minutes to the end, and no silence is laid where nothing was lost.
#include "recorder/TakeAudioPath.h"

#include "platform/media/MovieWriter.h"
#include "recording/DeviceClockFollower.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace corvallet {
namespace TakeAudioClockTest_cpp {

namespace {

constexpr std::int64_t kBaseNs = 1000'000'000'000;  // host time of the take's first picture
constexpr int kRate = TakeAudioPath::kOutputRate;
constexpr int kBlockFrames = 480;
constexpr double kBeepSeconds = 0.05;
constexpr std::int64_t kLatestWakeNs = 5'500'000;
constexpr double kBeepAmplitude = 0.5;
// A beep's first sample at or over this, from the onset of its sine.
constexpr double kOnsetLevel = 0.25;

// The room: a 1 kHz beep of 50 ms at the start of every host second.
float roomAt(double hostSeconds)
{
    const double into = hostSeconds - std::floor(hostSeconds);
    if (hostSeconds < 0 || into >= kBeepSeconds)
        return 0;
    return float(kBeepAmplitude * std::sin(2 * std::numbers::pi * 1000 * into));
}

// Where (in 48 kHz samples from the beep's own second) a beep first reaches
// the onset level.
double onsetOffsetSamples()
{
    return std::asin(kOnsetLevel / kBeepAmplitude) / (2 * std::numbers::pi * 1000) * kRate;
}

struct DriftCase {
    const char* name;
    double ppm;                // how much faster the device's sample clock runs than the host's
    double warmedPpm = 0;      // (other than 0) what it runs at after the first ten minutes, drifting there evenly
    double seconds = 3600;     // the show
    double rate = kRate;       // the device's nominal rate
    // The frames of each block (a sound server's fragments vary); none: a
    // steady 10 ms.
    int leastFrames = 0;
    int mostFrames = 0;
    // Blocks handed on together: a loaded machine's reader wakes once for
    // several, each block stamped back from that wake by what came after it
    // (as a sound server's client does).
    int together = 1;
    std::int64_t latestWakeNs = kLatestWakeNs;
    // (other than 0) from this host time on, the device gives no sound for
    // `outageSeconds` (its sound server restarted) and then goes on.
    double outageAt = 0;
    double outageSeconds = 0;
};

class TakeAudioClockTest : public ::testing::TestWithParam<DriftCase> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg and ffprobe are needed";
    }

    QDir dir{test::makeTempDir(QStringLiteral("takeaudioclock"))};
};

// The device's blocks as its capture thread stamps them: each block's first
// frame at the host time the device sampled it, come late by the thread's
// wake (up to 1.5 ms, and now and then 4 ms more; or, handed on together,
// all of them late by that one wake of up to `latestWakeNs`).
TEST_P(TakeAudioClockTest, EveryBeepStaysOnItsPictureForAWholeShow)
{
    const DriftCase& device = GetParam();
    const double showSeconds = device.seconds;
    ManualClock clock{std::chrono::nanoseconds(kBaseNs)};
    TakeAudioPath path(clock);
    TakeAudioPath::Configuration configuration;
    RecordingTrack track;
    track.name = QStringLiteral("Desk");
    configuration.tracks = {track};
    configuration.primaryDeviceUID = QStringLiteral("desk");
    path.configure(configuration);
    struct Unheard {
        double start;
        double seconds;
    };
    std::vector<Unheard> unheard;
    path.setOnUnheard([&](const QString&, double start, double seconds) { unheard.push_back({start, seconds}); });

    const QString file = dir.filePath(QStringLiteral("show.mov"));
    auto created = MovieWriter::create(file, MovieFileType::quickTimeMovie);
    ASSERT_TRUE(created);
    std::unique_ptr<MovieWriter> writer = std::move(*created);
    MovieWriter::AudioSettings audio;
    audio.channelCount = 1;
    const Expected<int> input = writer->addAudioInput(audio, QStringLiteral("Desk"));
    ASSERT_TRUE(input);
    // Written in fragments, as a take is: each track starts at its own first
    // sample's time.
    writer->setMovieFragmentInterval(2.0);
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(MediaTime{0, 600});
    path.begin({writer.get(), {*input}, -1}, MediaTime{kBaseNs, MediaTime::kNanosecondScale});

    std::minstd_rand random(7);
    std::uniform_int_distribution<std::int64_t> wake(0, device.together > 1 ? device.latestWakeNs
                                                                            : device.latestWakeNs - 4'000'000);
    std::uniform_int_distribution<int> fragment(device.leastFrames, device.mostFrames);
    const int steadyFrames = int(std::llround(device.rate / 100));
    // Each block's samples and the host time its first frame was sampled at.
    struct Block {
        std::vector<float> samples;
        std::int64_t sampledNs = 0;
    };
    std::vector<Block> waiting;
    double hostSeconds = 0;  // of the device's next frame
    std::int64_t blocks = 0;
    double lostFrom = 0;
    double lostSeconds = 0;
    // The reader wakes after the last of the waiting blocks came.
    const auto handOn = [&] {
        const std::int64_t endNs = kBaseNs + std::llround(hostSeconds * 1e9);
        const std::int64_t late = wake(random) + (device.together == 1 && blocks % 97 == 0 ? 4'000'000 : 0);
        std::int64_t after = 0;  // the frames that came after each block's first
        for (const Block& each : waiting)
            after += std::int64_t(each.samples.size());
        clock.set(std::chrono::nanoseconds(endNs + late) + std::chrono::milliseconds(10));
        for (const Block& each : waiting) {
            const std::int64_t stamp = device.together == 1
                                           ? each.sampledNs + late
                                           : endNs + late - std::llround(double(after) * 1e9 / device.rate);
            after -= std::int64_t(each.samples.size());
            path.write(AudioBuffer::mono(each.samples, device.rate, MediaTime{stamp, MediaTime::kNanosecondScale}),
                       QStringLiteral("desk"));
            ++blocks;
        }
        waiting.clear();
    };
    for (;;) {
        const double ppm = device.warmedPpm == 0
                               ? device.ppm
                               : device.ppm + (device.warmedPpm - device.ppm) * std::min(1.0, hostSeconds / 600);
        const double framePeriod = 1 / (device.rate * (1 + ppm * 1e-6));
        if (showSeconds - hostSeconds < framePeriod / 2)
            break;
        // The show ends with the last block.
        const int frames = std::min(device.mostFrames > 0 ? fragment(random) : steadyFrames,
                                    std::max(1, int(std::llround((showSeconds - hostSeconds) / framePeriod))));
        Block block;
        block.sampledNs = kBaseNs + std::llround(hostSeconds * 1e9);
        block.samples.resize(std::size_t(frames));
        for (int i = 0; i < frames; ++i)
            block.samples[std::size_t(i)] = roomAt(hostSeconds + i * framePeriod);
        const bool lost = device.outageSeconds > 0 && hostSeconds >= device.outageAt
                          && hostSeconds < device.outageAt + device.outageSeconds;
        if (lost && !waiting.empty())
            handOn();
        if (lost) {
            if (lostSeconds == 0)
                lostFrom = hostSeconds;
            lostSeconds += frames * framePeriod;
            hostSeconds += frames * framePeriod;
            continue;
        }
        hostSeconds += frames * framePeriod;
        waiting.push_back(std::move(block));
        if (int(waiting.size()) == device.together)
            handOn();
    }
    if (!waiting.empty())
        handOn();
    path.finish(showSeconds - 0.04, 25);
    ASSERT_TRUE(writer->finishWriting());
    // Silence only where the device gave nothing, never longer than that
    // (it lies at the jitter's edge, the loop takes in the rest).
    if (lostSeconds == 0) {
        EXPECT_EQ(unheard.size(), 0u) << unheard.front().seconds << " s from " << unheard.front().start << " s";
    } else {
        ASSERT_EQ(unheard.size(), 1u);
        EXPECT_NEAR(unheard.front().start, lostFrom, double(device.latestWakeNs) / 1e9);
        EXPECT_LE(unheard.front().seconds, lostSeconds + 1.0 / kRate);
        EXPECT_GE(unheard.front().seconds, lostSeconds - double(device.latestWakeNs) / 1e9);
    }
    // The track read back, beep by beep, from where the movie starts it.
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                            "stream=start_time", "-of", "csv=p=0", file});
    ASSERT_TRUE(probe.waitForFinished(60000));
    bool parsed = false;
    const double startSeconds = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble(&parsed);
    ASSERT_TRUE(parsed);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-i", file, "-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    ASSERT_TRUE(ffmpeg.waitForStarted());
    const double expectedOffset = onsetOffsetSamples();
    std::int64_t n = std::llround(startSeconds * kRate);
    std::int64_t quietSince = -kRate;
    float before = 0;
    int beeps = 0;
    double startWorst = 0;  // the whole show
    double worst = 0;       // from the first minute on
    std::int64_t worstSecond = -1;
    double last = 0;
    QByteArray pending;
    const auto take = [&](const QByteArray& data) {
        pending += data;
        const qsizetype whole = pending.size() / 2 * 2;
        for (qsizetype at = 0; at < whole; at += 2, ++n) {
            qint16 raw;
            std::memcpy(&raw, pending.constData() + at, 2);
            const float value = float(raw) / 32768.0f;
            if (std::abs(value) < kOnsetLevel) {
                before = value;
                continue;
            }
            if (n - quietSince >= kRate / 2) {
                // The onset, between this sample and the one before it.
                const double crossing = double(n - 1) + (kOnsetLevel - before) / (value - before);
                const std::int64_t second = std::llround((crossing - expectedOffset) / kRate);
                const double error = crossing - expectedOffset - double(second * kRate);
                ++beeps;
                last = error;
                startWorst = std::max(startWorst, std::abs(error));
                // After an outage the sound lies within the stamps' jitter
                // (the pause's length is known no better) until the loop
                // has taken in what of it was not laid as silence.
                const bool settling =
                    lostSeconds > 0 && double(second) >= lostFrom && double(second) < lostFrom + lostSeconds + 15;
                if (!settling && second >= 60 && std::abs(error) > std::abs(worst)) {
                    worst = error;
                    worstSecond = second;
                }
            }
            quietSince = n;
            before = value;
        }
        pending.remove(0, whole);
    };
    while (ffmpeg.state() != QProcess::NotRunning) {
        ffmpeg.waitForReadyRead(1000);
        take(ffmpeg.readAllStandardOutput());
    }
    take(ffmpeg.readAllStandardOutput());
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    // The loop holds the least late block of each second to the host clock:
    // the lane lies late by the least wake of a second, about the latest
    // wake over the wakes of a second.
    const double framesPerBlock =
        device.mostFrames > 0 ? (device.leastFrames + device.mostFrames) / 2.0 : std::round(device.rate / 100);
    const double wakesPerSecond = device.rate / (framesPerBlock * device.together);
    const double leastWake = double(device.latestWakeNs) * kRate / 1e9 / (wakesPerSecond + 1);
    // The whole show, to the end of its last picture (and the few samples
    // the resampler gives after its last sound, as late as the lane lies).
    EXPECT_GE(double(n), showSeconds * kRate - 1);
    EXPECT_LE(double(n), showSeconds * kRate + DeviceClockFollower::kHalfTaps + leastWake);
    EXPECT_EQ(beeps, int(showSeconds) - int(std::round(lostSeconds)));
    // Never further off than the first block's stamp came late (where the
    // track starts; or after an outage, the stamps' jitter), from the first
    // minute on (but for the seconds after an outage) within a millisecond
    // (a frame is 40 ms), and the last beep within a quarter of that, later
    // only by leastWake.
    EXPECT_LE(startWorst, double(device.latestWakeNs) * kRate / 1e9);
    EXPECT_LE(std::abs(worst), kRate / 1000.0) << "the beep of second " << worstSecond << " lies " << worst
                                               << " samples off";
    EXPECT_LE(std::abs(last), kRate / 4000.0 + leastWake) << "the last beep lies " << last << " samples off";
}

INSTANTIATE_TEST_SUITE_P(Devices, TakeAudioClockTest,
                         ::testing::Values(DriftCase{"hundredPpmFast", 100}, DriftCase{"hundredPpmSlow", -100},
                                           DriftCase{"tenPpmSlowWarmingToFiftyFast", -10, 50, 1200},
                                           // A sound server's fragments, down to 64 frames.
                                           DriftCase{"fiftyPpmFastInFragments", 50, 0, 1200, kRate, 64, 2064},
                                           DriftCase{"sixtyPpmSlowFourAtATime", -60, 0, 1200, kRate, 0, 0, 4,
                                                     12'000'000},
                                           DriftCase{"seventyPpmFastAt44100HzInFragments", 70, 0, 1200, 44100, 64,
                                                     1900},
                                           // A sound server restarted: no sound for 7 s.
                                           DriftCase{"eightyPpmFastWithAnOutage", 80, 0, 1200, kRate, 0, 0, 1,
                                                     kLatestWakeNs, 300.5, 7},
                                           DriftCase{"eightyPpmSlowWithAnOutage", -80, 0, 1200, kRate, 0, 0, 1,
                                                     kLatestWakeNs, 120.3, 7}),
                         [](const ::testing::TestParamInfo<DriftCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace TakeAudioClockTest_cpp
}  // namespace corvallet
