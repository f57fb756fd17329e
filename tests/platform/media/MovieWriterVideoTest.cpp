// Encoded picture tracks of MovieWriter checked by ffprobe and by decoding:
// codecs, colour tags, no frame reordering, track names, exact times, the
// fragmented layout a killed writer leaves, and injected faults.
#include "platform/media/MovieWriter.h"
#include "platform/media/MovieCreationDate.h"
#include "foundation/RealtimeThreadPriority.h"

#include "support/TakeTools.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sched.h>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace MovieWriterVideoTest_cpp {

using namespace corvallet;

namespace {

QJsonObject probeMovie(const QString& path, const QStringList& extra = {})
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  QStringList{"-v", "error"} + extra + QStringList{"-show_streams", "-show_format", "-of", "json", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

VideoFrame greyFrame(int width, int height, int level)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), level, std::size_t(width) * 4);
    return frame;
}

bool haveProbe()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

// The tracks of a movie as ffprobe finds them, each one's packets counted.
QJsonArray countedTracks(const QString& path)
{
    return probeMovie(path, {"-count_packets"}).value("streams").toArray();
}

int packetCount(const QJsonArray& tracks, int track)
{
    return tracks.at(track).toObject().value("nb_read_packets").toString().toInt();
}

// A live take's writer: a fragmented MPEG-4 movie, a fragment every half
// second at the most.
Expected<std::unique_ptr<MovieWriter>> createTakeWriter(const QString& path)
{
    auto writer = MovieWriter::create(path, MovieFileType::mpeg4);
    if (writer)
        (*writer)->setMovieFragmentInterval(0.5);
    return writer;
}

// A live take's picture: 1/600 s units, 25 pictures a second, a key frame
// every half second, each picture written as it comes.
MovieWriter::VideoSettings livePicture(int width, int height)
{
    MovieWriter::VideoSettings video;
    video.width = width;
    video.height = height;
    video.timeScale = 600;
    video.nominalFrameRate = 25;
    video.keyFrameInterval = 0.5;
    video.expectsMediaDataInRealTime = true;
    return video;
}

// A take's mono sound track ("Track 1", AAC) and its LTC track (Apple
// Lossless), in that order.
std::pair<Expected<int>, Expected<int>> addTakeSound(MovieWriter& writer)
{
    MovieWriter::AudioSettings sound;
    sound.format = MovieWriter::AudioSettings::Format::aac;
    sound.channelCount = 1;
    MovieWriter::AudioSettings ltc;
    ltc.format = MovieWriter::AudioSettings::Format::appleLossless;
    ltc.channelCount = 1;
    Expected<int> soundInput = writer.addAudioInput(sound, QStringLiteral("Track 1"));
    return {std::move(soundInput), writer.addAudioInput(ltc, QStringLiteral("LTC"))};
}

// The sound captured up to `until`, as the capture hands it over: `block`
// (48 kHz) to each of `inputs`, again and again from `audioAt` on, which
// moves on past it.
::testing::AssertionResult appendSoundUpTo(MovieWriter& writer, std::initializer_list<int> inputs,
                                           const std::vector<float>& block, std::int64_t& audioAt, MediaTime until)
{
    for (; audioAt * until.scale <= until.value * 48000; audioAt += std::int64_t(block.size()))
        for (const int input : inputs)
            if (const Expected<void> appended =
                    writer.appendAudio(input, AudioBuffer::mono(block, 48000, MediaTime{audioAt, 48000}));
                !appended)
                return ::testing::AssertionFailure() << appended.error().message.toStdString();
    return ::testing::AssertionSuccess();
}

struct VideoCase {
    const char* name;
    MovieWriter::VideoSettings::Codec codec;
    MovieFileType type;
    MovieWriter::AudioSettings::Format audio;
    const char* videoCodec;
    const char* audioCodec;
};

class MovieWriterVideoTest : public ::testing::TestWithParam<VideoCase> {
protected:
    void SetUp() override
    {
        if (!haveProbe())
            CORVALLET_MISSING() << "ffprobe is not installed";
    }
};

TEST_P(MovieWriterVideoTest, WritesAFragmentedTakeWithTaggedNamedTracks)
{
    const VideoCase& c = GetParam();
    const QDir dir(test::makeTempDir(QStringLiteral("video")));
    const QString path = dir.filePath(QString::fromLatin1(c.name) + "." + movieFileExtension(c.type));
    auto writer = MovieWriter::create(path, c.type);
    ASSERT_TRUE(writer);
    (*writer)->setMovieFragmentInterval(1.0);
    MovieWriter::VideoSettings video;
    video.codec = c.codec;
    video.width = 320;
    video.height = 240;
    video.averageBitRate = 2'000'000;
    video.timeScale = 600;
    auto v = (*writer)->addVideoInput(video, QStringLiteral("Video"));
    ASSERT_TRUE(v) << v.error().message.toStdString();
    MovieWriter::AudioSettings mono;
    mono.format = c.audio;
    mono.channelCount = 1;
    auto a = (*writer)->addAudioInput(mono, QStringLiteral("Stage Left"));
    ASSERT_TRUE(a) << a.error().message.toStdString();
    ASSERT_TRUE((*writer)->startWriting());
    // Capture times start anywhere: the session start becomes 0.
    const MediaTime start{1'000'000, 1000};
    (*writer)->startSession(start);
    for (int i = 0; i < 50; ++i) {
        const MediaTime t{start.value * 600 / 1000 + i * 24, 600};
        auto appended = (*writer)->appendVideo(*v, greyFrame(320, 240, 16 + i * 4), t);
        ASSERT_TRUE(appended) << appended.error().message.toStdString();
    }
    std::vector<float> tone(48000 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.25 * std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0));
    ASSERT_TRUE((*writer)->appendAudio(*a, AudioBuffer::mono(tone, 48000, start)));
    // A repeated time would break the encoder: refused, the take goes on.
    EXPECT_EQ((*writer)->appendVideo(*v, greyFrame(320, 240, 0), MediaTime{start.value * 600 / 1000 + 49 * 24, 600})
                  .error()
                  .code,
              MovieWriter::inputRefused);
    EXPECT_EQ((*writer)->status(), MovieWriter::Status::writing);
    const Expected<void> finished = (*writer)->finishWriting();
    ASSERT_TRUE(finished) << finished.error().message.toStdString();
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden).size(), 1);

    const QJsonObject probed = probeMovie(path, {"-count_frames"});
    const QJsonArray streams = probed.value("streams").toArray();
    ASSERT_EQ(streams.size(), 2);
    const QJsonObject vs = streams.at(0).toObject();
    EXPECT_EQ(vs.value("codec_name").toString(), QString::fromLatin1(c.videoCodec));
    EXPECT_EQ(vs.value("width").toInt(), 320);
    EXPECT_EQ(vs.value("color_primaries").toString(), "bt709");
    EXPECT_EQ(vs.value("color_transfer").toString(), "bt709");
    EXPECT_EQ(vs.value("color_space").toString(), "bt709");
    EXPECT_EQ(vs.value("has_b_frames").toInt(), 0);
    EXPECT_EQ(vs.value("nb_read_frames").toString(), "50");
    EXPECT_EQ(vs.value("tags").toObject().value("handler_name").toString(), "Video");
    // A fragmented movie has no edit list to hide the AAC encoder's priming
    // (1024 samples): the picture starts after it, a whole frame in (25 fps),
    // everything else waits with it, so no time is negative.
    const double priming = c.audio == MovieWriter::AudioSettings::Format::aac ? 1024.0 / 48000.0 : 0.0;
    const double videoStart = vs.value("start_time").toString().toDouble();
    EXPECT_NEAR(videoStart, priming > 0 ? 0.04 : 0.0, 1e-6);
    EXPECT_NEAR(vs.value("duration").toString().toDouble(), 2.0, 0.041);
    const QJsonObject as = streams.at(1).toObject();
    EXPECT_EQ(as.value("codec_name").toString(), QString::fromLatin1(c.audioCodec));
    EXPECT_EQ(as.value("channels").toInt(), 1);
    EXPECT_EQ(as.value("tags").toObject().value("handler_name").toString(), "Stage Left");
    // An AAC track starts the file with its priming, after silence up to
    // its first sound (placed against the pictures in MovieWriterTakeStart);
    // the other tracks start with the picture.
    EXPECT_NEAR(as.value("start_time").toString().toDouble(), priming > 0 ? 0.0 : videoStart, 0.0005);
    const QJsonObject format = probed.value("format").toObject();
    EXPECT_FALSE(format.value("tags").toObject().value("creation_time").toString().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, MovieWriterVideoTest,
    ::testing::Values(VideoCase{"h264", MovieWriter::VideoSettings::Codec::h264, MovieFileType::mpeg4,
                                MovieWriter::AudioSettings::Format::aac, "h264", "aac"},
                      VideoCase{"hevc", MovieWriter::VideoSettings::Codec::hevc, MovieFileType::mpeg4,
                                MovieWriter::AudioSettings::Format::appleLossless, "hevc", "alac"},
                      VideoCase{"prores", MovieWriter::VideoSettings::Codec::proResLT, MovieFileType::quickTimeMovie,
                                MovieWriter::AudioSettings::Format::linearPCM16, "prores", "pcm_s16le"}),
    [](const auto& info) { return std::string(info.param.name); });

// A take's start as a quiet machine delivers it: the Test Pattern's first
// pictures on one grid and the rest a little earlier (each picture stamped
// where it was read), AAC sound from the first picture on. The fragments a
// killed writer leaves must read at the track's nominal rate with one
// picture per frame: the AAC priming moves every track by whole frames, so
// a picture a few milliseconds early still lies in its own frame (shifted by
// 21.3 ms, the sixth picture, 37.8 ms after the fifth, fell into its frame).
struct TakeStartCase {
    const char* name;
    int frameRateNum;
    int frameRateDen;
    std::vector<std::int64_t> gaps;  // between pictures, 1/90000 s; the last repeats
};

class MovieWriterTakeStart : public ::testing::TestWithParam<TakeStartCase> {};

TEST_P(MovieWriterTakeStart, PicturesStayOnTheirFrameGridBehindTheAudioPriming)
{
    if (!haveProbe() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        CORVALLET_MISSING() << "ffprobe and ffmpeg are needed";
    const TakeStartCase& c = GetParam();
    const QDir dir(test::makeTempDir(QStringLiteral("take-start")));
    const QString path = dir.filePath("take.mp4");
    // Appends write before they return, so the file on disk always ends
    // with a whole fragment, as a killed take's does.
    auto writer = createTakeWriter(path);
    ASSERT_TRUE(writer);
    MovieWriter::VideoSettings video = livePicture(160, 120);
    video.timeScale = 90000;
    video.nominalFrameRate = double(c.frameRateNum) / c.frameRateDen;
    auto v = (*writer)->addVideoInput(video, QStringLiteral("Video"));
    const auto [a, l] = addTakeSound(**writer);
    ASSERT_TRUE(v && a && l);
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(MediaTime{0, 600});
    std::int64_t at = 0;
    std::int64_t audioAt = 0;
    // A tone from take time 0, the first picture's time.
    std::vector<float> block(1024);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = float(0.25 * std::sin(2 * M_PI * 750.0 * double(i) / 48000.0));
    for (std::size_t i = 0; i < 40; ++i) {
        ASSERT_TRUE((*writer)->appendVideo(*v, greyFrame(160, 120, int(i * 5)), MediaTime{at, 90000}));
        // The sound captured up to this picture.
        ASSERT_TRUE(appendSoundUpTo(**writer, {*a, *l}, block, audioAt, MediaTime{at, 90000}));
        at += c.gaps[std::min(i, c.gaps.size() - 1)];
    }
    // What a kill would leave: the fragments on disk so far; and the finished movie.
    const QString killed = dir.filePath("killed.mp4");
    ASSERT_TRUE(QFile::copy(path, killed));
    const Expected<void> finished = (*writer)->finishWriting();
    ASSERT_TRUE(finished) << finished.error().message.toStdString();
    for (const QString& file : {killed, path}) {
        SCOPED_TRACE(file.toStdString());
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", file, "-map", "0", "-f", "null", "-"});
        ASSERT_TRUE(ffmpeg.waitForFinished(120000));
        EXPECT_EQ(ffmpeg.readAllStandardError().trimmed().toStdString(), "");
    }
    const QJsonArray streams = probeMovie(killed).value("streams").toArray();
    ASSERT_EQ(streams.size(), 3);
    const double videoStart = streams.at(0).toObject().value("start_time").toString().toDouble();
    const double frames = videoStart * c.frameRateNum / c.frameRateDen;
    EXPECT_NEAR(frames, std::round(frames), 1e-3) << videoStart;
    EXPECT_GE(videoStart, 1024.0 / 48000.0 - 1e-6);
    EXPECT_LE(videoStart, 1.0);
    // The sound keeps its place: the track starts the file, and its tone is
    // heard from the first picture's time on.
    EXPECT_NEAR(streams.at(1).toObject().value("start_time").toString().toDouble(), 0.0, 1e-6);
    QProcess decode;
    decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", killed, "-map", "0:a:0", "-f", "f32le", "-"});
    ASSERT_TRUE(decode.waitForFinished(120000));
    const QByteArray pcm = decode.readAllStandardOutput();
    std::vector<float> samples(std::size_t(pcm.size()) / sizeof(float));
    std::memcpy(samples.data(), pcm.constData(), samples.size() * sizeof(float));
    const auto onset = std::find_if(samples.begin(), samples.end(), [](float x) { return std::abs(x) > 0.125f; });
    ASSERT_NE(onset, samples.end());
    EXPECT_NEAR(double(onset - samples.begin()) / 48000.0, videoStart, 0.0015);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, MovieWriterTakeStart,
    ::testing::Values(TakeStartCase{"pal", 25, 1, {3600, 3600, 3600, 3600, 3400, 3600}},
                      TakeStartCase{"ntsc", 30000, 1001, {3003, 3003, 3003, 2820, 3003}}),
    [](const auto& info) { return std::string(info.param.name); });

// A movie written whole (an export's) keeps each track's start exactly as
// appended: its sound track, starting a fraction of a picture after the
// first picture, reads back (through FFmpeg's own reader) starting that
// many samples after it, not rounded to the millisecond.
struct WholeMovieStartCase {
    const char* name;
    MovieFileType type;
    const char* file;
    MovieWriter::AudioSettings::Format sound;
    int pictureScale;
    std::int64_t pictureTicks;  // a picture's length, in pictureScale
    std::int64_t soundStart;    // samples after the first picture
    int soundRate = 48000;
};

class MovieWriterWholeMovieStart : public ::testing::TestWithParam<WholeMovieStartCase> {};

TEST_P(MovieWriterWholeMovieStart, ASoundTrackStartingBetweenPicturesReadsBackOnItsSample)
{
    const WholeMovieStartCase& c = GetParam();
    const QDir dir(test::makeTempDir(QStringLiteral("whole-start")));
    const QString path = dir.filePath(QString::fromLatin1(c.file));
    auto writer = MovieWriter::create(path, c.type);
    ASSERT_TRUE(writer);
    MovieWriter::VideoSettings video;
    video.codec = c.type == MovieFileType::quickTimeMovie ? MovieWriter::VideoSettings::Codec::proResLT
                                                          : MovieWriter::VideoSettings::Codec::h264;
    video.width = 64;
    video.height = 64;
    video.timeScale = c.pictureScale;
    video.nominalFrameRate = double(c.pictureScale) / double(c.pictureTicks);
    auto v = (*writer)->addVideoInput(video, QStringLiteral("Video"));
    MovieWriter::AudioSettings sound;
    sound.format = c.sound;
    sound.channelCount = 1;
    sound.sampleRate = c.soundRate;
    auto a = (*writer)->addAudioInput(sound, QStringLiteral("Track 1"));
    ASSERT_TRUE(v && a);
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(MediaTime{0, c.pictureScale});
    const std::vector<float> block(std::size_t(c.soundRate / 100), 0.25f);
    std::int64_t soundAt = c.soundStart;
    for (std::int64_t i = 0; i < 25; ++i) {
        const MediaTime at{i * c.pictureTicks, c.pictureScale};
        ASSERT_TRUE((*writer)->appendVideo(*v, greyFrame(64, 64, int(i * 8)), at));
        for (; soundAt * c.pictureScale <= (i + 1) * c.pictureTicks * c.soundRate; soundAt += std::int64_t(block.size()))
            ASSERT_TRUE(
                (*writer)->appendAudio(*a, AudioBuffer::mono(block, c.soundRate, MediaTime{soundAt, c.soundRate})));
    }
    const Expected<void> finished = (*writer)->finishWriting();
    ASSERT_TRUE(finished) << finished.error().message.toStdString();

    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr), 0);
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closing(&format, avformat_close_input);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    std::optional<double> pictureStart;
    std::optional<double> soundStart;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        ASSERT_NE(stream->start_time, AV_NOPTS_VALUE);
        const double start = double(stream->start_time) * av_q2d(stream->time_base);
        (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? pictureStart : soundStart) = start;
    }
    ASSERT_TRUE(pictureStart && soundStart);
    EXPECT_NEAR(*soundStart - *pictureStart, double(c.soundStart) / c.soundRate, 0.5 / c.soundRate)
        << "the sound track reads back starting " << (*soundStart - *pictureStart) * 1000 << " ms after the first picture, "
        << double(c.soundStart) * 1000 / c.soundRate << " ms appended";
}

INSTANTIATE_TEST_SUITE_P(
    Containers, MovieWriterWholeMovieStart,
    ::testing::Values(WholeMovieStartCase{"movPal", MovieFileType::quickTimeMovie, "a.mov",
                                          MovieWriter::AudioSettings::Format::linearPCM16, 600, 24, 517},
                      WholeMovieStartCase{"mp4Ntsc", MovieFileType::mpeg4, "b.mp4",
                                          MovieWriter::AudioSettings::Format::appleLossless, 30000, 1001, 1333},
                      // Sound at 44.1 kHz under 23.976 and 59.94 pictures a second.
                      WholeMovieStartCase{"mp4Film44k", MovieFileType::mpeg4, "c.mp4",
                                          MovieWriter::AudioSettings::Format::appleLossless, 24000, 1001, 1201, 44100},
                      WholeMovieStartCase{"mov5994With44k", MovieFileType::quickTimeMovie, "d.mov",
                                          MovieWriter::AudioSettings::Format::linearPCM16, 60000, 1001, 367, 44100}),
    [](const auto& info) { return std::string(info.param.name); });

// A movie written whole whose tracks' scales make the movie's a large one
// (a picture of 29.97 per second, sound at 44.1 and 48 kHz: 35,280,000 a
// second) counts a length of two minutes past 32 bits: its headers are
// written in 64 bits, and every reader reads them back — the creation date, a track
// ended early, each track's start, the movie's length through FFmpeg.
TEST(MovieWriterVideo, AMovieWhoseLengthNeedsSixtyFourBitHeadersReadsBackWhole)
{
    const QDir dir(test::makeTempDir(QStringLiteral("whole-long")));
    const QString path = dir.filePath(QStringLiteral("long.mp4"));
    auto writer = MovieWriter::create(path, MovieFileType::mpeg4);
    ASSERT_TRUE(writer);
    const QDateTime created(QDate(2026, 5, 1), QTime(19, 30, 0), Qt::UTC);
    (*writer)->setCreationTime(created);
    MovieWriter::VideoSettings video;
    video.codec = MovieWriter::VideoSettings::Codec::h264;
    video.width = 64;
    video.height = 64;
    video.timeScale = 30000;
    video.nominalFrameRate = 30000.0 / 1001;
    auto v = (*writer)->addVideoInput(video, QStringLiteral("Video"));
    const int rates[] = {44100, 48000};
    const std::int64_t soundStarts[] = {517, 0};  // samples after the first picture
    std::vector<int> sounds;
    for (const int rate : rates) {
        MovieWriter::AudioSettings sound;
        sound.format = MovieWriter::AudioSettings::Format::appleLossless;
        sound.sampleRate = rate;
        sound.channelCount = 1;
        auto a = (*writer)->addAudioInput(sound, QStringLiteral("Track %1").arg(sounds.size() + 1));
        ASSERT_TRUE(a);
        sounds.push_back(*a);
    }
    ASSERT_TRUE(v);
    constexpr std::int64_t kPictures = 130 * 30000 / 1001;  // 130 s
    constexpr double kPictureEnd = 125.0;
    (*writer)->setPresentationEnd(*v, MediaTime{125 * 30000, 30000});
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(MediaTime{0, 30000});
    std::int64_t soundAt[] = {soundStarts[0], soundStarts[1]};
    for (std::int64_t i = 0; i < kPictures; ++i) {
        ASSERT_TRUE((*writer)->appendVideo(*v, greyFrame(64, 64, int(i % 32 * 8)), MediaTime{i * 1001, 30000}));
        for (std::size_t t = 0; t < sounds.size(); ++t) {
            const std::vector<float> block(std::size_t(rates[t] / 100), 0.25f);
            for (; soundAt[t] * 30000 <= (i + 1) * 1001 * rates[t]; soundAt[t] += std::int64_t(block.size()))
                ASSERT_TRUE((*writer)->appendAudio(sounds[t], AudioBuffer::mono(block, rates[t], MediaTime{soundAt[t], rates[t]})));
        }
    }
    const Expected<void> finished = (*writer)->finishWriting();
    ASSERT_TRUE(finished) << finished.error().message.toStdString();

    // The header counts in 64 bits: what the case is about.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto moov = findMovieBox("moov", file, 0, std::uint64_t(file.size()));
    ASSERT_TRUE(moov);
    const auto mvhd = findMovieBox("mvhd", file, moov->payloadStart, moov->end);
    ASSERT_TRUE(mvhd);
    ASSERT_TRUE(file.seek(qint64(mvhd->payloadStart)));
    const QByteArray mvhdStart = file.read(32);
    ASSERT_EQ(mvhdStart.size(), 32);
    EXPECT_EQ(int(mvhdStart[0]), 1) << "the movie's header counts in 32 bits";
    const int scaleAt = mvhdStart[0] == 1 ? 20 : 12;
    EXPECT_EQ(std::uint32_t((std::uint8_t(mvhdStart[scaleAt]) << 24) | (std::uint8_t(mvhdStart[scaleAt + 1]) << 16)
                            | (std::uint8_t(mvhdStart[scaleAt + 2]) << 8) | std::uint8_t(mvhdStart[scaleAt + 3])),
              35'280'000u);
    file.close();

    EXPECT_EQ(movieCreationDate(path, created.addDays(1)), created);

    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr), 0);
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closing(&format, avformat_close_input);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    ASSERT_EQ(format->nb_streams, 3u);
    EXPECT_NEAR(double(format->duration) / AV_TIME_BASE, double(kPictures * 1001) / 30000, 1.0 / 30)
        << "the movie reads back " << double(format->duration) / AV_TIME_BASE << " s long";
    const AVStream* picture = format->streams[0];
    ASSERT_EQ(picture->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
    const double pictureStart = double(picture->start_time) * av_q2d(picture->time_base);
    EXPECT_NEAR(double(picture->duration) * av_q2d(picture->time_base), kPictureEnd - pictureStart, 1.0 / 30)
        << "the picture's presentation reads back ending at "
        << double(picture->duration) * av_q2d(picture->time_base) + pictureStart << " s";
    for (std::size_t t = 0; t < sounds.size(); ++t) {
        const AVStream* sound = format->streams[t + 1];
        ASSERT_EQ(sound->codecpar->sample_rate, rates[t]);
        const double start = double(sound->start_time) * av_q2d(sound->time_base);
        EXPECT_NEAR(start - pictureStart, double(soundStarts[t]) / rates[t], 0.5 / rates[t])
            << "the " << rates[t] << " Hz track reads back starting " << (start - pictureStart) * 1000
            << " ms after the first picture";
    }
}

TEST(MovieWriterVideo, RefusesCodecsTheContainerCannotHold)
{
    const QDir dir(test::makeTempDir(QStringLiteral("video")));
    auto mp4 = MovieWriter::create(dir.filePath("a.mp4"), MovieFileType::mpeg4);
    ASSERT_TRUE(mp4);
    MovieWriter::VideoSettings proRes;
    proRes.codec = MovieWriter::VideoSettings::Codec::proResLT;
    proRes.width = 64;
    proRes.height = 64;
    EXPECT_EQ((*mp4)->addVideoInput(proRes).error().code, MovieWriter::inputRefused);
    MovieWriter::AudioSettings pcm;
    EXPECT_EQ((*mp4)->addAudioInput(pcm).error().code, MovieWriter::inputRefused);
    auto mov = MovieWriter::create(dir.filePath("b.mov"), MovieFileType::quickTimeMovie);
    ASSERT_TRUE(mov);
    MovieWriter::AudioSettings aac;
    aac.format = MovieWriter::AudioSettings::Format::aac;
    EXPECT_EQ((*mov)->addAudioInput(aac).error().code, MovieWriter::inputRefused);
    MovieWriter::VideoSettings odd;
    odd.width = 65;
    odd.height = 64;
    EXPECT_EQ((*mov)->addVideoInput(odd).error().code, MovieWriter::inputRefused);
}

// The luma levels a picture of two halves comes out with, after encoding
// as H.264 and decoding by the ffmpeg tool: BT.709 limited range whatever
// came in, so decoded YUV pictures keep their levels.
struct LevelCase {
    const char* name;
    VideoFrame::PixelFormat format;
    bool fullRange;  // a YUV picture marked full range (JPEG levels)
    int dark;        // what goes in: luma (YUV) or grey level (BGRA)
    int bright;
    int expectedDark;  // limited-range luma out
    int expectedBright;
    int u;  // chroma in (YUV only) and out
    int v;
    int expectedU;
    int expectedV;
};

class MovieWriterLevelsTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MovieWriterLevelsTest, PicturesKeepTheirLevels)
{
    const LevelCase& c = GetParam();
    const QDir dir(test::makeTempDir(QStringLiteral("levels")));
    const QString path = dir.filePath("levels.mov");
    auto created = MovieWriter::create(path, MovieFileType::quickTimeMovie);
    ASSERT_TRUE(created);
    MovieWriter& writer = **created;
    MovieWriter::VideoSettings settings;
    settings.width = 64;
    settings.height = 64;
    settings.averageBitRate = 20'000'000;
    auto input = writer.addVideoInput(settings);
    ASSERT_TRUE(input);
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime{0, 25});
    VideoFrame frame;
    if (c.format == VideoFrame::PixelFormat::bgra) {
        frame = VideoFrame::allocate(c.format, 64, 64);
    } else {
        // As a decoder hands it over, with its range said.
        AVFrame* decoded = av_frame_alloc();
        ASSERT_NE(decoded, nullptr);
        decoded->format = AV_PIX_FMT_YUV420P;
        decoded->width = 64;
        decoded->height = 64;
        decoded->color_range = c.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        if (av_frame_get_buffer(decoded, 0) == 0)
            frame = VideoFrame::fromAVFrame(decoded);
        av_frame_free(&decoded);
    }
    ASSERT_FALSE(frame.isNull());
    if (c.format == VideoFrame::PixelFormat::bgra) {
        for (int y = 0; y < 64; ++y)
            std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), y < 32 ? c.dark : c.bright, 64 * 4);
    } else {
        for (int y = 0; y < 64; ++y)
            std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), y < 32 ? c.dark : c.bright, 64);
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < frame.planeHeight(plane); ++y)
                std::memset(frame.mutableData(plane) + y * frame.bytesPerLine(plane), plane == 1 ? c.u : c.v, 32);
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writer.appendVideo(*input, frame, MediaTime{i, 25}));
    ASSERT_TRUE(writer.finishWriting());

    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", path, "-frames:v", "1", "-f",
                                             "rawvideo", "-pix_fmt", "yuv420p", "-"});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray out = process.readAllStandardOutput();
    ASSERT_GE(out.size(), 64 * 64 * 3 / 2) << c.name;
    EXPECT_NEAR(quint8(out[16 * 64 + 32]), c.expectedDark, 2) << c.name;
    EXPECT_NEAR(quint8(out[48 * 64 + 32]), c.expectedBright, 2) << c.name;
    // Chroma: the middle of the U and V planes (32x32 each).
    EXPECT_NEAR(quint8(out[64 * 64 + 16 * 32 + 16]), c.expectedU, 2) << c.name;
    EXPECT_NEAR(quint8(out[64 * 64 + 32 * 32 + 16 * 32 + 16]), c.expectedV, 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, MovieWriterLevelsTest,
    ::testing::Values(LevelCase{"decoded limited-range YUV", VideoFrame::PixelFormat::yuv420p, false, 16, 235, 16, 235, 90,
                                200, 90, 200},
                      LevelCase{"full-range YUV", VideoFrame::PixelFormat::yuv420p, true, 0, 255, 16, 235, 90, 200, 95, 191},
                      LevelCase{"BGRA black and white", VideoFrame::PixelFormat::bgra, false, 0, 255, 16, 235, 0, 0, 128,
                                128}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// An injected fault at each point fails the writer with that fault; a
// fragmented take keeps what was written before it.
TEST(MovieWriterVideo, InjectedFaultsFailTheWriterWhereTheyStrike)
{
    const MovieWriter::FaultPoint points[] = {MovieWriter::FaultPoint::append, MovieWriter::FaultPoint::encode,
                                              MovieWriter::FaultPoint::write, MovieWriter::FaultPoint::finish};
    for (MovieWriter::FaultPoint point : points) {
        SCOPED_TRACE(int(point));
        const QDir dir(test::makeTempDir(QStringLiteral("fault")));
        const QString path = dir.filePath("take.mp4");
        auto writer = MovieWriter::create(path, MovieFileType::mpeg4);
        ASSERT_TRUE(writer);
        (*writer)->setMovieFragmentInterval(1.0);
        MovieWriter::VideoSettings video;
        video.width = 64;
        video.height = 64;
        video.timeScale = 600;
        auto v = (*writer)->addVideoInput(video);
        ASSERT_TRUE(v);
        int calls = 0;
        bool struck = false;
        (*writer)->setFaultInjector([&](MovieWriter::FaultPoint at, int) -> std::optional<Error> {
            if (at != point || ++calls < (point == MovieWriter::FaultPoint::finish ? 1 : 30))
                return std::nullopt;
            struck = true;
            return makeError(QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::diskFull, "No space left");
        });
        ASSERT_TRUE((*writer)->startWriting());
        (*writer)->startSession(MediaTime{0, 600});
        Expected<void> result;
        for (int i = 0; i < 60 && result; ++i)
            result = (*writer)->appendVideo(*v, greyFrame(64, 64, i), MediaTime{i * 24, 600});
        if (result)
            result = (*writer)->finishWriting();
        ASSERT_FALSE(result);
        EXPECT_TRUE(struck);
        EXPECT_EQ(result.error().code, MovieWriter::diskFull);
        EXPECT_EQ((*writer)->status(), MovieWriter::Status::failed);
        ASSERT_TRUE((*writer)->error());
        EXPECT_EQ((*writer)->error()->code, MovieWriter::diskFull);
        EXPECT_FALSE((*writer)->appendVideo(*v, greyFrame(64, 64, 0), MediaTime{6000, 600}));
        EXPECT_TRUE(QFile::exists(path));
    }
}

// The child side of the kill test: writes a take until it is killed. It runs
// only when that test asks for it by name.
TEST(MovieWriterKill, DISABLED_ChildWritesUntilKilled)
{
    const QByteArray target = qgetenv("CORVALLET_WRITER_CHILD_PATH");
    ASSERT_FALSE(target.isEmpty())
        << "runs only as the child of MovieWriterKill.KilledTakeStaysPlayable, which gives it the take's path";
    auto writer = MovieWriter::create(QString::fromLocal8Bit(target), MovieFileType::mpeg4);
    ASSERT_TRUE(writer);
    (*writer)->setMovieFragmentInterval(1.0);
    MovieWriter::VideoSettings video;
    video.width = 160;
    video.height = 120;
    video.timeScale = 600;
    auto v = (*writer)->addVideoInput(video, QStringLiteral("Video"));
    ASSERT_TRUE(v);
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(MediaTime{0, 600});
    for (int i = 0;; ++i) {
        ASSERT_TRUE((*writer)->appendVideo(*v, greyFrame(160, 120, i % 256), MediaTime{i * 24, 600}));
        if (i == 25 * 4) {
            std::printf("four seconds written\n");
            std::fflush(stdout);
        }
    }
}

TEST(MovieWriterKill, KilledTakeStaysPlayable)
{
    if (!haveProbe())
        CORVALLET_MISSING() << "ffprobe is not installed";
    const QDir dir(test::makeTempDir(QStringLiteral("kill")));
    const QString path = dir.filePath("killed.mp4");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVALLET_WRITER_CHILD_PATH", path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=MovieWriterKill.DISABLED_ChildWritesUntilKilled"});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    while (!output.contains("four seconds written") && child.waitForReadyRead(60000))
        output += child.readAllStandardOutput();
    ASSERT_TRUE(output.contains("four seconds written")) << output.toStdString();
    child.kill();  // SIGKILL: no trailer, no flush beyond what was written
    ASSERT_TRUE(child.waitForFinished());

    const QJsonObject probed = probeMovie(path, {"-count_frames"});
    const QJsonArray streams = probed.value("streams").toArray();
    ASSERT_EQ(streams.size(), 1);
    const QJsonObject vs = streams.at(0).toObject();
    EXPECT_EQ(vs.value("codec_name").toString(), "h264");
    EXPECT_EQ(vs.value("tags").toObject().value("handler_name").toString(), "Video");
    // Fragments of 1 s: at most the one being written is lost.
    EXPECT_GE(vs.value("nb_read_frames").toString().toInt(), 75);
}

// A live take's writer, its movie read back by ffprobe.
class MovieWriterRealTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveProbe())
            CORVALLET_MISSING() << "ffprobe is not installed";
    }
};

// A live picture input (a take's) holds no picture back: each picture's
// packet reaches the muxer before its append returns, and a group of
// pictures is on disk as a fragment once the next group's key frame is
// appended, so a killed writer loses at most the group being written.
TEST_F(MovieWriterRealTime, EachPictureReachesTheMuxerAtOnceAndEachGroupTheDiskAsTheNextBegins)
{
    const QDir dir(test::makeTempDir(QStringLiteral("realtime")));
    const QString path = dir.filePath("live.mp4");
    auto writer = createTakeWriter(path);
    ASSERT_TRUE(writer);
    const MovieWriter::VideoSettings video = livePicture(320, 240);
    std::atomic<int> writes = 0;
    (*writer)->setFaultInjector([&](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::write)
            ++writes;
        return std::nullopt;
    });
    auto v = (*writer)->addVideoInput(video, QStringLiteral("Video"));
    ASSERT_TRUE(v);
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(MediaTime{0, 600});
    const int group = int(std::lround(video.keyFrameInterval * video.nominalFrameRate));
    for (int i = 0; i <= 2 * group; ++i) {
        ASSERT_TRUE((*writer)->appendVideo(*v, greyFrame(320, 240, (i * 7) % 256), MediaTime{i * 24, 600}));
        EXPECT_EQ(writes.load(), i + 1) << "picture " << i;
    }
    // The third group has begun: the first two are in the file as it stands.
    const QJsonArray streams = countedTracks(path);
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(packetCount(streams, 0), 2 * group);
    ASSERT_TRUE((*writer)->finishWriting());
}

// A take's movie (its picture, a sound track and LTC) whose sound reaches
// the writer late, as a starved sound thread's does: before each key frame
// every picture appended so far is written as one fragment, however far the
// sound lags, and each fragment is reported once it is in the file. So what
// a killed writer leaves is known while it writes: the file holds at least
// the pictures last reported, and a fragment never more than one group.
TEST_F(MovieWriterRealTime, EachGroupOfPicturesReachesTheFileAtTheNextKeyFrameHoweverLateTheSoundIs)
{
    const QDir dir(test::makeTempDir(QStringLiteral("lagging-sound")));
    const QString path = dir.filePath("take.mp4");
    auto writer = createTakeWriter(path);
    ASSERT_TRUE(writer);
    const MovieWriter::VideoSettings video = livePicture(160, 120);
    auto v = (*writer)->addVideoInput(video, QStringLiteral("Video"));
    const auto [a, l] = addTakeSound(**writer);
    ASSERT_TRUE(v && a && l);
    // Each report, with a copy of the file as it stood then (what a kill
    // at that moment would have left).
    std::vector<std::pair<MovieWriter::WrittenExtent, QString>> reports;
    (*writer)->setOnFragmentWritten([&](const MovieWriter::WrittenExtent& extent) {
        const QString copy = dir.filePath(QStringLiteral("at-%1.mp4").arg(extent.fragments));
        QFile::copy(path, copy);
        reports.emplace_back(extent, copy);
    });
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(MediaTime{0, 600});
    const int group = int(std::lround(video.keyFrameInterval * video.nominalFrameRate));
    std::vector<float> block(1024, 0.1f);
    std::int64_t audioAt = 0;
    // Two groups and the third's key frame; the sound trails the pictures
    // by 0.4 s.
    for (int i = 0; i <= 2 * group; ++i) {
        ASSERT_TRUE((*writer)->appendVideo(*v, greyFrame(160, 120, (i * 7) % 256), MediaTime{i * 24, 600}));
        ASSERT_TRUE(appendSoundUpTo(**writer, {*a, *l}, block, audioAt, MediaTime{i * 24 - 240, 600}));
    }
    const QJsonArray open = countedTracks(path);
    ASSERT_EQ(open.size(), 3);
    EXPECT_EQ(packetCount(open, 0), 2 * group);
    ASSERT_EQ(reports.size(), 2u);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto& [extent, copy] = reports[i];
        SCOPED_TRACE(copy.toStdString());
        EXPECT_EQ(extent.fragments, int(i) + 1);
        EXPECT_EQ(extent.pictures, std::int64_t(i + 1) * group);
        EXPECT_NEAR(extent.seconds, double(i + 1) * group / 25.0, 1.0 / 25.0 + 1e-9);
        const QJsonArray streams = countedTracks(copy);
        ASSERT_FALSE(streams.isEmpty());
        EXPECT_EQ(packetCount(streams, 0), extent.pictures);
    }
    EXPECT_EQ((*writer)->writtenExtent().pictures, 2 * group);
    ASSERT_TRUE((*writer)->finishWriting());
}

// Pictures that stop coming for a while (the capture dropped them): the
// picture a key frame interval of media time after the last key frame is a
// key frame and starts the next fragment, however few pictures came between,
// so the fragment being gathered never spans more than that interval.
TEST_F(MovieWriterRealTime, APictureAKeyFrameIntervalAfterTheLastKeyFrameStartsTheNextFragmentHoweverFewCameBetween)
{
    const QDir dir(test::makeTempDir(QStringLiteral("sparse-pictures")));
    const QString path = dir.filePath("take.mp4");
    auto writer = createTakeWriter(path);
    ASSERT_TRUE(writer);
    auto v = (*writer)->addVideoInput(livePicture(160, 120), QStringLiteral("Video"));
    ASSERT_TRUE(v);
    std::vector<MovieWriter::WrittenExtent> reports;
    (*writer)->setOnFragmentWritten([&](const MovieWriter::WrittenExtent& extent) { reports.push_back(extent); });
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(MediaTime{0, 600});
    // Six pictures (0 to 0.2 s), none until 0.6 s, then every 40 ms again.
    std::vector<int> frames{0, 1, 2, 3, 4, 5};
    for (int i = 15; i <= 30; ++i)
        frames.push_back(i);
    for (const int frame : frames)
        ASSERT_TRUE((*writer)->appendVideo(*v, greyFrame(160, 120, (frame * 7) % 256), MediaTime{frame * 24, 600}));
    // Cut before 0.6 s (six pictures) and before 1.12 s, half a second on.
    const QJsonArray streams = countedTracks(path);
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(packetCount(streams, 0), 6 + 13);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].pictures, 6);
    EXPECT_NEAR(reports[0].seconds, 0.24, 0.04 + 1e-9);
    EXPECT_EQ(reports[1].pictures, 6 + 13);
    ASSERT_TRUE((*writer)->finishWriting());
}

// The times (1/600 s, from the first) of a movie's pictures as FFmpeg's
// demuxer reads them (the packets of its first picture track, in file order,
// as ffprobe lists them), its key pictures' only when `keys`; read in this
// process, so the many copies a case reads start no child each.
std::vector<std::int64_t> pictureTimes(const QString& path, bool keys = false)
{
    std::vector<std::int64_t> times;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) != 0) {
        ADD_FAILURE() << "FFmpeg cannot open " << path.toStdString();
        return times;
    }
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closing(&format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0) {
        ADD_FAILURE() << "FFmpeg finds no stream information in " << path.toStdString();
        return times;
    }
    int picture = -1;
    for (unsigned i = 0; i < format->nb_streams && picture < 0; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            picture = int(i);
    if (picture < 0) {
        ADD_FAILURE() << path.toStdString() << " has no picture track";
        return times;
    }
    const AVRational base = format->streams[picture]->time_base;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::optional<std::int64_t> first;
    for (;;) {
        const int read = av_read_frame(format, packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0) {
            ADD_FAILURE() << "FFmpeg's read of " << path.toStdString() << " failed after " << times.size()
                          << " pictures";
            break;
        }
        if (packet->stream_index == picture && packet->pts != AV_NOPTS_VALUE) {
            if (!first)
                first = packet->pts;
            if (!keys || (packet->flags & AV_PKT_FLAG_KEY) != 0)
                times.push_back(av_rescale_q_rnd(packet->pts - *first, base, AVRational{1, 600},
                                                 AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)));
        }
        av_packet_unref(packet.get());
    }
    return times;
}

// The same times as ffprobe lists them, to show the reading above agrees.
std::vector<std::int64_t> probedPictureTimes(const QString& path, bool keys = false)
{
    const QJsonObject packets =
        probeMovie(path, {"-select_streams", "v:0", "-show_packets", "-show_entries", "packet=pts_time,flags"});
    std::vector<std::int64_t> times;
    std::optional<double> first;
    for (const QJsonValue packet : packets.value("packets").toArray()) {
        const double at = packet.toObject().value("pts_time").toString().toDouble();
        if (!first)
            first = at;
        if (!keys || packet.toObject().value("flags").toString().startsWith(QLatin1Char('K')))
            times.push_back(std::llround((at - *first) * 600));
    }
    return times;
}

struct StarvedCameraCase {
    const char* name;
    MovieWriter::VideoSettings::Codec codec;
    MovieFileType type;
};

// A live take's picture in each codec a take records.
class MovieWriterStarvedCamera : public ::testing::TestWithParam<StarvedCameraCase> {
protected:
    void SetUp() override
    {
        if (!haveProbe() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            CORVALLET_MISSING() << "ffprobe and ffmpeg are needed";
    }
    // A fragmented movie at `path` with the case's live picture.
    Expected<std::unique_ptr<MovieWriter>> createWriter(const QString& path, int& input)
    {
        auto writer = MovieWriter::create(path, GetParam().type);
        if (!writer)
            return writer;
        (*writer)->setMovieFragmentInterval(0.5);
        MovieWriter::VideoSettings video = livePicture(160, 120);
        video.codec = GetParam().codec;
        auto added = (*writer)->addVideoInput(video, QStringLiteral("Video"));
        if (!added)
            return added.error();
        input = *added;
        if (auto started = (*writer)->startWriting(); !started)
            return started.error();
        (*writer)->startSession(MediaTime{0, 600});
        return writer;
    }
};

// A busy machine's camera gives two pictures a second (one of them a little
// early), then a second's burst at 25 a second, then a few at uneven gaps.
// After each picture the file is copied as it stands, which is what a kill
// then would leave: it decodes cleanly and holds every picture appended up to
// a key frame interval (half a second) of media before the newest, however
// few pictures that interval held, each at its own time (a fragment's last
// picture lasts until the next fragment's first, however long that is).
TEST_P(MovieWriterStarvedCamera, AKillLosesAtMostAKeyFrameIntervalOfPictureHoweverFewPicturesCame)
{
    const QDir dir(test::makeTempDir(QStringLiteral("starved-camera")));
    const QString extension = movieFileExtension(GetParam().type);
    const QString path = dir.filePath(QStringLiteral("take.") + extension);
    int v = -1;
    auto writer = createWriter(path, v);
    ASSERT_TRUE(writer) << writer.error().message.toStdString();
    std::vector<std::int64_t> stamps;  // 1/600 s
    for (int i = 0; i < 8; ++i)
        stamps.push_back(i * 300);
    stamps.push_back(2388);
    for (int i = 0; i < 25; ++i)
        stamps.push_back(2412 + i * 24);
    for (const std::int64_t at : {3240, 3600, 3780, 4200, 4488, 4800})
        stamps.push_back(at);
    const std::int64_t interval = 300;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        ASSERT_TRUE((*writer)->appendVideo(v, greyFrame(160, 120, int(i * 7) % 256), MediaTime{stamps[i], 600}));
        ASSERT_TRUE(QFile::copy(path, dir.filePath(QStringLiteral("at-%1.").arg(i) + extension)));
    }
    ASSERT_TRUE((*writer)->finishWriting());
    // Every copy that holds a picture, and the finished movie last, each
    // decoded whole.
    QStringList decoded;
    std::vector<std::size_t> decodedAt;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const QString copy = dir.filePath(QStringLiteral("at-%1.").arg(i) + extension);
        SCOPED_TRACE("killed after the picture at " + std::to_string(double(stamps[i]) / 600) + " s");
        const auto kept = std::count_if(stamps.begin(), stamps.begin() + std::ptrdiff_t(i) + 1,
                                        [&](std::int64_t at) { return at <= stamps[i] - interval; });
        if (kept == 0)
            continue;
        // Each picture the copy holds is at its own time.
        const std::vector<std::int64_t> times = pictureTimes(copy);
        EXPECT_GE(std::ptrdiff_t(times.size()), kept);
        ASSERT_LE(times.size(), i + 1);
        EXPECT_EQ(times, std::vector<std::int64_t>(stamps.begin(), stamps.begin() + std::ptrdiff_t(times.size())));
        decoded << copy;
        decodedAt.push_back(i);
    }
    EXPECT_EQ(pictureTimes(path), stamps);
    decoded << path;
    const std::vector<QString> errors = test::takeDecodeErrorsOfEach(decoded, QStringLiteral("v"));
    ASSERT_EQ(errors.size(), decodedAt.size() + 1);
    for (std::size_t d = 0; d < decodedAt.size(); ++d)
        EXPECT_EQ(errors[d].toStdString(), std::string())
            << "the copy killed after the picture at " << double(stamps[decodedAt[d]]) / 600 << " s";
    EXPECT_EQ(errors.back().toStdString(), std::string()) << "the finished movie";
}

// At a steady 25 pictures a second the key pictures are the encoder's own,
// a group of 13 apart (every picture for ProRes): forcing them by media
// time adds none.
TEST_P(MovieWriterStarvedCamera, AtASteadyRateTheKeyPicturesComeAGroupApart)
{
    const QDir dir(test::makeTempDir(QStringLiteral("steady-camera")));
    const QString path = dir.filePath(QStringLiteral("take.") + movieFileExtension(GetParam().type));
    int v = -1;
    auto writer = createWriter(path, v);
    ASSERT_TRUE(writer) << writer.error().message.toStdString();
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE((*writer)->appendVideo(v, greyFrame(160, 120, (i * 7) % 256), MediaTime{i * 24, 600}));
    ASSERT_TRUE((*writer)->finishWriting());
    const int step = GetParam().codec == MovieWriter::VideoSettings::Codec::proResLT ? 1 : 13;
    std::vector<std::int64_t> expected;
    for (int i = 0; i < 60; i += step)
        expected.push_back(i * 24);
    EXPECT_EQ(pictureTimes(path, true), expected);
    // What this process reads is what ffprobe lists.
    EXPECT_EQ(pictureTimes(path), probedPictureTimes(path));
    EXPECT_EQ(pictureTimes(path, true), probedPictureTimes(path, true));
}

// The copies' decoding at once names the one copy FFmpeg cannot decode
// cleanly, and only that one.
TEST_P(MovieWriterStarvedCamera, OneDecodingOfManyCopiesNamesTheDamagedOne)
{
    const QDir dir(test::makeTempDir(QStringLiteral("damaged-copy")));
    const QString extension = movieFileExtension(GetParam().type);
    const QString path = dir.filePath(QStringLiteral("take.") + extension);
    int v = -1;
    auto writer = createWriter(path, v);
    ASSERT_TRUE(writer) << writer.error().message.toStdString();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE((*writer)->appendVideo(v, greyFrame(160, 120, (i * 37) % 256), MediaTime{i * 24, 600}));
    ASSERT_TRUE((*writer)->finishWriting());
    QStringList copies;
    for (int i = 0; i < 3; ++i) {
        copies << dir.filePath(QStringLiteral("copy-%1.").arg(i) + extension);
        ASSERT_TRUE(QFile::copy(path, copies.back()));
    }
    // The pictures of the copy's second half overwritten: every media box
    // past its middle.
    QFile damaged(copies[1]);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    QByteArray bytes = damaged.readAll();
    int overwritten = 0;
    for (qsizetype at = bytes.indexOf("mdat", bytes.size() / 2); at >= 4; at = bytes.indexOf("mdat", at + 4)) {
        const auto size = qsizetype((std::uint32_t(std::uint8_t(bytes[at - 4])) << 24)
                                    | (std::uint32_t(std::uint8_t(bytes[at - 3])) << 16)
                                    | (std::uint32_t(std::uint8_t(bytes[at - 2])) << 8) | std::uint8_t(bytes[at - 1]));
        for (qsizetype i = at + 4; i < std::min(bytes.size(), at - 4 + size); ++i)
            bytes[i] = char(bytes[i] ^ 0x5a);
        ++overwritten;
    }
    ASSERT_GT(overwritten, 0);
    ASSERT_TRUE(damaged.seek(0));
    ASSERT_EQ(damaged.write(bytes), bytes.size());
    damaged.close();
    const std::vector<QString> errors = test::takeDecodeErrorsOfEach(copies, QStringLiteral("v"));
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].toStdString(), std::string());
    EXPECT_NE(errors[1].toStdString(), std::string()) << "the damaged copy decoded cleanly";
    EXPECT_EQ(errors[2].toStdString(), std::string());
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, MovieWriterStarvedCamera,
    ::testing::Values(StarvedCameraCase{"h264", MovieWriter::VideoSettings::Codec::h264, MovieFileType::mpeg4},
                      StarvedCameraCase{"hevc", MovieWriter::VideoSettings::Codec::hevc, MovieFileType::mpeg4},
                      StarvedCameraCase{"prores", MovieWriter::VideoSettings::Codec::proResLT,
                                        MovieFileType::quickTimeMovie}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The real-time priority the system grants a writer's thread, as a thread
// asking for it finds out; none where it grants none.
std::optional<int> grantableWriterPriority()
{
    std::optional<int> grantable;
    std::thread([&] {
        RealtimeThreadPriority probe;
        probe.setLogSink([](const QString&) {});
        grantable = probe.applyToCurrentThread(RealtimeThreadPriority::Role::writer);
    }).join();
    return grantable;
}

// The small ProRes picture the queued writer's cases encode.
MovieWriter::VideoSettings smallProRes()
{
    MovieWriter::VideoSettings video;
    video.codec = MovieWriter::VideoSettings::Codec::proResLT;
    video.width = 64;
    video.height = 48;
    video.timeScale = 600;
    return video;
}

// A latch the encoder thread waits on inside the fault hook.
struct EncoderGate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
};

// A QuickTime writer of one small ProRes picture input, encoding on its own
// thread with an input of `depth`, whose encoder holds every picture until
// open() (an encoder that has stopped). start() appends the first picture at
// 0 and returns once the encoder holds it. The gate opens on every way out
// before the writer goes, so the encoder thread never waits on a gone gate.
struct HeldEncoderWriter {
    EncoderGate gate;
    std::unique_ptr<MovieWriter> writer;
    int input = -1;

    HeldEncoderWriter() = default;
    HeldEncoderWriter(const HeldEncoderWriter&) = delete;
    HeldEncoderWriter& operator=(const HeldEncoderWriter&) = delete;
    ~HeldEncoderWriter()
    {
        open();
        writer.reset();
    }

    // `bound`: the picture input's bound (seconds, bytes), none for the default.
    void start(const QString& path, int depth, std::optional<std::pair<double, std::size_t>> bound = std::nullopt)
    {
        auto created = MovieWriter::create(path, MovieFileType::quickTimeMovie);
        ASSERT_TRUE(created);
        writer = std::move(*created);
        writer->setEncodesOnOwnThread(depth);
        if (bound)
            writer->setPictureQueueBound(bound->first, bound->second);
        auto v = writer->addVideoInput(smallProRes());
        ASSERT_TRUE(v);
        input = *v;
        writer->setFaultInjector([this](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
            if (point == MovieWriter::FaultPoint::encode) {
                std::unique_lock guard(gate.lock);
                ++gate.entered;
                gate.changed.notify_all();
                gate.changed.wait(guard, [this] { return gate.open; });
            }
            return std::nullopt;
        });
        ASSERT_TRUE(writer->startWriting());
        writer->startSession(MediaTime{0, 600});
        ASSERT_TRUE(writer->appendVideo(input, greyFrame(64, 48, 10), MediaTime{0, 600}));
        std::unique_lock guard(gate.lock);
        gate.changed.wait(guard, [this] { return gate.entered == 1; });
    }

    void open()
    {
        {
            std::lock_guard guard(gate.lock);
            gate.open = true;
        }
        gate.changed.notify_all();
    }

    // The pictures the finished movie holds, as ffprobe counts them.
    int picturesRead(const QString& path) const
    {
        const QJsonArray streams = probeMovie(path, {"-count_frames"}).value("streams").toArray();
        return streams.size() == 1 ? streams.at(0).toObject().value("nb_read_frames").toString().toInt() : -1;
    }
};

// The encoder thread carries every frame of a take: it runs round robin at
// the writer's priority where the system grants real-time scheduling (as a
// thread asking the same here finds out), at normal scheduling elsewhere.
TEST(MovieWriterQueued, TheEncoderThreadRunsWithTheRealTimeSchedulingTheSystemGrants)
{
    const std::optional<int> grantable = grantableWriterPriority();
    const QDir dir(test::makeTempDir(QStringLiteral("encoder-priority")));
    auto writer = MovieWriter::create(dir.filePath("priority.mov"), MovieFileType::quickTimeMovie);
    ASSERT_TRUE(writer);
    (*writer)->setEncodesOnOwnThread(3);
    auto v = (*writer)->addVideoInput(smallProRes());
    ASSERT_TRUE(v);
    std::atomic<int> policy{-1};
    std::atomic<int> priority{-1};
    (*writer)->setFaultInjector([&](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        // The first frame's encoding, on the encoder thread (the flush at
        // the finish may run on the caller's).
        if (point == MovieWriter::FaultPoint::encode && policy.load() == -1) {
            sched_param parameter{};
            sched_getparam(0, &parameter);
            priority = parameter.sched_priority;
            policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        }
        return std::nullopt;
    });
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(MediaTime{0, 600});
    ASSERT_TRUE((*writer)->appendVideo(*v, greyFrame(64, 48, 10), MediaTime{0, 600}));
    ASSERT_TRUE((*writer)->finishWriting());
    if (grantable) {
        EXPECT_EQ(policy.load(), SCHED_RR);
        EXPECT_EQ(priority.load(), *grantable);
    } else {
        EXPECT_EQ(policy.load(), SCHED_OTHER);
    }
}

// The thread has run and now waits (or is gone).
bool begunAndWaiting(pid_t id)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(id));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = status.readAll();
    const bool waiting = text.contains("\nState:\tS") || text.contains("\nState:\tD");
    const qsizetype at = text.indexOf("\nvoluntary_ctxt_switches:");
    return waiting && at >= 0 && text.mid(at + 25, 24).trimmed().split('\n').value(0).toLongLong() > 0;
}

// A live picture's encoder threads its work over threads of its own (x264's
// slices, x265's pool and frame threads): they carry the take's pictures as
// the encoder thread does, so they run with the writer's real-time scheduling
// where the system grants it, on all processors but one, which is left to the
// rest of the program (however many of them an encoder that cannot keep up
// keeps busy), also where the encoder's threads ask for every processor
// themselves as they begin (x265's ask for their whole NUMA node); the thread
// that opened the encoder keeps its own scheduling and processors.
TEST(MovieWriterQueued, ALivePictureEncodersOwnThreadsRunWithTheWritersScheduling)
{
    using Codec = MovieWriter::VideoSettings::Codec;
    const std::optional<int> grantable = grantableWriterPriority();
    for (const Codec codec : {Codec::h264, Codec::hevc}) {
        SCOPED_TRACE(int(codec));
        const QDir dir(test::makeTempDir(QStringLiteral("encoder-threads")));
        auto writer = createTakeWriter(dir.filePath("threads.mp4"));
        ASSERT_TRUE(writer);
        MovieWriter::VideoSettings video = livePicture(1280, 720);
        video.codec = codec;
        const int ownPolicy = sched_getscheduler(0);
        const auto processorsOf = [](pid_t id) {
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            return sched_getaffinity(id, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : -1;
        };
        const int ownProcessors = processorsOf(0);
        const std::set<pid_t> before = test::threadIds();
        ASSERT_TRUE((*writer)->addVideoInput(video));
        // The keeper that watches them is not one of them.
        const std::set<pid_t> keepers = test::threadIdsNamed(QString::fromLatin1(RealtimeThreadPriority::kKeeperThreadName));
        std::vector<pid_t> started;
        for (const pid_t id : test::threadIds())
            if (!before.count(id) && !keepers.count(id))
                started.push_back(id);
        if (started.empty()) {
            (*writer)->cancelWriting();
            continue;  // the encoder started no threads of its own on this computer
        }
        // A thread that asks for its processors as it begins has done so
        // once it first waits for work.
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(started.begin(), started.end(), [](pid_t id) { return begunAndWaiting(id); });
        }, std::chrono::seconds(30)));
        EXPECT_EQ(sched_getscheduler(0), ownPolicy);
        EXPECT_EQ(processorsOf(0), ownProcessors);
        for (const pid_t id : started) {
            sched_param parameter{};
            sched_getparam(id, &parameter);
            if (grantable) {
                EXPECT_EQ(sched_getscheduler(id) & ~SCHED_RESET_ON_FORK, SCHED_RR) << id;
                EXPECT_EQ(parameter.sched_priority, *grantable) << id;
                EXPECT_EQ(processorsOf(id), ownProcessors >= 2 ? ownProcessors - 1 : ownProcessors) << id;
            } else {
                EXPECT_EQ(sched_getscheduler(id), SCHED_OTHER) << id;
            }
        }
        (*writer)->cancelWriting();
    }
}

TEST(MovieWriterQueued, AFullInputQueueIsNotReadyAndFinishingLetsTheQueueThrough)
{
    if (!haveProbe())
        CORVALLET_MISSING() << "ffprobe is not installed";
    const QDir dir(test::makeTempDir(QStringLiteral("queued")));
    const QString path = dir.filePath("queued.mov");
    HeldEncoderWriter held;
    ASSERT_NO_FATAL_FAILURE(held.start(path, 3));
    MovieWriter& writer = *held.writer;
    // The encoder thread holds the first frame, which counts against the
    // depth of 3: two more fill the queue.
    int accepted = 1;
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(writer.isReadyForMoreMediaData(held.input));
        ASSERT_TRUE(writer.appendVideo(held.input, greyFrame(64, 48, 10 + i), MediaTime{i * 24, 600}));
        ++accepted;
    }
    EXPECT_FALSE(writer.isReadyForMoreMediaData(held.input));
    EXPECT_EQ(writer.appendVideo(held.input, greyFrame(64, 48, 99), MediaTime{3 * 24, 600}).error().code,
              MovieWriter::inputRefused);
    EXPECT_EQ(writer.status(), MovieWriter::Status::writing);
    held.open();
    ASSERT_TRUE(writer.finishWriting());
    EXPECT_EQ(held.picturesRead(path), accepted);
}

// A picture input bounded by time and bytes holds, in front of an encoder
// that has stopped (held here), pictures spanning half a second by their own
// times whatever their rate, and no more bytes than its bound: a camera at a
// fifth of the input's rate holds as many seconds as one at its rate, never
// twelve pictures' worth of seconds. Every picture it took is in the movie.
TEST(MovieWriterQueued, APictureInputBoundByTimeHoldsHalfASecondAtAnyRateAndNoMoreBytesThanItsBound)
{
    if (!haveProbe())
        CORVALLET_MISSING() << "ffprobe is not installed";
    const std::size_t frameBytes = std::size_t(greyFrame(64, 48, 1).byteCount());
    struct Case {
        const char* name;
        // Ticks of 1/600 s between pictures (the input's rate is 25 a second).
        int spacing;
        std::size_t maxBytes;
        int accepted;
    };
    const std::vector<Case> cases{
        {"at the input's rate", 24, std::size_t(1) << 30, 13},
        {"at a fifth of it", 120, std::size_t(1) << 30, 4},
        {"by bytes", 24, frameBytes * 7 / 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDir dir(test::makeTempDir(QStringLiteral("queued-by-time")));
        const QString path = dir.filePath("queued.mov");
        HeldEncoderWriter held;
        ASSERT_NO_FATAL_FAILURE(held.start(path, 3, std::make_pair(0.5, c.maxBytes)));
        MovieWriter& writer = *held.writer;
        int accepted = 1;
        while (accepted < 100 && writer.isReadyForMoreMediaData(held.input)) {
            ASSERT_TRUE(writer.appendVideo(held.input, greyFrame(64, 48, 10 + accepted),
                                           MediaTime{accepted * c.spacing, 600}));
            ++accepted;
        }
        EXPECT_EQ(accepted, c.accepted);
        held.open();
        ASSERT_TRUE(writer.finishWriting());
        EXPECT_EQ(held.picturesRead(path), accepted);
    }
}

TEST(MovieWriterQueued, AFailureOnTheEncoderThreadReachesTheCaller)
{
    const QDir dir(test::makeTempDir(QStringLiteral("queued")));
    auto writer = MovieWriter::create(dir.filePath("fails.mp4"), MovieFileType::mpeg4);
    ASSERT_TRUE(writer);
    (*writer)->setEncodesOnOwnThread(4);
    (*writer)->setMovieFragmentInterval(1.0);
    MovieWriter::VideoSettings video;
    video.width = 64;
    video.height = 48;
    video.timeScale = 600;
    auto v = (*writer)->addVideoInput(video);
    ASSERT_TRUE(v);
    std::atomic<int> encodes = 0;
    (*writer)->setFaultInjector([&](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point != MovieWriter::FaultPoint::encode || ++encodes < 5)
            return std::nullopt;
        return makeError(QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::encoderFailed,
                         QStringLiteral("Video encoding failed: session lost"));
    });
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(MediaTime{0, 600});
    Expected<void> result;
    for (int i = 0; i < 1000 && result; ++i) {
        while (result && !(*writer)->isReadyForMoreMediaData(*v) && (*writer)->status() == MovieWriter::Status::writing)
            std::this_thread::yield();
        result = (*writer)->appendVideo(*v, greyFrame(64, 48, i % 200), MediaTime{i * 24, 600});
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, MovieWriter::encoderFailed);
    EXPECT_EQ((*writer)->status(), MovieWriter::Status::failed);
    const Expected<void> finished = (*writer)->finishWriting();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message, QStringLiteral("Video encoding failed: session lost"));
}

}  // namespace

}  // namespace MovieWriterVideoTest_cpp
