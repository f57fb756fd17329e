// Picture and sound of a finished take stay together: a flash-and-beep feed
// (black frames with one white frame each second, a tone burst starting at
// exactly the same take times) through the recorder's threaded path, decoded
// with FFmpeg as any player would. The AAC encoder's priming samples and the
// muxer's shifting of negative times must move neither track against the
// other, in an MPEG-4 take (H.264 + AAC) and a QuickTime one (ProRes + PCM).
// The same on the JACK dummy server, captured as the application captures
// it, on a machine busy twice over: across the server's pauses, short and
// long, every track keeps each beep on its flash to the end of the take.
#include "recorder/RecordingManager.h"

#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/MovieImageGenerator.h"
#include "platform/media/MoviePlayer.h"
#include "platform/media/MovieReader.h"

#include "support/BusyLoad.h"
#include "support/JackBeeper.h"
#include "support/JackDummyServer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <thread>
#include <utility>

namespace corvallet {
namespace TakeSyncTest_cpp {

namespace {

constexpr std::int64_t kSyncBaseNs = 1000'000'000'000;  // the manual clock's start: capture times are host times
constexpr int kSyncSeconds = 5;
constexpr int kSyncFps = 25;
constexpr int kSyncRate = 48000;
constexpr int kSyncBurstSamples = 4800;  // 100 ms of tone
constexpr double kSyncToneHz = 1000;
constexpr double kSyncToneLevel = 0.5;

struct SyncProcessOutput {
    bool ok = false;
    QByteArray out;
    QString errors;
};

SyncProcessOutput runSyncTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    SyncProcessOutput result;
    result.ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
                && process.exitCode() == 0;
    result.out = process.readAllStandardOutput();
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// Presentation times (seconds) of a stream's decoded frames, as FFmpeg's
// decoder hands them out (priming skipped, edit lists applied).
std::vector<double> decodedFrameTimes(const QString& path, const char* stream, bool firstOnly)
{
    QStringList arguments{"-v", "error", "-select_streams", stream, "-show_entries", "frame=best_effort_timestamp_time",
                          "-of", "csv=p=0"};
    if (firstOnly)
        arguments << "-read_intervals" << "%+#1";
    arguments << path;
    const SyncProcessOutput probed = runSyncTool(QStringLiteral("ffprobe"), arguments);
    EXPECT_TRUE(probed.ok) << probed.errors.toStdString();
    std::vector<double> times;
    for (const QByteArray& line : probed.out.split('\n')) {
        const QByteArray value = line.split(',').front().trimmed();  // side data may follow
        if (value.isEmpty())
            continue;
        bool parsed = false;
        times.push_back(value.toDouble(&parsed));  // QByteArray::toDouble is locale-independent
        EXPECT_TRUE(parsed) << value.toStdString();
    }
    return times;
}

// Mean luma (0-255) of every decoded picture, one per frame in decode order.
std::vector<double> decodedFrameLevels(const QString& path)
{
    const SyncProcessOutput decoded =
        runSyncTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                                               "-vf", "scale=8:8", "-pix_fmt", "gray", "-f", "rawvideo", "-"});
    EXPECT_TRUE(decoded.ok) << decoded.errors.toStdString();
    std::vector<double> levels;
    for (qsizetype at = 0; at + 64 <= decoded.out.size(); at += 64) {
        double sum = 0;
        for (qsizetype i = 0; i < 64; ++i)
            sum += std::uint8_t(decoded.out[at + i]);
        levels.push_back(sum / 64);
    }
    return levels;
}

std::vector<qint16> decodedSamples(const QString& path, const QString& stream)
{
    const SyncProcessOutput decoded =
        runSyncTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", QStringLiteral("0:") + stream, "-f",
                                               "s16le", "-acodec", "pcm_s16le", "-"});
    EXPECT_TRUE(decoded.ok) << decoded.errors.toStdString();
    std::vector<qint16> samples(std::size_t(decoded.out.size()) / 2);
    std::memcpy(samples.data(), decoded.out.constData(), samples.size() * 2);
    return samples;
}

MediaTime syncCaptureTime(std::int64_t index, double rate)
{
    return MediaTime{kSyncBaseNs + std::llround(double(index) * 1e9 / rate), MediaTime::kNanosecondScale};
}

// Black, except the first frame of every second, which is white.
VideoSample syncFrame(int index)
{
    VideoSample sample;
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 48);
    const std::uint8_t level = index % kSyncFps == 0 ? 255 : 0;
    for (int y = 0; y < 48; ++y) {
        std::uint8_t* row = frame.mutableData(0) + y * frame.bytesPerLine(0);
        std::memset(row, level, 64 * 4);
        for (int x = 0; x < 64; ++x)
            row[4 * x + 3] = 255;
    }
    sample.presentationTime = syncCaptureTime(index, kSyncFps);
    frame.setPresentationTime(sample.presentationTime);
    sample.image = frame;
    return sample;
}

// Silence, except a 1 kHz burst at the start of every second; it starts at
// its crest (a cosine), so its first sample already stands out.
float syncSound(std::int64_t n)
{
    const std::int64_t within = n % kSyncRate;
    if (within >= kSyncBurstSamples)
        return 0.0f;
    return float(kSyncToneLevel * std::cos(2 * std::numbers::pi * kSyncToneHz * double(within) / kSyncRate));
}

AudioBuffer syncBlock(std::int64_t first, std::int64_t frames)
{
    std::vector<float> samples(std::size_t(frames), 0.0f);
    for (std::int64_t n = 0; n < frames; ++n)
        samples[std::size_t(n)] = syncSound(first + n);
    return AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, 1, std::move(samples), kSyncRate,
                                    syncCaptureTime(first, kSyncRate));
}

struct SyncCase {
    const char* name;
    VideoCodec codec;
    const char* fileName;
    const char* videoCodec;  // as ffprobe names them
    const char* audioCodec;
    const char* ltcCodec;
    int primingSamples;            // the AAC encoder's delay (0: the track is not primed)
    std::int64_t firstSoundSample;  // the device's sound starts here (48 kHz samples of take time)
    // The sound up to here reaches the recorder before Record is pressed,
    // a frame after the first picture was captured.
    std::int64_t deliveredBeforeRecord = 0;
    // The encoder takes its first picture only once this many were captured
    // and handed over at their pace (its start-up on a busy computer), many
    // more than the writer's picture input holds.
    int encoderStartsAfter = 0;
};

std::ostream& operator<<(std::ostream& out, const SyncCase& c)
{
    return out << c.name;
}

QString probedCodec(const QString& path, const char* stream)
{
    const SyncProcessOutput probed =
        runSyncTool(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", stream, "-show_entries",
                                                "stream=codec_name", "-of", "csv=p=0", path});
    return QString::fromLatin1(probed.out).trimmed();
}

class TakeSyncTest : public ::testing::TestWithParam<SyncCase> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg and ffprobe are needed";
    }

    // Records the case's take of kSyncSeconds (a flash and a beep at the
    // start of every second of take time) into `recorded`.
    void recordTake(const SyncCase& c, QString& recorded)
    {
        RecordingManager::TakeSettings take;
        take.outputPath = dir.filePath(QString::fromLatin1(c.fileName));
        take.codec = c.codec;
        take.primaryDeviceUID = QStringLiteral("desk");
        RecordingTrack track;
        track.name = QStringLiteral("Desk");
        track.deviceUID = QStringLiteral("desk");
        take.tracks = {track};
        // The LTC track takes the same channel: a timecode reader's sound must
        // line up with the picture just as well.
        take.ltcDeviceUID = QStringLiteral("desk");
        take.ltcChannelIndex = 0;
        // The encoder thread reports each picture it takes; the feed waits for
        // it, so a loaded machine drops no frame for a full input queue.
        std::atomic<int> picturesEncoded = 0;
        std::atomic<bool> encoderStarted = c.encoderStartsAfter == 0;
        recorder.setWriterFaultInjector([&](MovieWriter::FaultPoint point, int input) -> std::optional<Error> {
            if (point == MovieWriter::FaultPoint::encode && input == 0) {
                while (!encoderStarted.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++picturesEncoded;
            }
            return std::nullopt;
        });
        std::int64_t nextSample = c.firstSoundSample;
        if (c.deliveredBeforeRecord > 0) {
            for (; nextSample < c.deliveredBeforeRecord; nextSample += 480)
                recorder.appendAudio(syncBlock(nextSample, 480), QStringLiteral("desk"));
            clock.advance(std::chrono::milliseconds(1000 / kSyncFps));
        }
        recorder.start(take);

        // As the capture threads deliver them: a frame, then the sound up to the
        // next frame in 10 ms blocks, the host clock moving on with the frames.
        for (int f = 0; f < kSyncSeconds * kSyncFps; ++f) {
            recorder.appendVideo(syncFrame(f));
            if (f + 1 == c.encoderStartsAfter) {
                // Every picture captured while the encoder started is with the
                // recorder's writer queue before the encoder takes the first.
                std::atomic<bool> handled = false;
                recorder.onWriterQueue([&] { handled = true; });
                ASSERT_TRUE(test::waitUntil([&] { return handled.load(); }, std::chrono::seconds(30)));
                encoderStarted = true;
                ASSERT_TRUE(test::waitUntil([&] { return picturesEncoded.load() > f || recorder.pictureLoss().any(); },
                                            std::chrono::seconds(30)));
                ASSERT_FALSE(recorder.pictureLoss().any()) << recorder.pictureLoss().holesText().toStdString();
            }
            if (f + 1 >= c.encoderStartsAfter)
                ASSERT_TRUE(test::waitUntil([&] { return picturesEncoded.load() > f; }, std::chrono::seconds(30))) << f;
            const std::int64_t until = std::int64_t(kSyncRate) * (f + 1) / kSyncFps;
            for (; nextSample < until; nextSample += 480)
                recorder.appendAudio(syncBlock(nextSample, 480), QStringLiteral("desk"));
            clock.advance(std::chrono::milliseconds(1000 / kSyncFps));
        }
        std::atomic<bool> drained = false;
        recorder.onWriterQueue([&] { drained = true; });
        ASSERT_TRUE(test::waitUntil([&] { return drained.load(); }, std::chrono::seconds(30)));
        std::optional<QString> finished;
        bool done = false;
        recorder.stop([&](std::optional<QString> path) {
            finished = path;
            done = true;
        });
        ASSERT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(30)));
        recorderLog.settle();
        ASSERT_EQ(finished, take.outputPath) << recorderLog.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(recorder.pictureLoss().any()) << recorder.pictureLoss().holesText().toStdString();
        recorded = take.outputPath;
    }

    test::LogCapture recorderLog{QStringLiteral("recording")};
    QDir dir{test::makeTempDir(QStringLiteral("takesync"))};
    UserDefaults defaults{dir.filePath("defaults.json")};
    ManualClock clock{std::chrono::nanoseconds(kSyncBaseNs)};
    RecordingManager recorder{defaults, clock};
};

TEST_P(TakeSyncTest, EachFlashAndItsBeepStayWithinAMillisecond)
{
    const SyncCase& c = GetParam();
    QString recorded;
    ASSERT_NO_FATAL_FAILURE(recordTake(c, recorded));
    EXPECT_EQ(probedCodec(recorded, "v:0"), QString::fromLatin1(c.videoCodec));
    EXPECT_EQ(probedCodec(recorded, "a:0"), QString::fromLatin1(c.audioCodec));
    EXPECT_EQ(probedCodec(recorded, "a:1"), QString::fromLatin1(c.ltcCodec));

    // The pictures: every frame 40 ms after the one before (the first one
    // is not stretched), starting the encoder's priming rounded up to whole
    // frames after the file's time zero (negative times shift every track
    // alike).
    const std::vector<double> frameTimes = decodedFrameTimes(recorded, "v:0", false);
    const std::vector<double> levels = decodedFrameLevels(recorded);
    ASSERT_EQ(frameTimes.size(), std::size_t(kSyncSeconds * kSyncFps));
    ASSERT_EQ(levels.size(), frameTimes.size());
    const double shift = frameTimes.front();
    EXPECT_GE(shift, 0.0);
    EXPECT_NEAR(shift, c.primingSamples > 0 ? 1.0 / kSyncFps : 0.0, 0.001);
    for (std::size_t i = 0; i < frameTimes.size(); ++i)
        ASSERT_NEAR(frameTimes[i] - shift, double(i) / kSyncFps, 0.001) << "frame " << i;
    // The flashes: the white pictures' times, one each second from the first.
    std::vector<double> flashes;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_TRUE(levels[i] > 200 || levels[i] < 40) << "frame " << i << " level " << levels[i];
        if (levels[i] > 128)
            flashes.push_back(frameTimes[i]);
    }
    ASSERT_EQ(flashes.size(), std::size_t(kSyncSeconds));
    for (int k = 0; k < kSyncSeconds; ++k)
        EXPECT_NEAR(flashes[std::size_t(k)] - shift, double(k), 0.001) << "flash " << k;

    // The beeps of the recording track (full level) and the LTC track (half
    // level): where the decoded sound first reaches half the burst's level
    // after a silence, placed by the first decoded audio frame's time.
    const int firstBeep = int((c.firstSoundSample + kSyncRate - 1) / kSyncRate);
    const struct {
        const char* stream;
        double level;
    } tracks[] = {{"a:0", kSyncToneLevel}, {"a:1", kSyncToneLevel / 2}};
    for (const auto& audio : tracks) {
        SCOPED_TRACE(audio.stream);
        const std::vector<double> audioStart = decodedFrameTimes(recorded, audio.stream, true);
        ASSERT_EQ(audioStart.size(), 1u);
        // Decoding starts no earlier than the file's start (where a primed
        // track's priming and the silence before its first sound begin).
        const double soundStart = double(c.firstSoundSample) / kSyncRate + shift;
        EXPECT_GE(audioStart.front(), -0.001);
        EXPECT_LE(audioStart.front(), soundStart + 0.001);
        const std::vector<qint16> samples = decodedSamples(recorded, QString::fromLatin1(audio.stream));
        const double threshold = 32767.0 * audio.level / 2;
        std::vector<double> beeps;
        std::optional<std::size_t> lastLoud;
        for (std::size_t n = 0; n < samples.size(); ++n) {
            if (std::abs(double(samples[n])) < threshold)
                continue;
            if (!lastLoud || n - *lastLoud > std::size_t(kSyncRate / 2))
                beeps.push_back(audioStart.front() + double(n) / kSyncRate);
            lastLoud = n;
        }
        ASSERT_EQ(beeps.size(), std::size_t(kSyncSeconds - firstBeep));
        for (std::size_t k = 0; k < beeps.size(); ++k)
            EXPECT_NEAR(beeps[k], flashes[std::size_t(firstBeep) + k], 0.001) << "beep " << firstBeep + int(k);
    }
}

// Mean of a picture's blue, green and red (0-255), whatever its layout.
double pictureLevel(const QImage& image)
{
    const QImage small = image.scaled(8, 8).convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            sum += small.constScanLine(y)[x];
    return sum / (small.width() * small.height());
}

double pictureLevel(const VideoFrame& frame)
{
    if (frame.isNull() || frame.pixelFormat() != VideoFrame::PixelFormat::bgra)
        return -1;
    return pictureLevel(QImage(frame.constData(0), frame.width(), frame.height(), frame.bytesPerLine(0),
                               QImage::Format_ARGB32));
}

// What every reader of the application shows at a take's time is what was
// captured then: at each flash's take time (a cue's time counts from the
// take's first picture), the player's picture after a seek, the image
// generator's still (a note's), a reader's first picture and sound of a
// range starting there (an export's clip) are the flash and its beep; a
// frame earlier the picture is black. The MPEG-4 take holds its pictures a
// frame into the file, the QuickTime take at its start.
TEST_P(TakeSyncTest, EveryReaderShowsAtAFlashsTakeTimeThePictureCapturedThen)
{
    const SyncCase& c = GetParam();
    QString recorded;
    ASSERT_NO_FATAL_FAILURE(recordTake(c, recorded));
    const double frame = 1.0 / kSyncFps;
    std::printf("[ figures  ] %s: the first picture lies %.3f s into the file\n", c.name,
                decodedFrameTimes(recorded, "v:0", true).front());

    MoviePlayer player;
    player.setOutputPixelFormat(VideoFrame::PixelFormat::bgra);
    player.replaceCurrentItem(recorded);
    ASSERT_TRUE(test::waitUntil([&] { return player.itemStatus() != MoviePlayer::ItemStatus::loading; }));
    ASSERT_EQ(player.itemStatus(), MoviePlayer::ItemStatus::readyToPlay);
    const auto seekAndWait = [&player](double seconds) {
        std::atomic<int> result{-1};
        player.seek(MediaTime::fromSeconds(seconds, 90000), [&](bool finished) { result = finished ? 1 : 0; });
        EXPECT_TRUE(test::waitUntil([&] { return result.load() >= 0; }));
        return result.load() == 1;
    };
    MovieImageGenerator::Options exact;
    Expected<std::unique_ptr<MovieImageGenerator>> stills = MovieImageGenerator::open(recorded, exact);
    ASSERT_TRUE(stills) << stills.error().message.toStdString();
    Expected<std::unique_ptr<MovieReader>> probe = MovieReader::open(recorded);
    ASSERT_TRUE(probe);
    int videoTrack = -1;
    int soundTrack = -1;
    for (const MovieTrack& track : (*probe)->tracks()) {
        if (track.kind == MovieTrack::Kind::video && videoTrack < 0) {
            videoTrack = track.index;
            EXPECT_NEAR(track.start.seconds(), 0.0, 0.001) << "the picture starts the take";
        }
        if (track.kind == MovieTrack::Kind::audio && soundTrack < 0)
            soundTrack = track.index;
    }
    ASSERT_GE(videoTrack, 0);
    ASSERT_GE(soundTrack, 0);

    for (int k = 1; k < kSyncSeconds; ++k) {
        SCOPED_TRACE(testing::Message() << "the flash at " << k << " s of the take");
        const double flash = double(k);
        // The player.
        ASSERT_TRUE(seekAndWait(flash));
        EXPECT_GT(pictureLevel(player.currentFrame()), 200);
        EXPECT_NEAR(player.currentFrame().presentationTime().seconds(), flash, 0.001);
        ASSERT_TRUE(seekAndWait(flash - frame / 2));
        EXPECT_LT(pictureLevel(player.currentFrame()), 40) << "half a frame before the flash";
        // The image generator.
        MediaTime shown;
        Expected<QImage> still = (*stills)->copyImage(MediaTime::fromSeconds(flash, 90000), &shown);
        ASSERT_TRUE(still);
        EXPECT_GT(pictureLevel(*still), 200);
        EXPECT_NEAR(shown.seconds(), flash, 0.001);
        still = (*stills)->copyImage(MediaTime::fromSeconds(flash - frame / 2, 90000));
        ASSERT_TRUE(still);
        EXPECT_LT(pictureLevel(*still), 40) << "half a frame before the flash";
        // A reader of a range from the flash on: its first picture.
        Expected<std::unique_ptr<MovieReader>> pictures = MovieReader::open(recorded);
        ASSERT_TRUE(pictures);
        ASSERT_TRUE((*pictures)->addVideoOutput(videoTrack, VideoFrame::PixelFormat::bgra));
        ASSERT_TRUE(
            (*pictures)->setTimeRange(MediaTime::fromSeconds(flash, 90000), MediaTime::fromSeconds(0.5, 90000)));
        ASSERT_TRUE((*pictures)->startReading());
        Expected<std::optional<VideoFrame>> first = (*pictures)->copyNextVideoFrame();
        ASSERT_TRUE(first && *first);
        EXPECT_GT(pictureLevel(**first), 200);
        EXPECT_NEAR((**first).presentationTime().seconds(), flash, 0.001);
        // And its sound: the beep begins at the flash (once the device's sound began).
        if (std::int64_t(k) * kSyncRate < c.firstSoundSample)
            continue;
        Expected<std::unique_ptr<MovieReader>> sound = MovieReader::open(recorded);
        ASSERT_TRUE(sound);
        ASSERT_TRUE((*sound)->addAudioOutput(soundTrack));
        ASSERT_TRUE(
            (*sound)->setTimeRange(MediaTime::fromSeconds(flash - 0.5, 48000), MediaTime::fromSeconds(1, 48000)));
        ASSERT_TRUE((*sound)->startReading());
        std::optional<double> beep;
        while (!beep) {
            Expected<std::optional<AudioBuffer>> block = (*sound)->copyNextAudioBuffer();
            ASSERT_TRUE(block);
            if (!*block)
                break;
            for (std::int64_t n = 0; n < (*block)->frameCount() && !beep; ++n)
                if (std::abs((*block)->sample(0, n)) > kSyncToneLevel / 2)
                    beep = (*block)->presentationTime().seconds() + double(n) / (*block)->sampleRate();
        }
        ASSERT_TRUE(beep.has_value());
        EXPECT_NEAR(*beep, flash, 0.001);
    }
}

// The LTC from a device of its own (a timecode interface beside the desk),
// carrying the same beeps: its track covers the take to the end of its last
// picture, whatever the device did. Sound it captured before the stop but
// delivered after it is still written; where the device was gone, the track
// holds silence for it, so what came after stays at its own time. A second
// sound track, whose device (a radio mic's receiver) gives no sound at all
// during the take, is in the file too: silence over the whole take, said to
// be so; as is the LTC of a device that gives none.
struct LTCEndCase {
    const char* name;
    double lateFrom = -1;   // LTC captured from here on reaches the recorder only after the stop
    double goneFrom = -1;   // the device gives nothing from here ...
    double goneUntil = -1;  // ... until here (-1: to the end)
    std::vector<int> beeps;  // the seconds whose beeps the LTC track carries
    // (other than 0) every LTC block reaches the recorder this long after it
    // was captured (a loaded machine's queue), so the last of it only after
    // the stop.
    double lagSeconds = 0;
};

class TakeLTCEnd : public ::testing::TestWithParam<LTCEndCase> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg and ffprobe are needed";
    }

    test::LogCapture recorderLog{QStringLiteral("recording")};
    QDir dir{test::makeTempDir(QStringLiteral("takeltcend"))};
    UserDefaults defaults{dir.filePath("defaults.json")};
    ManualClock clock{std::chrono::nanoseconds(kSyncBaseNs)};
    RecordingManager recorder{defaults, clock};
};

TEST_P(TakeLTCEnd, EveryTrackCoversTheTakeToItsLastPicture)
{
    const LTCEndCase& c = GetParam();
    constexpr int seconds = 3;
    RecordingManager::TakeSettings take;
    take.outputPath = dir.filePath(QStringLiteral("take.mov"));
    take.codec = VideoCodec::proResLT;
    take.primaryDeviceUID = QStringLiteral("desk");
    RecordingTrack track;
    track.name = QStringLiteral("Desk");
    track.deviceUID = QStringLiteral("desk");
    RecordingTrack radio;
    radio.name = QStringLiteral("Radio");
    radio.deviceUID = QStringLiteral("radio");
    take.tracks = {track, radio};
    // The silence the recorder says each track holds where no sound came.
    QMap<QString, QList<std::pair<double, double>>> unheard;
    QObject::connect(&recorder, &RecordingManager::soundUnheard, &recorder,
                     [&](const QString&, const QString& label, double start, double length) {
                         unheard[label].append({start, length});
                     });
    take.ltcDeviceUID = QStringLiteral("ltc");
    take.ltcChannelIndex = 0;
    std::atomic<int> picturesEncoded = 0;
    recorder.setWriterFaultInjector([&](MovieWriter::FaultPoint point, int input) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::encode && input == 0)
            ++picturesEncoded;
        return std::nullopt;
    });
    recorder.start(take);

    std::vector<AudioBuffer> late;
    std::int64_t nextSample = 0;
    for (int f = 0; f < seconds * kSyncFps; ++f) {
        recorder.appendVideo(syncFrame(f));
        ASSERT_TRUE(test::waitUntil([&] { return picturesEncoded.load() > f; }, std::chrono::seconds(30))) << f;
        const std::int64_t until = std::int64_t(kSyncRate) * (f + 1) / kSyncFps;
        for (; nextSample < until; nextSample += 480) {
            recorder.appendAudio(syncBlock(nextSample, 480), QStringLiteral("desk"));
            const double at = double(nextSample) / kSyncRate;
            if (c.goneFrom >= 0 && at >= c.goneFrom && (c.goneUntil < 0 || at < c.goneUntil))
                continue;
            if ((c.lateFrom >= 0 && at >= c.lateFrom) || c.lagSeconds > 0)
                late.push_back(syncBlock(nextSample, 480));
            else
                recorder.appendAudio(syncBlock(nextSample, 480), QStringLiteral("ltc"));
        }
        clock.advance(std::chrono::milliseconds(1000 / kSyncFps));
        // The lagging LTC's blocks that reach the recorder by now.
        const double now = double(f + 1) / kSyncFps;
        std::size_t due = 0;
        while (c.lagSeconds > 0 && due < late.size()
               && (late[due].presentationTime().seconds() - double(kSyncBaseNs) / 1e9) + c.lagSeconds <= now)
            recorder.appendAudio(late[due++], QStringLiteral("ltc"));
        late.erase(late.begin(), late.begin() + std::ptrdiff_t(due));
    }
    std::atomic<bool> drained = false;
    recorder.onWriterQueue([&] { drained = true; });
    ASSERT_TRUE(test::waitUntil([&] { return drained.load(); }, std::chrono::seconds(30)));
    std::optional<QString> finished;
    bool done = false;
    recorder.stop([&](std::optional<QString> path) {
        finished = path;
        done = true;
    });
    // What the LTC device captured before the stop arrives after it.
    for (const AudioBuffer& block : late)
        recorder.appendAudio(block, QStringLiteral("ltc"));
    ASSERT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(30)));
    recorderLog.settle();
    ASSERT_EQ(finished, take.outputPath) << recorderLog.lines().join(QLatin1Char('\n')).toStdString();

    const std::vector<double> frameTimes = decodedFrameTimes(take.outputPath, "v:0", false);
    ASSERT_EQ(frameTimes.size(), std::size_t(seconds * kSyncFps));
    const double pictureEnd = frameTimes.back() + 1.0 / kSyncFps;
    // The desk, the radio, the LTC.
    for (const char* stream : {"a:0", "a:1", "a:2"}) {
        SCOPED_TRACE(stream);
        const std::vector<double> start = decodedFrameTimes(take.outputPath, stream, true);
        ASSERT_EQ(start.size(), 1u);
        const std::vector<qint16> samples = decodedSamples(take.outputPath, QString::fromLatin1(stream));
        EXPECT_NEAR(start.front() + double(samples.size()) / kSyncRate, pictureEnd, 0.001);
        // The beeps it carries, each at its flash; silence where the device was gone.
        const double threshold = 32767.0 * kSyncToneLevel / 4;
        std::vector<int> beeps;
        std::optional<std::size_t> lastLoud;
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const double at = start.front() + double(n) / kSyncRate;
            if (std::abs(double(samples[n])) < threshold)
                continue;
            if (!lastLoud || n - *lastLoud > std::size_t(kSyncRate / 2)) {
                beeps.push_back(int(std::lround(at)));
                EXPECT_NEAR(at, std::round(at), 0.001) << "beep at " << at;
            }
            lastLoud = n;
        }
        const std::vector<int> expected = std::string(stream) == "a:0" ? std::vector<int>{0, 1, 2}
                                          : std::string(stream) == "a:1" ? std::vector<int>{}
                                                                         : c.beeps;
        EXPECT_EQ(beeps, expected);
    }
    // The radio's track is silence from the take's first picture, and said
    // to be over the whole take.
    const std::vector<double> radioStart = decodedFrameTimes(take.outputPath, "a:1", true);
    ASSERT_EQ(radioStart.size(), 1u);
    EXPECT_NEAR(radioStart.front(), frameTimes.front(), 0.001);
    const QList<std::pair<double, double>> radioUnheard = unheard.value(QStringLiteral("Audio track 2"));
    ASSERT_EQ(radioUnheard.size(), 1);
    EXPECT_NEAR(radioUnheard.first().first, 0.0, 0.001);
    EXPECT_NEAR(radioUnheard.first().second, pictureEnd - frameTimes.front(), 0.001);
}

// A picture of the feed at host time `at` (whole milliseconds): white at
// every whole second, black otherwise.
VideoSample hostFrame(std::int64_t atMs)
{
    VideoSample sample = syncFrame(atMs % 1000 == 0 ? 0 : 1);
    sample.presentationTime = MediaTime{atMs * 1'000'000, MediaTime::kNanosecondScale};
    sample.image->setPresentationTime(sample.presentationTime);
    return sample;
}

class TakeSyncJack : public test::JackServerSuite {
protected:
    void SetUp() override
    {
        test::JackServerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg and ffprobe are needed";
    }

    test::LogCapture recorderLog{QStringLiteral("recording")};
    QDir dir{test::makeTempDir(QStringLiteral("takesyncjack"))};
    UserDefaults defaults{dir.filePath("defaults.json")};
};

// The desk (its first channel a track, its second the LTC) and a second
// device (a track of its own) beep at every second of the host clock, as the
// camera flashes; the server stops again and again during the take, for
// 20 ms to 90 ms (lost cycles) and once for 400 ms, while the machine is
// busy twice over. Read back, each track's every beep lies within a frame
// of its flash, to the end of the take, and each track says it holds
// silence it did not hear for at least as long as the server stood still.
TEST_F(TakeSyncJack, EveryTracksBeepsStayOnTheirFlashesAcrossTheServersPauses)
{
    const test::BusyLoad load(2);
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString deskName = QStringLiteral("sync-desk-") + suffix;
    const QString auxName = QStringLiteral("sync-aux-") + suffix;
    test::JackBeeper desk(deskName, 2);
    ASSERT_EQ(desk.failure(), "");
    test::JackBeeper aux(auxName, 1);
    ASSERT_EQ(aux.failure(), "");
    const QString deskUID = QStringLiteral("JACK:") + deskName;
    const QString auxUID = QStringLiteral("JACK:") + auxName;

    RecordingManager recorder{defaults, SystemClock::shared()};
    // Each device captured as the application captures it, into the recorder.
    struct Capture {
        std::shared_ptr<SerialQueue> queue;
        std::shared_ptr<CaptureAudioDataOutput> output = std::make_shared<CaptureAudioDataOutput>();
        CaptureSession session;
        std::atomic<bool> heard{false};
    };
    Capture captures[2];
    const QString uids[2] = {deskUID, auxUID};
    const QString names[2] = {deskName, auxName};
    for (int i = 0; i < 2; ++i) {
        Capture& capture = captures[i];
        capture.queue = std::make_shared<SerialQueue>(QStringLiteral("test.sync.jack"));
        capture.output->setSampleBufferDelegate(
            [&recorder, &capture, uid = uids[i]](const AudioBuffer& buffer) {
                for (const float s : buffer.samples())
                    if (std::abs(s) > test::JackBeeper::kLevel / 2)
                        capture.heard = true;
                recorder.appendAudio(buffer, uid);
            },
            capture.queue);
        const auto device = CaptureDevice::audioInput(uids[i], names[i]);
        ASSERT_TRUE(device);
        ASSERT_TRUE(capture.session.addInput(device));
        ASSERT_TRUE(capture.session.addOutput(capture.output));
        ASSERT_TRUE(capture.session.startRunning()) << uids[i].toStdString();
    }
    for (Capture& capture : captures)
        ASSERT_TRUE(test::waitUntil([&] { return capture.heard.load(); }, std::chrono::seconds(30)));

    RecordingManager::TakeSettings take;
    take.outputPath = dir.filePath(QStringLiteral("take.mov"));
    take.codec = VideoCodec::proResLT;
    take.primaryDeviceUID = deskUID;
    RecordingTrack deskTrack;
    deskTrack.name = QStringLiteral("Desk");
    deskTrack.deviceUID = deskUID;
    RecordingTrack auxTrack;
    auxTrack.name = QStringLiteral("Aux");
    auxTrack.deviceUID = auxUID;
    take.tracks = {deskTrack, auxTrack};
    take.ltcDeviceUID = deskUID;
    take.ltcChannelIndex = 1;
    QMap<QString, double> unheard;
    QObject::connect(&recorder, &RecordingManager::soundUnheard,
                     [&](const QString&, const QString& label, double, double seconds) { unheard[label] += seconds; });
    recorder.start(take);

    // The camera's pictures as time passes, each stamped with its due host
    // time; the server stops in the middle of seconds 2 to 10.
    constexpr int kSeconds = 12;
    const double pauses[] = {0.02, 0.04, 0.06, 0.08, 0.4, 0.03, 0.05, 0.07, 0.09};
    const std::int64_t firstMs = (monotonicNow().count() / 1'000'000 / 40 + 3) * 40;
    double paused = 0;
    std::vector<std::pair<double, double>> stops;  // host seconds
    std::size_t nextPause = 0;
    for (std::int64_t atMs = firstMs; atMs < firstMs + kSeconds * 1000; atMs += 40) {
        while (monotonicNow().count() / 1'000'000 < atMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        recorder.appendVideo(hostFrame(atMs));
        test::processEvents(1);
        const std::int64_t intoTake = atMs - firstMs;
        if (nextPause < std::size(pauses) && intoTake >= std::int64_t(nextPause + 2) * 1000 + 300) {
            const double from = monotonicSeconds();
            s_server->pauseServer();
            std::this_thread::sleep_for(std::chrono::duration<double>(pauses[nextPause]));
            s_server->resumeServer();
            const double until = monotonicSeconds();
            stops.emplace_back(from, until);
            paused += until - from;
            ++nextPause;
        }
    }
    std::atomic<bool> drained = false;
    recorder.onWriterQueue([&] { drained = true; });
    ASSERT_TRUE(test::waitUntil([&] { return drained.load(); }, std::chrono::seconds(30)));
    std::optional<QString> finished;
    bool done = false;
    recorder.stop([&](std::optional<QString> path) {
        finished = path;
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(60)));
    for (Capture& capture : captures)
        capture.session.stopRunning();
    recorderLog.settle();
    ASSERT_EQ(finished, take.outputPath) << recorderLog.lines().join(QLatin1Char('\n')).toStdString();

    // The flashes: one at each whole second of the take's pictures.
    const std::vector<double> frameTimes = decodedFrameTimes(take.outputPath, "v:0", false);
    const std::vector<double> levels = decodedFrameLevels(take.outputPath);
    ASSERT_EQ(levels.size(), frameTimes.size());
    std::vector<double> flashes;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (levels[i] > 128)
            flashes.push_back(frameTimes[i]);
    ASSERT_EQ(flashes.size(), std::size_t(kSeconds));
    // A beep due while the server stood still is not looked for. The
    // flashes fall on the host clock's whole seconds, the first at the
    // first whole second of the take's pictures.
    const double firstFlashHost = std::ceil(double(firstMs) / 1000);
    const auto heardInFull = [&](std::size_t k) {
        const double due = firstFlashHost + double(k);
        return std::none_of(stops.begin(), stops.end(),
                            [&](const auto& stop) { return due >= stop.first - 0.01 && due <= stop.second + 0.01; });
    };
    const struct {
        const char* stream;
        QString label;
        double level;
    } tracks[] = {{"a:0", QStringLiteral("Audio track 1"), test::JackBeeper::kLevel},
                  {"a:1", QStringLiteral("Audio track 2"), test::JackBeeper::kLevel},
                  {"a:2", QStringLiteral("LTC audio"), test::JackBeeper::kLevel / 2}};
    std::string figures;
    for (const auto& audio : tracks) {
        SCOPED_TRACE(audio.stream);
        const std::vector<double> audioStart = decodedFrameTimes(take.outputPath, audio.stream, true);
        ASSERT_EQ(audioStart.size(), 1u);
        const std::vector<qint16> samples = decodedSamples(take.outputPath, QString::fromLatin1(audio.stream));
        const double threshold = 32767.0 * audio.level / 2;
        std::vector<double> beeps;
        std::optional<std::size_t> lastLoud;
        for (std::size_t n = 0; n < samples.size(); ++n) {
            if (std::abs(double(samples[n])) < threshold)
                continue;
            if (!lastLoud || n - *lastLoud > std::size_t(kSyncRate / 2))
                beeps.push_back(audioStart.front() + double(n) / kSyncRate);
            lastLoud = n;
        }
        // Each flash after the first (whose beep may have begun before the
        // take) has its beep within a frame.
        double worst = 0;
        for (std::size_t k = 1; k < flashes.size(); ++k) {
            if (!heardInFull(k))
                continue;
            const auto nearest = std::min_element(beeps.begin(), beeps.end(), [&](double a, double b) {
                return std::abs(a - flashes[k]) < std::abs(b - flashes[k]);
            });
            ASSERT_NE(nearest, beeps.end());
            const double off = *nearest - flashes[k];
            if (std::abs(off) > std::abs(worst))
                worst = off;
            EXPECT_LE(std::abs(off), 1.0 / kSyncFps) << "beep of second " << k << " lies " << off * 1000 << " ms off";
        }
        EXPECT_GE(unheard.value(audio.label), paused - 1.0 / kSyncFps) << audio.label.toStdString();
        figures += " " + std::string(audio.stream) + ": worst " + std::to_string(int(std::lround(worst * 1000)))
                   + " ms, unheard " + std::to_string(int(std::lround(unheard.value(audio.label) * 1000))) + " ms;";
    }
    std::printf("[ figures  ] server stood still %d ms in %zu stops, %ld xruns;%s\n", int(std::lround(paused * 1000)),
                stops.size(), desk.xruns(), figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(Devices, TakeLTCEnd,
                         ::testing::Values(LTCEndCase{"deliveredOnTime", -1, -1, -1, {0, 1, 2}},
                                           LTCEndCase{"lastSecondDeliveredAfterTheStop", 1.9, -1, -1, {0, 1, 2}},
                                           LTCEndCase{"goneForHalfASecond", -1, 1.2, 1.7, {0, 1, 2}},
                                           LTCEndCase{"goneBeforeTheEnd", -1, 1.5, -1, {0, 1}},
                                           LTCEndCase{"neverHeard", -1, 0, -1, {}},
                                           LTCEndCase{"handedOnTwoAndAHalfSecondsLate", -1, -1, -1, {0, 1, 2}, 2.5}),
                         [](const ::testing::TestParamInfo<LTCEndCase>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Codecs, TakeSyncTest,
                         ::testing::Values(
                             SyncCase{"h264AAC", VideoCodec::h264, "take.mp4", "h264", "aac", "alac", 1024, 0},
                             SyncCase{"proResPCM", VideoCodec::proResLT, "take.mov", "prores", "pcm_s16le",
                                      "pcm_s16le", 0, 0},
                             // Sound that only begins 1.5 s into the take starts there in the file too.
                             SyncCase{"h264AACSoundStartsLate", VideoCodec::h264, "late.mp4", "h264", "aac", "alac",
                                      1024, 72000},
                             SyncCase{"proResPCMSoundStartsLate", VideoCodec::proResLT, "late.mov", "prores",
                                      "pcm_s16le", "pcm_s16le", 0, 72000},
                             // The first picture's sound came before the press: the take has it.
                             SyncCase{"h264AACFirstPicturesSoundBeforeRecord", VideoCodec::h264, "early.mp4", "h264",
                                      "aac", "alac", 1024, 0, 1920},
                             SyncCase{"proResPCMFirstPicturesSoundBeforeRecord", VideoCodec::proResLT, "early.mov",
                                      "prores", "pcm_s16le", "pcm_s16le", 0, 0, 1920},
                             // The encoder starts slowly: the pictures captured meanwhile
                             // wait for it, every one of them in the take beside its sound.
                             SyncCase{"h264AACEncoderStartsSlowly", VideoCodec::h264, "slow.mp4", "h264", "aac",
                                      "alac", 1024, 0, 0, 40},
                             SyncCase{"proResPCMEncoderStartsSlowly", VideoCodec::proResLT, "slow.mov", "prores",
                                      "pcm_s16le", "pcm_s16le", 0, 0, 0, 40}),
                         [](const ::testing::TestParamInfo<SyncCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace TakeSyncTest_cpp
}  // namespace corvallet
