#include "timeshift/TimeshiftAudioSidecar.h"

#include "audio/AudioSetupRig.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "timeshift/TimeshiftScrubAudioFeed.h"
#include "timeshift/TimeshiftTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <mutex>
#include <numeric>

namespace corvallet {
namespace TimeshiftAudioSidecarTest_cpp {

namespace {

using Track = TimeshiftAudioSidecar::Track;

std::vector<float> timeshiftTrackFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<float>(bytes.constData() + 4 * i);
    return samples;
}

// A ramp of `count` samples from `first` on, on `channels` channels
// (channel c holds the ramp times c + 1), captured at `time` seconds.
AudioBuffer timeshiftRamp(std::int64_t count, double time, double rate = 48000, int channels = 1, float first = 1)
{
    AudioBuffer buffer(AudioBuffer::Layout::interleaved, channels, count, rate,
                       MediaTime::fromSeconds(time, MediaTime::kNanosecondScale));
    for (std::int64_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            buffer.setSample(c, i, (first + static_cast<float>(i)) * static_cast<float>(c + 1));
    return buffer;
}

struct SidecarRig {
    QString folder = test::makeTempDir(QStringLiteral("sidecar"));
    ManualClock clock;
    std::unique_ptr<TimeshiftAudioSidecar> sidecar;

    explicit SidecarRig(QList<Track> tracks, double delay = 0, double startedAgo = 0)
    {
        const double start = clock.nowSeconds();
        clock.advance(std::chrono::nanoseconds(static_cast<std::int64_t>(startedAgo * 1e9)));
        sidecar = TimeshiftAudioSidecar::create(folder, tracks, start, delay, clock);
    }
    std::vector<float> file(int index) { return timeshiftTrackFile(folder + QStringLiteral("/track%1.f32").arg(index)); }
};

TEST(TimeshiftAudioSidecarTest, TheFirstBufferLandsWhereItsTimeAndTheDelayPutIt)
{
    SidecarRig rig({Track{0, {}, 0, 1}}, 0.2, 2.5);
    ASSERT_TRUE(rig.sidecar);
    rig.sidecar->append(timeshiftRamp(100, 50.0), QStringLiteral("pgm"), QStringLiteral("pgm"));
    rig.sidecar->close();
    const std::vector<float> samples = rig.file(0);
    ASSERT_EQ(samples.size(), 129600u + 100u);
    EXPECT_EQ(std::count(samples.begin(), samples.begin() + 129600, 0.0f), 129600);
    EXPECT_EQ(samples[129600], 1.0f);
    EXPECT_EQ(samples.back(), 100.0f);
}

TEST(TimeshiftAudioSidecarTest, ADeviceTimeThatJumpsBeyondAnyTakeIsDroppedAndLaterSoundLandsInPlace)
{
    SidecarRig rig({Track{0, {}, 0, 1}});
    ASSERT_TRUE(rig.sidecar);
    rig.sidecar->append(timeshiftRamp(100, 10.0), QStringLiteral("pgm"), QStringLiteral("pgm"));
    // A broken device clock: years, or the largest time there is, after the
    // first buffer. Neither reaches the file (nor a sample count).
    for (const double time : {10.0 + 86400.0 * 365 * 30, 9.2e9}) {
        rig.sidecar->append(timeshiftRamp(100, time), QStringLiteral("pgm"), QStringLiteral("pgm"));
        EXPECT_EQ(QFileInfo(rig.folder + QStringLiteral("/track0.f32")).size(), 100 * 4) << time;
    }
    // Two seconds on: silence up to its place, then the sound.
    rig.sidecar->append(timeshiftRamp(100, 12.0), QStringLiteral("pgm"), QStringLiteral("pgm"));
    rig.sidecar->close();
    const std::vector<float> samples = rig.file(0);
    ASSERT_EQ(samples.size(), 96000u + 100u);
    EXPECT_EQ(std::count(samples.begin() + 100, samples.begin() + 96000, 0.0f), 96000 - 100);
    EXPECT_EQ(samples[96000], 1.0f);
}

TEST(TimeshiftAudioSidecarTest, OneBufferStampedFarAheadFollowsOnAndTheSoundAfterItKeepsItsPlace)
{
    // A steady stream of 0.1 s buffers arriving in real time; one of them
    // carries a time a minute ahead (or the device clock jumps for good).
    struct Row {
        const char* name;
        bool jumpStays;
    };
    for (const Row& row : {Row{"oneBuffer", false}, Row{"theClockJumpsForGood", true}}) {
        SCOPED_TRACE(row.name);
        SidecarRig rig({Track{0, {}, 0, 1}});
        ASSERT_TRUE(rig.sidecar);
        constexpr int kBuffers = 30;
        constexpr std::int64_t kFrames = 4800;
        for (int k = 0; k < kBuffers; ++k) {
            const bool ahead = row.jumpStays ? k >= 5 : k == 5;
            const double time = 10.0 + 0.1 * k + (ahead ? 60.0 : 0.0);
            rig.sidecar->append(timeshiftRamp(kFrames, time, 48000, 1, float(1 + 10000 * k)), QStringLiteral("pgm"),
                                QStringLiteral("pgm"));
            rig.clock.advance(std::chrono::milliseconds(100));
        }
        rig.sidecar->close();
        const std::vector<float> samples = rig.file(0);
        // Every buffer where the stream puts it, nothing dropped and no gap.
        ASSERT_EQ(samples.size(), std::size_t(kBuffers * kFrames));
        for (int k = 0; k < kBuffers; ++k) {
            EXPECT_EQ(samples[std::size_t(k * kFrames)], float(1 + 10000 * k)) << k;
            EXPECT_EQ(samples[std::size_t((k + 1) * kFrames - 1)], float(10000 * k + kFrames)) << k;
        }
    }
}

TEST(TimeshiftAudioSidecarTest, AnHourLongGapIsAHoleThatReadsAsSilenceAndTakesNoDisk)
{
    SidecarRig rig({Track{0, {}, 0, 1}});
    ASSERT_TRUE(rig.sidecar);
    rig.sidecar->append(timeshiftRamp(100, 10.0), QStringLiteral("pgm"), QStringLiteral("pgm"));
    // The device delivered nothing for an hour: the media clock moved on too.
    rig.clock.advance(std::chrono::seconds(3600));
    rig.sidecar->append(timeshiftRamp(100, 10.0 + 3600.0), QStringLiteral("pgm"), QStringLiteral("pgm"));
    rig.sidecar->append(timeshiftRamp(100, 10.0 + 3600.0 + 100.0 / 48000, 48000, 1, 101),
                        QStringLiteral("pgm"), QStringLiteral("pgm"));
    rig.sidecar->close();
    const QString path = rig.folder + QStringLiteral("/track0.f32");
    const std::int64_t place = std::int64_t(3600) * 48000;
    EXPECT_EQ(QFileInfo(path).size(), (place + 200) * 4);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // 691 MB long, a few blocks on disk.
    EXPECT_LT(std::int64_t(st.st_blocks) * 512, 1 << 20);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto sampleAt = [&file](std::int64_t index) {
        file.seek(index * 4);
        const QByteArray bytes = file.read(4);
        return bytes.size() == 4 ? qFromLittleEndian<float>(bytes.constData()) : std::nanf("");
    };
    EXPECT_EQ(sampleAt(99), 100.0f);
    EXPECT_EQ(sampleAt(100), 0.0f);
    EXPECT_EQ(sampleAt(place / 2), 0.0f);
    EXPECT_EQ(sampleAt(place - 1), 0.0f);
    EXPECT_EQ(sampleAt(place), 1.0f);
    EXPECT_EQ(sampleAt(place + 199), 200.0f);
}

TEST(TimeshiftAudioSidecarTest, OverlapsUpToTenMillisecondsAreWrittenWholeLongerOnesTrimmed)
{
    struct Row {
        const char* name;
        std::int64_t firstCount;
        double secondStart;  // seconds after the first
        std::int64_t secondCount;
        std::int64_t expectedTotal;
    };
    const Row rows[] = {
        {"fiveMillisecondsOverlapWhole", 4800, 0.095, 4800, 9600},
        {"twentyMillisecondsTrimmed", 4800, 0.080, 4800, 4800 + 4800 - 960},
        {"aRepeatedLongBufferIsDropped", 4800, 0.0, 4800, 4800},
        {"aRepeatedShortBufferIsWrittenAgain", 480, 0.0, 480, 960},
        {"aGapIsFilledWithZeros", 4800, 0.2, 4800, 9600 + 4800},
    };
    for (const Row& row : rows) {
        SidecarRig rig({Track{3, {}, 0, 1}});
        rig.sidecar->append(timeshiftRamp(row.firstCount, 10.0), QStringLiteral("pgm"), QStringLiteral("pgm"));
        rig.sidecar->append(timeshiftRamp(row.secondCount, 10.0 + row.secondStart), QStringLiteral("pgm"),
                            QStringLiteral("pgm"));
        EXPECT_EQ(rig.sidecar->written(3), row.expectedTotal) << row.name;
        rig.sidecar->close();
        EXPECT_EQ(static_cast<std::int64_t>(rig.file(3).size()), row.expectedTotal) << row.name;
    }
}

TEST(TimeshiftAudioSidecarTest, TracksTakeTheirDeviceChannelAndGain)
{
    SidecarRig rig({Track{0, {}, 0, 1}, Track{2, QStringLiteral("usb"), 1, 0.5f}, Track{5, QStringLiteral("usb"), 4, 1}});
    ASSERT_TRUE(rig.sidecar);
    EXPECT_EQ(rig.sidecar->urls().keys(), (QList<int>{0, 2, 5}));
    rig.sidecar->append(timeshiftRamp(10, 1.0, 48000, 2), QStringLiteral("usb"), QStringLiteral("pgm"));
    rig.sidecar->append(timeshiftRamp(10, 1.0, 48000, 2, 100), QStringLiteral("pgm"), QStringLiteral("pgm"));
    rig.sidecar->close();
    // The programme track hears only the programme device.
    const std::vector<float> programme = rig.file(0);
    ASSERT_EQ(programme.size(), 10u);
    EXPECT_EQ(programme[0], 100.0f);
    // Channel 1 of the USB device at half gain: the ramp × 2 × 0.5.
    const std::vector<float> usb = rig.file(2);
    ASSERT_EQ(usb.size(), 10u);
    EXPECT_EQ(usb[0], 1.0f);
    EXPECT_EQ(usb[9], 10.0f);
    // Channel 4 is not there: the file stays empty.
    EXPECT_TRUE(rig.file(5).empty());
}

TEST(TimeshiftAudioSidecarTest, OtherRatesAreConvertedTo48kHz)
{
    SidecarRig rig({Track{0, {}, 0, 1}});
    rig.sidecar->append(timeshiftRamp(44100, 1.0, 44100), QStringLiteral("pgm"), QStringLiteral("pgm"));
    EXPECT_NEAR(static_cast<double>(rig.sidecar->written(0)), 48000, 2);
    SidecarRig near({Track{0, {}, 0, 1}});
    near.sidecar->append(timeshiftRamp(4800, 1.0, 48000.5), QStringLiteral("pgm"), QStringLiteral("pgm"));
    EXPECT_EQ(near.sidecar->written(0), 4800);
}

TEST(TimeshiftAudioSidecarTest, NoTracksOrNoFileGivesNoSidecar)
{
    ManualClock clock;
    const QString folder = test::makeTempDir(QStringLiteral("sidecar"));
    EXPECT_FALSE(TimeshiftAudioSidecar::create(folder, {}, 0, 0, clock));
    EXPECT_FALSE(TimeshiftAudioSidecar::create(folder + QStringLiteral("/missing"), {Track{0, {}, 0, 1}}, 0, 0, clock));
    // A negative delay counts as none.
    SidecarRig rig({Track{0, {}, 0, 1}}, -3);
    rig.sidecar->append(timeshiftRamp(10, 1.0), QStringLiteral("pgm"), QStringLiteral("pgm"));
    EXPECT_EQ(rig.sidecar->written(0), 10);
}

TEST(TimeshiftAudioSidecarTest, TheStoredAudioDelayIsClampedToTwoSeconds)
{
    EXPECT_DOUBLE_EQ(TimeshiftCoordinator::audioDelaySeconds(3500), 2.0);
    EXPECT_DOUBLE_EQ(TimeshiftCoordinator::audioDelaySeconds(-40), 0.0);
    EXPECT_DOUBLE_EQ(TimeshiftCoordinator::audioDelaySeconds(250), 0.25);
    EXPECT_DOUBLE_EQ(TimeshiftCoordinator::audioDelaySeconds(std::nullopt), 0.0);
}

// The coordinator writes one file per enabled track, numbered by the track's
// place in the whole list, from the captured buffers handed to its tap.
TEST(TimeshiftAudioSidecarTest, TheRingWritesTheEnabledTracksFromTheCapturedSound)
{
    test::AudioSetupRig audio;
    audio.start();
    QList<AudioTrack> tracks;
    for (int i = 0; i < 6; ++i) {
        AudioTrack track;
        track.id = QUuid::createUuid();
        track.isEnabled = i == 0 || i == 2 || i == 5;
        track.deviceUID = QStringLiteral("in-2");
        track.channelIndex = i % 2;
        tracks.append(track);
    }
    audio.manager->setTracks(tracks);
    test::ScrubRig rig;
    rig.state.defaults().set(QStringLiteral("corvallet.audio.delayMs"), 3500);
    rig.coordinator.attach(&rig.state, audio.manager.get());
    rig.startTake();
    ASSERT_TRUE(rig.coordinator.writer().isRunning());
    EXPECT_EQ(rig.coordinator.writer().audioSidecarURLs().keys(), (QList<int>{0, 2, 5}));
    rig.coordinator.appendAudioBuffer(timeshiftRamp(480, 7.0, 48000, 2), QStringLiteral("in-2"));
    rig.coordinator.appendAudioBuffer(timeshiftRamp(480, 7.01, 48000, 2), QStringLiteral("other"));
    test::drainTimeshiftWriter(rig.coordinator.writer());
    // Two seconds of delay (3.5 s stored, clamped) before the first sample.
    const std::vector<float> second = timeshiftTrackFile(rig.coordinator.writer().audioSidecarURLs().value(2));
    ASSERT_EQ(second.size(), 96000u + 480u);
    EXPECT_EQ(second[96000], 1.0f);
    const std::vector<float> sixth = timeshiftTrackFile(rig.coordinator.writer().audioSidecarURLs().value(5));
    ASSERT_EQ(sixth.size(), 96000u + 480u);
    EXPECT_EQ(sixth[96000], 2.0f);  // channel 1
    rig.state.setRecording(false);
    test::drainTimeshiftWriter(rig.coordinator.writer());
    EXPECT_TRUE(rig.coordinator.writer().audioSidecarURLs().isEmpty());
}

TEST(TimeshiftAudioSidecarTest, AStalledWriterHoldsABoundedAmountOfSoundAndDropsTheRest)
{
    test::AudioSetupRig audio;
    audio.start();
    AudioTrack track;
    track.id = QUuid::createUuid();
    track.isEnabled = true;
    track.deviceUID = QStringLiteral("in-2");
    track.channelIndex = 0;
    audio.manager->setTracks({track});
    test::ScrubRig rig;
    rig.state.defaults().set(QStringLiteral("corvallet.audio.delayMs"), 0);
    rig.coordinator.attach(&rig.state, audio.manager.get());
    rig.startTake();
    ASSERT_TRUE(rig.coordinator.writer().isRunning());
    // The writer queue stalls while capture goes on: 10 ms buffers, one
    // after the other, none of them waits.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    rig.coordinator.writer().enqueue([released] { released.wait(); });
    constexpr int kHeld = PreviewSegmentWriter::kMaxQueuedAudioBuffers;
    for (int i = 0; i < kHeld + 40; ++i)
        rig.coordinator.appendAudioBuffer(timeshiftRamp(480, 7.0 + 0.01 * i, 48000, 2), QStringLiteral("in-2"));
    release.set_value();
    test::drainTimeshiftWriter(rig.coordinator.writer());
    // The buffers held while it stalled are written in place; the rest were
    // dropped, not queued behind them.
    const std::vector<float> written = timeshiftTrackFile(rig.coordinator.writer().audioSidecarURLs().value(0));
    EXPECT_GE(written.size(), std::size_t(kHeld - 1) * 480);
    EXPECT_LE(written.size(), std::size_t(kHeld) * 480 + 2);
    rig.state.setRecording(false);
    test::drainTimeshiftWriter(rig.coordinator.writer());
}

}  // namespace

}  // namespace TimeshiftAudioSidecarTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace TimeshiftAudioSidecarTest_cpp {

namespace {

// The scrub sound: the ring's track file read from the picture's place, fed
// every 20 ms on the feeder's queue while the picture plays, silent while
// muted by the operator (but still read), and re-aimed by every seek.
struct ScrubSoundRig {
    test::AudioSetupRig audio;
    std::unique_ptr<test::ScrubRig> rig;
    std::mutex lock;
    std::vector<TimeshiftScrubAudioFeed::Rows> blocks;

    void start(QList<OutputBus> buses)
    {
        audio.start();
        AudioTrack track;
        track.id = QUuid::createUuid();
        track.deviceUID = QStringLiteral("in-2");
        audio.manager->setTracks({track});
        audio.manager->setOutputBuses(buses);
        rig = std::make_unique<test::ScrubRig>();
        rig->coordinator.attach(&rig->state, audio.manager.get());
        rig->buffer().setScrubAudioSink([this](const TimeshiftScrubAudioFeed::Rows& rows) {
            std::lock_guard guard(lock);
            blocks.push_back(rows);
        });
        rig->startTake();
        // Fifteen seconds of a ramp from the first moment of the ring and
        // fourteen of picture: scrub-back reaches four seconds into the take.
        rig->coordinator.appendAudioBuffer(timeshiftRamp(15 * 48000, 20.0), QStringLiteral("in-2"));
        rig->feedSeconds(14);
    }
    std::size_t blockCount()
    {
        std::lock_guard guard(lock);
        return blocks.size();
    }
};

TEST(TimeshiftScrubSoundTest, TheSoundFollowsThePictureAndTheOperatorsMute)
{
    ScrubSoundRig sound;
    sound.start({});
    TimeshiftBuffer& buffer = sound.rig->buffer();
    ASSERT_EQ(sound.rig->coordinator.beginScrub(), std::nullopt);
    EXPECT_FALSE(buffer.audioMuted());
    ASSERT_TRUE(buffer.scrubAudioFeed().isRunning());
    // Ten seconds behind live, four seconds into the take.
    ASSERT_TRUE(buffer.scrubAudioFeed().readPosition());
    EXPECT_DOUBLE_EQ(*buffer.scrubAudioFeed().readPosition(), 4.0);
    // A seek re-aims it a quarter second after the asked time.
    buffer.jumpToRecordingTime(2.0);
    EXPECT_DOUBLE_EQ(*buffer.scrubAudioFeed().readPosition(), 2.25);
    // Paused: nothing is read.
    QTest::qWait(100);
    EXPECT_DOUBLE_EQ(*buffer.scrubAudioFeed().readPosition(), 2.25);

    // Playing while muted: read in step with the picture, handed to nobody.
    buffer.player().play();
    ASSERT_TRUE(test::waitUntil([&] { return *buffer.scrubAudioFeed().readPosition() > 2.4; }));
    EXPECT_EQ(sound.blockCount(), 0u);
    // Un-muted: 20 ms blocks of the track, continuing the ramp. The feeder
    // may be between reading a block and handing it over as the switch
    // moves, so the first block heard starts at most one block before the
    // place read so far.
    const double readBeforeUnmute = *buffer.scrubAudioFeed().readPosition();
    buffer.setUserMuted(false);
    ASSERT_TRUE(test::waitUntil([&] { return sound.blockCount() >= 3; }));
    {
        std::lock_guard guard(sound.lock);
        for (const TimeshiftScrubAudioFeed::Rows& rows : sound.blocks) {
            ASSERT_EQ(rows.size(), 1u);
            ASSERT_EQ(rows[0].size(), 960u);
            for (std::size_t i = 1; i < rows[0].size(); ++i)
                ASSERT_EQ(rows[0][i], rows[0][i - 1] + 1);
        }
        // The ramp's value is its sample number + 1.
        const double firstSample = double(sound.blocks.front()[0][0]) - 1;
        EXPECT_GE(firstSample, readBeforeUnmute * 48000 - TimeshiftScrubAudioFeed::kBlockSamples - 0.5);
        EXPECT_GT(readBeforeUnmute, 2.4);
    }
    sound.rig->coordinator.endScrub();
    EXPECT_FALSE(buffer.scrubAudioFeed().isRunning());
    // The next scrub-back starts muted again.
    ASSERT_EQ(sound.rig->coordinator.beginScrub(), std::nullopt);
    EXPECT_TRUE(buffer.userMuted());
    sound.rig->coordinator.endScrub();
}

TEST(TimeshiftScrubSoundTest, AScrubOutputOnACaptureDeviceScrubsSilently)
{
    test::LogCapture log(QStringLiteral("audio.router.scrub"));
    ScrubSoundRig sound;
    OutputBus bus;
    bus.id = QUuid::createUuid();
    bus.name = QStringLiteral("Scrub");
    bus.deviceUID = QStringLiteral("in-2");
    sound.start({bus});
    TimeshiftBuffer& buffer = sound.rig->buffer();
    ASSERT_EQ(sound.rig->coordinator.beginScrub(), std::nullopt);
    EXPECT_TRUE(buffer.isScrubbing());
    EXPECT_TRUE(buffer.audioMuted());
    EXPECT_FALSE(buffer.scrubAudioFeed().isRunning());
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO HAL conflict, scrub audio muted. Conflicting UIDs: in-2")));
    sound.rig->coordinator.endScrub();
    EXPECT_FALSE(buffer.audioMuted());
}

}  // namespace

}  // namespace TimeshiftAudioSidecarTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace TimeshiftAudioSidecarTest_cpp {

namespace {

TEST(TimeshiftScrubSoundTest, SoundThatDriftsFromThePictureIsReAimedOnce)
{
    test::LogCapture log(QStringLiteral("timeshift.scrub"));
    ScrubSoundRig sound;
    sound.start({});
    TimeshiftBuffer& buffer = sound.rig->buffer();
    ASSERT_EQ(sound.rig->coordinator.beginScrub(), std::nullopt);
    const double start = buffer.currentRecordingTime();
    buffer.player().play();
    // Once the picture runs, the sound is put a third of a second ahead.
    ASSERT_TRUE(test::waitUntil([&] { return buffer.currentRecordingTime() > start + 0.3; }));
    buffer.restartScrubAudio(buffer.currentRecordingTime() + 0.35);
    // Within 1.5 s of a restart nothing is re-aimed.
    QTest::qWait(300);
    EXPECT_TRUE(log.lines().isEmpty());
    // Later, the next tick finds the drift, logs it and re-aims.
    sound.rig->clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(test::waitUntil([&] { return !log.lines().isEmpty(); }));
    const QString line = log.lines().first();
    ASSERT_TRUE(line.startsWith(QStringLiteral("INFO Audio drifted +"))) << line.toStdString();
    ASSERT_TRUE(line.endsWith(QStringLiteral(" s from the picture, re-aimed"))) << line.toStdString();
    // Signed, with two decimals.
    const QString value = line.section(QLatin1Char(' '), 3, 3);
    bool number = false;
    EXPECT_GT(QLocale::c().toDouble(value, &number), 0.15);
    EXPECT_TRUE(number);
    EXPECT_EQ(value.section(QLatin1Char('.'), 1).size(), 2) << value.toStdString();
    EXPECT_TRUE(buffer.scrubAudioFeed().isRunning());
    sound.rig->coordinator.endScrub();
}

TEST(TimeshiftAudioSidecarTest, SoundLeavingTheWindowGivesItsDiskSpaceBackAndKeepsLaterOffsets)
{
    SidecarRig rig({Track{0, {}, 0, 1}});
    ASSERT_TRUE(rig.sidecar);
    const double start = rig.clock.nowSeconds();
    // Ten seconds in one-second buffers, back to back.
    for (int second = 0; second < 10; ++second)
        rig.sidecar->append(timeshiftRamp(48000, 100.0 + second, 48000, 1, float(second * 48000 + 1)),
                            QStringLiteral("pgm"), QStringLiteral("pgm"));
    const QString path = rig.folder + QStringLiteral("/track0.f32");
    const auto allocated = [&path] {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? std::int64_t(st.st_blocks) * 512 : -1;
    };
    const std::int64_t before = allocated();
    rig.sidecar->releaseBefore(start + 6.0);  // a second of margin: five seconds go
    // Whole 4 KiB blocks of the first five seconds (960,000 bytes).
    EXPECT_EQ(rig.sidecar->releasedBytes(0), 958464);
    EXPECT_LT(allocated(), before - 900000);
    // Releasing less than before does nothing more; a later cut frees the rest.
    rig.sidecar->releaseBefore(start + 3.0);
    EXPECT_EQ(rig.sidecar->releasedBytes(0), 958464);
    rig.sidecar->releaseBefore(std::nan(""));
    EXPECT_EQ(rig.sidecar->releasedBytes(0), 958464);
    rig.sidecar->close();
    const std::vector<float> samples = rig.file(0);
    ASSERT_EQ(samples.size(), 480000u);  // the length stays
    EXPECT_EQ(samples[0], 0.0f);         // freed samples read as silence
    EXPECT_EQ(samples[300000], 300001.0f);
    EXPECT_EQ(samples.back(), 480000.0f);
}

}  // namespace

}  // namespace TimeshiftAudioSidecarTest_cpp
}  // namespace corvallet
