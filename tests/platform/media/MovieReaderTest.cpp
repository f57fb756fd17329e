/*
 * Tests a MovieReader on a one-second movie made anew for each test, with a picture track, an AAC
 * track and a stereo float track. SetUp writes the stereo track as a WAV file from samples kept in
 * memory, and ffmpeg then joins it with two generated sources. The tests list the tracks, compare
 * stored packets between a reader and a reopened one, decode to float, and try calls made in the
 * wrong state. Since the float track is stored without loss, decoded audio can be compared with
 * the kept samples for equality.
 */
#include "platform/media/MovieReader.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <tuple>
#include <vector>

namespace MovieReaderTest_cpp {

using namespace corvallet;

namespace {

// A 32-bit float WAV file, so the PCM that comes back can be compared exactly.
void writeFloatWav(const QString& path, const std::vector<float>& interleaved, int channels, int rate)
{
    // The whole file is built in memory first, because the header states sizes that depend on the
    // sample count.
    QByteArray data;
    // WAV numbers are little-endian whatever the host, so the bytes are split off by hand, lowest
    // first: 48000 (0xBB80) goes out as 80 BB 00 00.
    auto put32 = [&data](quint32 v) { for (int i = 0; i < 4; ++i) data.append(char((v >> (8 * i)) & 0xff)); };
    auto put16 = [&data](quint16 v) { data.append(char(v & 0xff)); data.append(char(v >> 8)); };
    const quint32 bytes = quint32(interleaved.size() * 4);
    data.append("RIFF");
    // The RIFF size leaves out its own 8-byte header but counts the rest: 4 bytes of WAVE, 24 of
    // the format chunk and 8 of the data chunk header make 36. With 384000 sample bytes it is
    // 384036.
    put32(36 + bytes);
    data.append("WAVEfmt ");
    put32(16);
    // Format tag 3 marks IEEE float samples; with the integer tag the same bits would be read as
    // whole numbers.
    put16(3);
    put16(quint16(channels));
    put32(quint32(rate));
    // Bytes per second and then bytes per frame: stereo at 48 kHz gives 384000 and 8.
    put32(quint32(rate * channels * 4));
    put16(quint16(channels * 4));
    put16(32);
    data.append("data");
    put32(bytes);
    data.append(reinterpret_cast<const char*>(interleaved.data()), qsizetype(bytes));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Blocks until the tool ends or 60 s have passed, and is true only for a normal exit with code 0.
// The -y flag lets it overwrite without a prompt, which nobody could answer here.
bool runFfmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class MovieReaderTest : public ::testing::Test {
protected:
    // Runs before each test, so no test sees files that another has changed or added.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg is not installed";
        m_dir = test::makeTempDir(QStringLiteral("reader"));
        // Channel 0 a ramp, channel 1 its negative: any swap or offset shows.
        for (int i = 0; i < kFrames; ++i) {
            // Climbs from -0.5 to 0.499 and repeats after 1000 frames: frame 250 holds -0.25 on
            // channel 0 and 0.25 on channel 1.
            const float v = float(i % 1000) / 1000.0f - 0.5f;
            m_samples.push_back(v);
            m_samples.push_back(-v);
        }
        writeFloatWav(m_dir + "/ltc.wav", m_samples, 2, 48000);
        m_movie = m_dir + "/take.mov";
        // A video track, a programme track, then the stereo "LTC" track.
        ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x36:r=25:d=1", "-f", "lavfi", "-i",
                               "sine=f=440:d=1:r=48000", "-i", m_dir + "/ltc.wav", "-map", "0:v", "-map", "1:a",
                               "-map", "2:a", "-c:v", "mpeg4", "-c:a:0", "aac", "-c:a:1", "pcm_f32le",
                               "-metadata:s:a:0", "handler_name=Programme", "-metadata:s:a:1", "handler_name=LTC",
                               "-metadata:s:a:0", "language=eng", m_movie}));
    }

    static constexpr int kFrames = 48000;
    QString m_dir;
    QString m_movie;
    std::vector<float> m_samples;
};

TEST_F(MovieReaderTest, ListsTracksWithTheirHandlerNames)
{
    auto reader = MovieReader::open(m_movie);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    const QList<MovieTrack> tracks = (*reader)->tracks();
    // Tracks come in the order of the -map options, so the indexes 0, 1 and 2 used across these
    // tests mean picture, programme and LTC.
    ASSERT_EQ(tracks.size(), 3);
    EXPECT_EQ(tracks[0].kind, MovieTrack::Kind::video);
    EXPECT_EQ((*reader)->audioTracks().size(), 2);
    auto ltc = (*reader)->trackWithHandlerName(QStringLiteral("LTC"));
    ASSERT_TRUE(ltc);
    EXPECT_EQ(ltc->index, 2);
    EXPECT_EQ(ltc->channelCount, 2);
    EXPECT_EQ(ltc->sampleRate, 48000);
    EXPECT_EQ(tracks[1].language, QStringLiteral("eng"));
    EXPECT_EQ(tracks[1].handlerName, QStringLiteral("Programme"));
    // The kind narrows the search: the name exists, but on an audio track, so a search among video
    // tracks finds nothing.
    EXPECT_FALSE((*reader)->trackWithHandlerName(QStringLiteral("LTC"), MovieTrack::Kind::video));
    // The tolerance leaves room for AAC, which stores whole frames of 1024 samples and need not
    // end at exactly one second.
    EXPECT_NEAR((*reader)->duration().seconds(), 1.0, 0.1);
}

// A reader opened again from one that read the file's stream information
// sees the same tracks and reads the same stored samples, track by track.
TEST_F(MovieReaderTest, ReopenedReaderReadsAsTheFirst)
{
    auto first = MovieReader::open(m_movie);
    ASSERT_TRUE(first) << first.error().message.toStdString();
    auto again = (*first)->reopen();
    ASSERT_TRUE(again) << again.error().message.toStdString();
    EXPECT_EQ((*again)->tracks(), (*first)->tracks());
    EXPECT_EQ((*again)->duration(), (*first)->duration());
    // Adds the output, starts the reader and drains it, so it must be given a reader that has not
    // been started.
    const auto samplesOf = [](MovieReader& reader, int track) {
        std::vector<std::tuple<std::int64_t, std::int64_t, QByteArray>> samples;
        EXPECT_TRUE(reader.addPassthroughOutput(track));
        EXPECT_TRUE(reader.startReading());
        for (;;) {
            auto sample = reader.copyNextSample();
            if (!sample || !*sample)
                break;
            const AVPacket* packet = (*sample)->avPacket();
            // Both times go to one 48 kHz scale so that they compare as plain integers; a picture
            // 1/25 s into the track becomes 1920. The QByteArray copies the packet's bytes, so the
            // list stays valid after the sample is gone.
            samples.emplace_back((*sample)->presentationTime().convertedTo(48000).value,
                                 (*sample)->decodeTime().convertedTo(48000).value,
                                 QByteArray(reinterpret_cast<const char*>(packet->data), packet->size));
        }
        return samples;
    };
    for (int track = 0; track < 3; ++track) {
        SCOPED_TRACE(track);
        EXPECT_EQ((*again)->formatDescription(track).parameterDigest(),
                  (*first)->formatDescription(track).parameterDigest());
        // Samples are compared between a new pair for each track, as samplesOf uses up the readers
        // it is given. The reader named first stays unread and serves as the source to reopen
        // from.
        auto one = MovieReader::open(m_movie);
        auto other = (*first)->reopen();
        ASSERT_TRUE(one && other);
        const auto expected = samplesOf(**one, track);
        // Two empty lists would compare equal, so the reference must hold something for the next
        // check to mean anything.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(samplesOf(**other, track), expected);
    }
}

// Every sample comes back exactly, in either layout and in any buffer size,
// with presentation times that follow one another without a gap.
TEST_F(MovieReaderTest, DeliversTheTrackAsFloatPCMWithContiguousTimes)
{
    struct Case {
        AudioBuffer::Layout layout;
        int maxFrames;
    };
    // Zero leaves the buffer size to the reader, so the size check below applies to the 480 case
    // alone.
    for (const Case& c : {Case{AudioBuffer::Layout::interleaved, 0}, Case{AudioBuffer::Layout::planar, 0},
                          Case{AudioBuffer::Layout::interleaved, 480}}) {
        SCOPED_TRACE(c.maxFrames);
        auto reader = MovieReader::open(m_movie);
        ASSERT_TRUE(reader);
        MovieReader::AudioOutputSettings settings;
        settings.layout = c.layout;
        settings.maxFramesPerBuffer = c.maxFrames;
        ASSERT_TRUE((*reader)->addAudioOutput(2, settings));
        ASSERT_TRUE((*reader)->startReading());
        std::vector<float> left;
        std::vector<float> right;
        std::optional<MediaTime> expected;
        while (true) {
            auto next = (*reader)->copyNextAudioBuffer();
            ASSERT_TRUE(next) << next.error().message.toStdString();
            // A result with no buffer in it is the normal end of the track; an error has already
            // failed the assertion above.
            if (!next->has_value())
                break;
            const AudioBuffer& buffer = **next;
            EXPECT_EQ(buffer.layout(), c.layout);
            EXPECT_EQ(buffer.channelCount(), 2);
            EXPECT_EQ(buffer.sampleRate(), 48000);
            if (c.maxFrames > 0) {
                EXPECT_LE(buffer.frameCount(), c.maxFrames);
            }
            ASSERT_TRUE(buffer.presentationTime().isValid());
            // Empty for the first buffer, whose start time is not checked here.
            if (expected) {
                EXPECT_EQ(buffer.presentationTime(), *expected);
            }
            // The next buffer must begin where this one ends: 480 frames at 48 kHz move the time
            // on by 10 ms.
            expected = buffer.presentationTime().advancedBySamples(buffer.frameCount(), 48000);
            // Going through channel() keeps this code the same for both layouts, whether a
            // channel's samples lie side by side or alternate with the other's.
            const auto l = buffer.channel(0);
            const auto r = buffer.channel(1);
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
        }
        EXPECT_EQ((*reader)->status(), MovieReader::Status::completed);
        // Stops the test on a wrong length, since the loop below indexes by the expected frame
        // count.
        ASSERT_EQ(left.size(), std::size_t(kFrames));
        // A step of 997 against a ramp of 1000 lands 3 values earlier each time (0, 997, 994,
        // ...), so the 49 checked frames all sit at different points of the ramp. Frame i lies at
        // 2 * i in the interleaved source, with its right sample next to it.
        for (int i = 0; i < kFrames; i += 997) {
            EXPECT_EQ(left[std::size_t(i)], m_samples[std::size_t(2 * i)]);
            EXPECT_EQ(right[std::size_t(i)], m_samples[std::size_t(2 * i + 1)]);
        }
    }
}

TEST_F(MovieReaderTest, CompressedAudioDecodesToFloat)
{
    auto reader = MovieReader::open(m_movie);
    ASSERT_TRUE(reader);
    ASSERT_TRUE((*reader)->addAudioOutput(1));
    ASSERT_TRUE((*reader)->startReading());
    std::int64_t frames = 0;
    float peak = 0;
    while (true) {
        auto next = (*reader)->copyNextAudioBuffer();
        ASSERT_TRUE(next);
        if (!next->has_value())
            break;
        frames += (*next)->frameCount();
        for (float v : (*next)->samples())
            peak = std::max(peak, std::fabs(v));
    }
    // AAC works in frames of 1024 samples and adds padding, so the count may differ from one
    // second by up to two such frames.
    EXPECT_NEAR(double(frames), 48000.0, 2048.0);
    // Lossy coding rules out an exact comparison; this shows that the decoded audio is more than
    // silence.
    EXPECT_GT(peak, 0.05f);
}

TEST_F(MovieReaderTest, MisuseAndBadFilesAreErrors)
{
    auto missing = MovieReader::open(m_dir + "/nothing.mov");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, MovieReader::openFailed);

    QFile text(m_dir + "/notes.mov");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a movie\n");
    // Closing flushes the text to disk, so the reader finds the content and not an empty file.
    text.close();
    EXPECT_FALSE(MovieReader::open(text.fileName()));

    auto reader = MovieReader::open(m_movie);
    ASSERT_TRUE(reader);
    // Track 0 exists but is the picture, while 7 lies beyond the three tracks, and the two cases
    // have different codes.
    EXPECT_EQ((*reader)->addAudioOutput(0).error().code, MovieReader::notAudio);
    EXPECT_EQ((*reader)->addAudioOutput(7).error().code, MovieReader::noSuchTrack);
    EXPECT_EQ((*reader)->copyNextAudioBuffer().error().code, MovieReader::badState);
    // Both additions above were refused, so the reader still has no output and cannot start. The
    // refusals do no lasting harm: the same reader takes a valid output and starts just below.
    EXPECT_EQ((*reader)->startReading().error().code, MovieReader::badState);
    ASSERT_TRUE((*reader)->addAudioOutput(2));
    ASSERT_TRUE((*reader)->startReading());
    (*reader)->cancelReading();
    EXPECT_EQ((*reader)->status(), MovieReader::Status::cancelled);
    // After a cancel, asking for a buffer succeeds with nothing in it, as at the end of a track.
    // Before the start the same call was an error.
    auto after = (*reader)->copyNextAudioBuffer();
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->has_value());
}

}  // namespace

}  // namespace MovieReaderTest_cpp
