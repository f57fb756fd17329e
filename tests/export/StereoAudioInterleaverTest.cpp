/*
 * Builds small clips with ffmpeg, lets the interleaver join their first two audio tracks into one
 * stereo track, and examines the result from outside. Stream facts come from ffprobe, while the
 * sound itself is read back through MovieReader or decoded by ffmpeg. The tones differ in pitch,
 * length or start, so that a swapped, dropped or shifted track can be told from a right one. The
 * failure tests put known bytes at the output first and expect to find them again. Most runs are
 * synchronous; the last one goes through the callback.
 */
#include "export/StereoAudioInterleaver.h"

#include "export/ExportPasses.h"

#include "platform/media/MovieReader.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

namespace StereoAudioInterleaverTest_cpp {

using namespace corvallet;

namespace {

// False covers a program that does not start, runs longer than two minutes, crashes or exits with
// a code other than zero. The output is filled on success alone and holds standard output without
// the error stream.
bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// An input clip: optional small H.264 video, then one sine track per entry
// of `audio` (frequency, seconds), each with its own rate.
bool makeClip(const QString& path, bool withVideo, const QList<std::pair<int, double>>& audio, const QString& audioCodec)
{
    QStringList args{"-hide_banner", "-loglevel", "error", "-y"};
    // Counts the ffmpeg inputs so that each map names the right one. With video the picture is
    // input 0 and the tones begin at 1; without it the tones begin at 0.
    int input = 0;
    QStringList maps;
    if (withVideo) {
        // One second at 10 frames per second gives the ten frames that the container test counts.
        args << "-f" << "lavfi" << "-i" << "testsrc=d=1:s=64x48:r=10";
        maps << "-map" << QString::number(input++);
    }
    for (const auto& [frequency, seconds] : audio) {
        // The tones are made at 44100 Hz while the container test expects 48000 Hz in the output,
        // so the interleaver has to convert the rate.
        args << "-f" << "lavfi" << "-i"
             << QStringLiteral("sine=f=%1:d=%2:r=44100").arg(frequency).arg(seconds);
        maps << "-map" << QString::number(input++);
    }
    // The maps must be explicit: left to itself, ffmpeg picks a single audio stream for the output
    // and the second track would be lost.
    args << maps;
    if (withVideo)
        args << "-c:v" << "libx264" << "-pix_fmt" << "yuv420p";
    args << "-c:a" << audioCodec << path;
    return run(QStringLiteral("ffmpeg"), args);
}

// A failed probe gives an empty object. Lookups in it yield empty values rather than errors, so
// tests check the number of streams before reading one.
QJsonObject probe(const QString& path)
{
    QByteArray out;
    if (!run(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", "-show_format", "-of", "json", path}, &out))
        return {};
    return QJsonDocument::fromJson(out).object();
}

QJsonArray streamsOf(const QJsonObject& probed)
{
    return probed.value(QStringLiteral("streams")).toArray();
}

class StereoAudioInterleaverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg and ffprobe are needed";
        m_dir = QDir(test::makeTempDir(QStringLiteral("stereo")));
    }

    // Each test has a folder of its own, so names such as out.mov can be used again in other
    // tests.
    QString file(const QString& name) const { return m_dir.filePath(name); }

    QDir m_dir;
};

// One pairing of input and output. The codec expected depends on the output's type: PCM for a
// QuickTime movie, ALAC for mp4 and m4v.
struct ContainerCase {
    const char* inputName;
    const char* inputAudioCodec;
    MovieFileType outputType;
    const char* outputName;
    const char* expectedCodec;
};

// Adds the parameter to the common fixture, so the search for the tools and the new folder happen
// again for each container.
class StereoContainerTest : public StereoAudioInterleaverTest, public ::testing::WithParamInterface<ContainerCase> {};

// Left track 1.0 s, right 0.6 s: the stereo track lasts as long as the
// left, the right channel is silent after 0.6 s and the video is kept.
TEST_P(StereoContainerTest, PairsTheFirstTwoTracksAndPadsTheShorterWithSilence)
{
    const ContainerCase& c = GetParam();
    const QString input = file(QString::fromLatin1(c.inputName));
    // The third track is as long as the first and has a pitch of its own, so taking it by mistake
    // would show in the frequency check below.
    ASSERT_TRUE(makeClip(input, true, {{440, 1.0}, {880, 0.6}, {1000, 1.0}}, QString::fromLatin1(c.inputAudioCodec)));
    const QString output = file(QString::fromLatin1(c.outputName));

    const Expected<void> result = StereoAudioInterleaver::interleaveNow(input, output, c.outputType);
    ASSERT_TRUE(result) << result.error().message.toStdString();

    const QJsonArray streams = streamsOf(probe(output));
    ASSERT_EQ(streams.size(), 2) << "video plus one stereo track; the third audio track is dropped";
    const QJsonObject videoStream = streams.at(0).toObject();
    const QJsonObject audioStream = streams.at(1).toObject();
    EXPECT_EQ(videoStream.value("codec_name").toString(), "h264");
    EXPECT_EQ(audioStream.value("codec_name").toString(), QString::fromLatin1(c.expectedCodec));
    EXPECT_EQ(audioStream.value("channels").toInt(), 2);
    EXPECT_EQ(audioStream.value("sample_rate").toString(), "48000");
    // ffprobe reports the track's name under this tag.
    EXPECT_EQ(audioStream.value("tags").toObject().value("handler_name").toString(), "Stereo");
    // The longer track sets the length: 1.0 s, not the 0.6 s of the right one.
    EXPECT_NEAR(audioStream.value("duration").toString().toDouble(), 1.0, 0.05);
    // ffprobe prints this number as a string, hence the comparison with text.
    EXPECT_EQ(videoStream.value("nb_frames").toString(), "10");

    auto reader = MovieReader::open(output);
    ASSERT_TRUE(reader);
    // The output is chosen by the stream index ffprobe gave, and has to be added before reading
    // starts.
    ASSERT_TRUE((*reader)->addAudioOutput(audioStream.value("index").toInt()));
    ASSERT_TRUE((*reader)->startReading());
    std::vector<float> leftSamples;
    std::vector<float> rightSamples;
    while (true) {
        auto next = (*reader)->copyNextAudioBuffer();
        // There are two layers here: the outer one fails on a read error, while an empty inner one
        // is the normal end of the track.
        ASSERT_TRUE(next);
        if (!*next)
            break;
        // Both channels are taken frame by frame, so the two lists stay equally long and one index
        // means the same moment in each.
        for (std::int64_t f = 0; f < (*next)->frameCount(); ++f) {
            leftSamples.push_back((*next)->sample(0, f));
            rightSamples.push_back((*next)->sample(1, f));
        }
    }
    // Largest absolute sample between two times in seconds, at 48000 frames per second: 0.1 to 0.5
    // covers about frames 4800 to 24000. The end is held to the list's size, and a window without
    // samples gives 0.
    auto peak = [](const std::vector<float>& samples, double from, double to) {
        float value = 0;
        for (std::size_t i = std::size_t(from * 48000); i < std::min(samples.size(), std::size_t(to * 48000)); ++i)
            value = std::max(value, std::fabs(samples[i]));
        return value;
    };
    // The windows keep clear of the start and of the end of the right track at 0.6 s, where coding
    // and rate conversion can blur the edge.
    EXPECT_GT(peak(leftSamples, 0.1, 0.5), 0.05f);
    EXPECT_GT(peak(rightSamples, 0.1, 0.5), 0.05f);
    EXPECT_GT(peak(leftSamples, 0.7, 0.95), 0.05f);
    // The padding must be exactly zero, not merely quiet. The left check above already shows that
    // frames exist in this window, so the zero cannot come from an empty one.
    EXPECT_EQ(peak(rightSamples, 0.7, 0.95), 0.0f) << "the right channel is silent after its track ends";
    // Which tracks: 440 Hz left (track 0), 880 Hz right (track 1), not 1000 Hz (track 2).
    auto crossingsPerSecond = [](const std::vector<float>& samples) {
        int crossings = 0;
        // Starts one past frame 4800 because each step looks at the sample before it, and stops at
        // 0.5 s while both tones still sound.
        for (std::size_t i = 4800 + 1; i < 24000 && i < samples.size(); ++i)
            crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        // The window is 0.4 s long and a sine crosses zero twice per period. A 440 Hz tone gives
        // about 352 crossings, and 352 / 0.4 / 2 is 440.
        return crossings / 0.4 / 2.0;
    };
    EXPECT_NEAR(crossingsPerSecond(leftSamples), 440, 10);
    EXPECT_NEAR(crossingsPerSecond(rightSamples), 880, 10);
}

// Covers both input codecs and the three output types. The m4v case starts from a QuickTime file,
// so the output type cannot simply follow the input's.
INSTANTIATE_TEST_SUITE_P(
    Containers, StereoContainerTest,
    ::testing::Values(ContainerCase{"in.mov", "pcm_s16le", MovieFileType::quickTimeMovie, "out.mov", "pcm_s16le"},
                      ContainerCase{"in.mp4", "aac", MovieFileType::mpeg4, "out.mp4", "alac"},
                      ContainerCase{"in.mov", "aac", MovieFileType::appleM4V, "out.m4v", "alac"}));

// Where on the movie's timeline each channel of its first audio track first
// sounds (above a fifth of full scale), as ffmpeg decodes it with the track's
// start offset; -1: never.
std::vector<double> interleavedToneOnsets(const QString& movie)
{
    QByteArray raw;
    // The timestamps are kept and the gap before the first one is filled with silence from zero.
    // Without that the raw samples would begin at the first sound data, and the track's start
    // offset would be lost.
    if (!run(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-copyts", "-i", movie, "-map", "0:a:0",
                                        "-af", "aresample=async=1:first_pts=0", "-f", "f32le", "-ar", "48000", "-"},
             &raw))
        return {};
    std::vector<double> onsets(2, -1.0);
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    // A frame is two floats, 8 bytes, so 384000 bytes make 48000 frames, or one second. An
    // incomplete frame at the end is dropped by the division.
    const qsizetype frames = raw.size() / qsizetype(sizeof(float)) / 2;
    // A channel's onset is set once, at its first loud sample, and later ones are passed over:
    // frame 72000 gives 1.5 s.
    for (qsizetype f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            if (onsets[size_t(c)] < 0 && std::fabs(samples[f * 2 + c]) > 0.2f)
                onsets[size_t(c)] = double(f) / 48000.0;
    return onsets;
}

// The clip the section export cuts: the left track starts 0.5 s in and the
// right 2 s in (edit lists), each with a short tone 1 s after its own start.
TEST_F(StereoAudioInterleaverTest, EachTrackKeepsItsOwnStartTime)
{
    // Silence but for a 1000 Hz tone from 1 to 1.2 s of the track's own time. The quotes keep
    // ffmpeg from reading the commas as separators between filters.
    const QString tone = QStringLiteral("aevalsrc='if(between(t,1,1.2),0.8*sin(2*PI*1000*t),0)':s=48000:d=%1");
    struct Case {
        const char* input;
        const char* codec;
        const char* output;
        MovieFileType type;
    };
    for (const Case& c : {Case{"late.mov", "pcm_s16le", "late-out.mov", MovieFileType::quickTimeMovie},
                          Case{"late.mp4", "aac", "late-out.mp4", MovieFileType::mpeg4}}) {
        SCOPED_TRACE(c.input);
        const QString input = file(QString::fromLatin1(c.input));
        // An offset applies to the input that follows it. The first track is 3 s long and runs
        // from 0.5 to 3.5 s; the second is 1.5 s long and runs from 2 to 3.5 s.
        ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
                        {"-hide_banner", "-loglevel", "error", "-y", "-itsoffset", "0.5", "-f", "lavfi", "-i",
                         tone.arg(3), "-itsoffset", "2", "-f", "lavfi", "-i", tone.arg(1.5), "-map", "0:a", "-map",
                         "1:a", "-c:a", c.codec, input}));
        const QString output = file(QString::fromLatin1(c.output));
        const Expected<void> result = StereoAudioInterleaver::interleaveNow(input, output, c.type);
        ASSERT_TRUE(result) << result.error().message.toStdString();
        const std::vector<double> onsets = interleavedToneOnsets(output);
        // A failed decode returns an empty list, so the size is checked before the channels are
        // read.
        ASSERT_EQ(onsets.size(), 2u);
        // Start plus one second of silence: 0.5 + 1 is 1.5 for the left and 2 + 1 is 3.0 for the
        // right. Joining both tracks from their first samples would bring the two tones together.
        EXPECT_NEAR(onsets[0], 1.5, 0.025);
        EXPECT_NEAR(onsets[1], 3.0, 0.025);
        // From the first track's start to the second's end.
        const QJsonObject audio = streamsOf(probe(output)).at(0).toObject();
        EXPECT_NEAR(audio.value("start_time").toString().toDouble(), 0.5, 0.03);
        // Measured from the start at 0.5 s to the end at 3.5 s, without the empty lead-in.
        EXPECT_NEAR(audio.value("duration").toString().toDouble(), 3.0, 0.05);
    }
}

TEST_F(StereoAudioInterleaverTest, OneAudioTrackFailsBeforeAnyFileIsTouched)
{
    const QString input = file("one.mov");
    ASSERT_TRUE(makeClip(input, true, {{440, 0.5}}, "pcm_s16le"));
    const QString output = file("out.mov");
    QFile existing(output);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // Known bytes at the output's name, so that any early truncation or replacement is seen at the
    // end.
    existing.write("keep me");
    existing.close();

    const Expected<void> result = StereoAudioInterleaver::interleaveNow(input, output, MovieFileType::quickTimeMovie);
    ASSERT_FALSE(result);
    // The kind of error is checked apart from its wording, as callers can tell the cases apart by
    // it.
    EXPECT_TRUE(StereoAudioInterleaver::isInterleaveError(result.error(), StereoInterleaveError::missingTracks));
    EXPECT_EQ(result.error().message, "The clip did not contain two audio tracks to pair.");
    QFile check(output);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("keep me"));
}

// A stopped copy (the clip's export stopped by a quit) ends within a block:
// stopped, and the file already by the output's name is left as it was.
TEST_F(StereoAudioInterleaverTest, AStoppedCopyEndsWithoutTouchingTheOutput)
{
    const QString input = file("pair.mov");
    ASSERT_TRUE(makeClip(input, true, {{440, 2.0}, {660, 2.0}}, "pcm_s16le"));
    const QString output = file("stopped.mov");
    QFile existing(output);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    ExportCancel stop;
    // Cancelled before the call, so the result does not depend on how fast the copy runs.
    stop.cancel();

    const Expected<void> result =
        StereoAudioInterleaver::interleaveNow(input, output, MovieFileType::quickTimeMovie, &stop);
    ASSERT_FALSE(result);
    // A stop is reported as an error with its own code, not as a short but successful copy.
    EXPECT_EQ(result.error().code, ECANCELED);
    QFile check(output);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("keep me"));
    // Looks for the output's name inside others, hidden files included, so a half-written file
    // beside the output would be listed too.
    EXPECT_EQ(QDir(QFileInfo(output).absolutePath()).entryList({QStringLiteral("*stopped*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("stopped.mov")});
}

TEST_F(StereoAudioInterleaverTest, ClipWithoutVideoReplacesAnExistingFileWithOnlyTheStereoTrack)
{
    const QString input = file("sound.mov");
    ASSERT_TRUE(makeClip(input, false, {{440, 0.5}, {660, 0.5}}, "pcm_s16le"));
    const QString output = file("stereo.mov");
    QFile existing(output);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();

    const Expected<void> result = StereoAudioInterleaver::interleaveNow(input, output, MovieFileType::quickTimeMovie);
    ASSERT_TRUE(result) << result.error().message.toStdString();
    const QJsonObject probed = probe(output);
    const QJsonArray streams = streamsOf(probed);
    // A clip without video must not gain an empty video track, so the stereo track is the one
    // stream.
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams.at(0).toObject().value("codec_type").toString(), "audio");
    EXPECT_EQ(streams.at(0).toObject().value("channels").toInt(), 2);
    EXPECT_NEAR(probed.value("format").toObject().value("duration").toString().toDouble(), 0.5, 0.03);
    // No hidden working file by this name may stay beside the output after a success.
    EXPECT_FALSE(QFile::exists(file(".tmp_stereo.mov")));
}

TEST_F(StereoAudioInterleaverTest, RefusesBadInputAndItsOwnInputAsOutput)
{
    const QString notAMovie = file("notes.mov");
    QFile garbage(notAMovie);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    EXPECT_FALSE(StereoAudioInterleaver::interleaveNow(notAMovie, file("a.mov"), MovieFileType::quickTimeMovie));
    // An input that cannot be read must not leave an empty or partial output behind.
    EXPECT_FALSE(QFile::exists(file("a.mov")));

    const QString input = file("two.mov");
    ASSERT_TRUE(makeClip(input, false, {{440, 0.3}, {660, 0.3}}, "pcm_s16le"));
    // The whole input is read before the call, so that the comparison below covers each byte of
    // it.
    const QByteArray before = [&] { QFile f(input); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    const Expected<void> same = StereoAudioInterleaver::interleaveNow(input, input, MovieFileType::quickTimeMovie);
    ASSERT_FALSE(same);
    // Input and output are the same path here; writing the output would destroy the tracks still
    // to be read, so this has its own error.
    EXPECT_TRUE(StereoAudioInterleaver::isInterleaveError(same.error(), StereoInterleaveError::sameFile));
    QFile after(input);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);

    // A file standing where the output's folder should be.
    const Expected<void> blocked =
        StereoAudioInterleaver::interleaveNow(input, file("two.mov/out.mov"), MovieFileType::quickTimeMovie);
    // two.mov is a plain file, so nothing can be created below it, and the call has to return an
    // error.
    EXPECT_FALSE(blocked);
}

TEST_F(StereoAudioInterleaverTest, AsynchronousRunReportsOnTheMainThread)
{
    const QString input = file("async.mov");
    ASSERT_TRUE(makeClip(input, false, {{440, 0.3}, {660, 0.3}}, "pcm_s16le"));
    // The outer optional is empty until the callback has run; the Expected inside then tells
    // success from failure.
    std::optional<Expected<void>> outcome;
    StereoAudioInterleaver::interleave(input, file("async-out.mp4"), MovieFileType::mpeg4,
                                       [&](Expected<void> result) { outcome = std::move(result); });
    // The outcome is read only after this wait, since the call gives its result through the
    // callback and not as a return value.
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(*outcome);
    // The clip has no video, so the stereo track is stream 0, and mp4 output means ALAC here as in
    // the synchronous runs.
    EXPECT_EQ(streamsOf(probe(file("async-out.mp4"))).at(0).toObject().value("codec_name").toString(), "alac");
}

}  // namespace

}  // namespace StereoAudioInterleaverTest_cpp
