// Two-pass picture tracks of MovieWriter: the first pass measures pictures
// decoded from an ffmpeg-made test pattern, the second writes them; ffprobe
// reads the track back at the asked bit rate, the decoder finds no error,
// and the first pass's statistics are gone after a finish, a cancel and a
// failure.
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace MovieWriterTwoPassTest_cpp {

using namespace corvallet;

namespace {

QByteArray runProgram(const QString& program, const QStringList& arguments, bool errorChannel = false)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return "timed out";
    return errorChannel ? process.readAllStandardError() : process.readAllStandardOutput();
}

QJsonObject videoStream(const QString& path)
{
    const QJsonObject probed = QJsonDocument::fromJson(
                                   runProgram(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams",
                                                                          "v:0", "-show_streams", "-of", "json", path}))
                                   .object();
    return probed.value("streams").toArray().at(0).toObject();
}

// The pictures of a test pattern of `seconds`, decoded.
std::vector<VideoFrame> patternFrames(const QString& folder, double seconds)
{
    const QString source = folder + QStringLiteral("/pattern.mp4");
    test::TestTakeOptions options;
    options.seconds = seconds;
    options.width = 320;
    options.height = 180;
    options.videoCodec = QStringLiteral("libx264");
    options.tracks.clear();
    if (!test::makeTestTake(source, options))
        return {};
    Expected<std::unique_ptr<MovieReader>> reader = MovieReader::open(source);
    if (!reader || !(*reader)->addVideoOutput((*reader)->tracks().first().index) || !(*reader)->startReading())
        return {};
    std::vector<VideoFrame> frames;
    while (true) {
        Expected<std::optional<VideoFrame>> next = (*reader)->copyNextVideoFrame();
        if (!next || !*next)
            break;
        frames.push_back(std::move(**next));
    }
    return frames;
}

QStringList statisticsLeft()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("corvallet-passes-*")}, QDir::AllEntries | QDir::Hidden);
}

struct TwoPassCase {
    const char* name;
    MovieWriter::VideoSettings::Codec codec;
    const char* codecName;
    int queueDepth;  // 0: appends encode before they return
};

class MovieWriterTwoPass : public ::testing::TestWithParam<TwoPassCase> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            CORVALLET_MISSING() << "ffprobe is not installed";
        m_folder = test::makeTempDir(QStringLiteral("two-pass"));
        m_frames = patternFrames(m_folder, 8);
        ASSERT_EQ(m_frames.size(), 200u);
    }

    MovieWriter::VideoSettings settings() const
    {
        MovieWriter::VideoSettings video;
        video.codec = GetParam().codec;
        video.width = 320;
        video.height = 180;
        video.averageBitRate = 300'000;
        video.maxBitRate = 450'000;
        video.bufferSize = 900'000;
        video.nominalFrameRate = 25;
        video.keyFrameInterval = 2;
        video.twoPass = true;
        return video;
    }

    std::unique_ptr<MovieWriter> startedWriter(const QString& path, int& input) const
    {
        Expected<std::unique_ptr<MovieWriter>> created = MovieWriter::create(path, MovieFileType::mpeg4);
        if (!created)
            return nullptr;
        std::unique_ptr<MovieWriter> writer = std::move(*created);
        if (GetParam().queueDepth > 0)
            writer->setEncodesOnOwnThread(GetParam().queueDepth);
        const Expected<int> added = writer->addVideoInput(settings());
        if (!added || !writer->startWriting())
            return nullptr;
        writer->startSession(MediaTime{0, 90000});
        input = *added;
        return writer;
    }

    // Appends every picture, waiting while a queued input is full.
    void appendAll(MovieWriter& writer, int input) const
    {
        for (std::size_t i = 0; i < m_frames.size(); ++i) {
            bool ready = writer.isReadyForMoreMediaData(input);
            for (int wait = 0; !ready && wait < 30000; wait += 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ready = writer.isReadyForMoreMediaData(input);
            }
            ASSERT_TRUE(ready) << "the input stayed full at picture " << i;
            const Expected<void> appended =
                writer.appendVideo(input, m_frames[i], MediaTime{std::int64_t(i) * 3600, 90000});
            ASSERT_TRUE(appended) << appended.error().message.toStdString();
        }
    }

    QString m_folder;
    std::vector<VideoFrame> m_frames;
};

TEST_P(MovieWriterTwoPass, TheSecondPassWritesTheTrackAtTheAskedRate)
{
    const QString path = m_folder + QStringLiteral("/two-pass.mp4");
    int input = -1;
    std::unique_ptr<MovieWriter> writer = startedWriter(path, input);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->canPerformMultiplePasses(input));
    EXPECT_EQ(writer->currentPass(input), 1);
    EXPECT_EQ(statisticsLeft().size(), 1);
    appendAll(*writer, input);
    ASSERT_TRUE(writer->markCurrentPassAsFinished(input));
    EXPECT_EQ(writer->currentPass(input), 2);
    // There is no third pass.
    EXPECT_FALSE(writer->markCurrentPassAsFinished(input));
    appendAll(*writer, input);
    ASSERT_TRUE(writer->markAsFinished(input));
    const Expected<void> finished = writer->finishWriting();
    ASSERT_TRUE(finished) << finished.error().message.toStdString();
    EXPECT_TRUE(statisticsLeft().isEmpty()) << statisticsLeft().join(' ').toStdString();

    const QJsonObject stream = videoStream(path);
    EXPECT_EQ(stream.value("codec_name").toString(), GetParam().codecName);
    // Every picture once: the first pass wrote nothing.
    EXPECT_EQ(stream.value("nb_read_frames").toString().toInt(), 200);
    const double rate = stream.value("bit_rate").toString().toDouble();
    EXPECT_NEAR(rate, 300'000, 30'000);
    const QByteArray decodeErrors = runProgram(QStringLiteral("ffmpeg"),
                                               {"-v", "error", "-i", path, "-f", "null", "-"}, true);
    EXPECT_TRUE(decodeErrors.trimmed().isEmpty()) << decodeErrors.toStdString();
}

TEST_P(MovieWriterTwoPass, NoStatisticsAreLeftAfterACancelOrAFinishInTheFirstPass)
{
    {
        int input = -1;
        std::unique_ptr<MovieWriter> writer = startedWriter(m_folder + QStringLiteral("/cancelled.mp4"), input);
        ASSERT_TRUE(writer);
        appendAll(*writer, input);
        writer->cancelWriting();
        EXPECT_TRUE(statisticsLeft().isEmpty());
    }
    {
        // A writer that goes in its second pass takes them along.
        int input = -1;
        std::unique_ptr<MovieWriter> writer = startedWriter(m_folder + QStringLiteral("/dropped.mp4"), input);
        ASSERT_TRUE(writer);
        appendAll(*writer, input);
        ASSERT_TRUE(writer->markCurrentPassAsFinished(input));
        appendAll(*writer, input);
    }
    EXPECT_TRUE(statisticsLeft().isEmpty());
    {
        // Finishing before the second pass would write an empty track.
        int input = -1;
        std::unique_ptr<MovieWriter> writer = startedWriter(m_folder + QStringLiteral("/early.mp4"), input);
        ASSERT_TRUE(writer);
        appendAll(*writer, input);
        (void)writer->markAsFinished(input);
        EXPECT_FALSE(writer->finishWriting());
        EXPECT_EQ(writer->status(), MovieWriter::Status::failed);
        EXPECT_TRUE(statisticsLeft().isEmpty());
    }
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("pattern.mp4")});
}

INSTANTIATE_TEST_SUITE_P(Codecs, MovieWriterTwoPass,
                         ::testing::Values(TwoPassCase{"HEVC", MovieWriter::VideoSettings::Codec::hevc, "hevc", 0},
                                           TwoPassCase{"H264", MovieWriter::VideoSettings::Codec::h264, "h264", 0},
                                           TwoPassCase{"HEVCQueued", MovieWriter::VideoSettings::Codec::hevc, "hevc", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MovieWriterTwoPassSettings, OnlyRateControlledPictureTracksTakeTwoPasses)
{
    const QString folder = test::makeTempDir(QStringLiteral("two-pass-settings"));
    Expected<std::unique_ptr<MovieWriter>> writer =
        MovieWriter::create(folder + QStringLiteral("/x.mov"), MovieFileType::quickTimeMovie);
    ASSERT_TRUE(writer);
    MovieWriter::VideoSettings constantQuality;
    constantQuality.codec = MovieWriter::VideoSettings::Codec::hevc;
    constantQuality.width = 64;
    constantQuality.height = 64;
    constantQuality.constantRateFactor = 23;
    constantQuality.twoPass = true;
    MovieWriter::VideoSettings proRes = constantQuality;
    proRes.codec = MovieWriter::VideoSettings::Codec::proResLT;
    MovieWriter::VideoSettings single = constantQuality;
    single.constantRateFactor.reset();
    single.twoPass = false;
    for (const MovieWriter::VideoSettings& settings : {constantQuality, proRes, single}) {
        const Expected<int> input = (*writer)->addVideoInput(settings);
        ASSERT_TRUE(input);
        EXPECT_FALSE((*writer)->canPerformMultiplePasses(*input));
        EXPECT_EQ((*writer)->currentPass(*input), 1);
    }
    ASSERT_TRUE((*writer)->startWriting());
    EXPECT_FALSE((*writer)->markCurrentPassAsFinished(0));
    EXPECT_TRUE(statisticsLeft().isEmpty());
}

}  // namespace

}  // namespace MovieWriterTwoPassTest_cpp
