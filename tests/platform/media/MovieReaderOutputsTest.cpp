/*
 * Checks that one MovieReader can serve several audio outputs from a single movie. The suite
 * builds the movie once with the ffmpeg tool and shares its folder and a success flag through
 * static members, while each test opens its own readers on it. The calls follow a fixed order:
 * open, add outputs, optionally set a time range, start, then copy buffers by output number until
 * an empty result marks the end. Because the sample values encode track and position, the audio
 * itself shows whether a buffer reached the wrong output, was lost or carries a wrong time.
 */
#include "platform/media/MovieReader.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

namespace MovieReaderOutputsTest_cpp {

using namespace corvallet;

namespace {

// Several audio tracks read through one reader: 4 s of three float PCM tracks
// whose samples tell where they came from (track k, sample n holds
// k + n / 1,000,000), the second at 44.1 kHz, beside a picture track.
class MovieReaderOutputs : public ::testing::Test {
protected:
    // The order of the -map options fixes the track indexes: the picture is track 0 and the audio
    // tracks are 1 to 3, with the values 1, 2 and 3 as their bases.
    static void SetUpTestSuite()
    {
        s_folder = new QString(test::makeTempDir(QStringLiteral("outputs")));
        QProcess process;
        process.start(QStringLiteral("ffmpeg"),
                      {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc2=s=160x90:r=25:d=4", "-f", "lavfi", "-i", "aevalsrc=1+n/1000000:s=48000:d=4",
                       "-f", "lavfi", "-i", "aevalsrc=2+n/1000000:s=44100:d=4", "-f", "lavfi", "-i",
                       "aevalsrc=3+n/1000000:s=48000:d=4", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a",
                       "-c:v", "mpeg4", "-c:a", "pcm_f32le", *s_folder + "/three.mov"});
        // A tool that is absent, crashes, fails or takes over 60 s leaves the flag false, and
        // SetUp then reports it for each test.
        s_ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }
    static void TearDownTestSuite()
    {
        QDir(*s_folder).removeRecursively();
        delete s_folder;
    }
    void SetUp() override
    {
        if (!s_ok)
            CORVALLET_MISSING() << "the ffmpeg tool could not make the test file";
    }
    static QString movie() { return *s_folder + "/three.mov"; }

    struct Stream {
        std::int64_t frames = 0;
        // Negative until the first sample arrives, since 0 is a valid position.
        std::int64_t firstSample = -1;
        bool continuous = true;  // every sample follows the one before
        bool ended = false;
    };
    // Takes one buffer from output `output` and checks it continues the stream.
    static void takeOne(MovieReader& reader, int output, int track, Stream& stream)
    {
        // Outputs count from 0 in the order they were added, so output i carries the track whose
        // base value is i + 1.
        auto next = reader.copyNextAudioBuffer(output);
        ASSERT_TRUE(next);
        if (!*next) {
            stream.ended = true;
            return;
        }
        const AudioBuffer& buffer = **next;
        for (std::int64_t f = 0; f < buffer.frameCount(); ++f) {
            // Taking off the base and scaling gives the sample number back: 2.001 on track 2
            // becomes 1000. Floats between 2 and 4 lie about 0.00000024 apart, so the error stays
            // well under half a step and rounding finds the exact number.
            const std::int64_t n = std::llround((double(buffer.sample(0, f)) - track) * 1e6);
            // The frames counter has not yet taken in this sample, so it equals the distance from
            // the first one.
            if (stream.firstSample < 0)
                stream.firstSample = n;
            else if (n != stream.firstSample + stream.frames)
                stream.continuous = false;
            ++stream.frames;
        }
    }

    static inline QString* s_folder = nullptr;
    static inline bool s_ok = false;
};

TEST_F(MovieReaderOutputs, EveryTrackComesWholeWhateverOrderTheyAreTaken)
{
    // Taken in step, and one after the other (the first output's buffers wait
    // while the others are read to their end).
    for (const bool inStep : {true, false}) {
        auto opened = MovieReader::open(movie());
        ASSERT_TRUE(opened);
        MovieReader& reader = **opened;
        const QList<MovieTrack> tracks = reader.audioTracks();
        ASSERT_EQ(tracks.size(), 3);
        for (const MovieTrack& track : tracks)
            ASSERT_TRUE(reader.addAudioOutput(track.index));
        EXPECT_EQ(reader.audioOutputCount(), 3);
        ASSERT_TRUE(reader.startReading());
        Stream streams[3];
        if (inStep) {
            // One buffer per output in each round; an output that has ended is passed over while
            // longer ones go on.
            while (!(streams[0].ended && streams[1].ended && streams[2].ended))
                for (int i = 0; i < 3; ++i)
                    if (!streams[i].ended)
                        takeOne(reader, i, i + 1, streams[i]);
        } else {
            // The last output is drained first, so the reader meets data for outputs 0 and 1 that
            // nobody has asked for yet and must keep it.
            for (int i : {2, 1, 0})
                while (!streams[i].ended)
                    takeOne(reader, i, i + 1, streams[i]);
        }
        EXPECT_EQ(reader.status(), MovieReader::Status::completed);
        // Four seconds at each track's own rate, so the middle one has 4 * 44100 = 176400 frames.
        const std::int64_t expected[3] = {192000, 176400, 192000};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(streams[i].firstSample, 0) << i << inStep;
            EXPECT_TRUE(streams[i].continuous) << i << inStep;
            EXPECT_EQ(streams[i].frames, expected[i]) << i << inStep;
        }
    }
}

TEST_F(MovieReaderOutputs, ATimeRangeStartsEveryOutputAtItsTime)
{
    auto opened = MovieReader::open(movie());
    ASSERT_TRUE(opened);
    MovieReader& reader = **opened;
    MovieReader::AudioOutputSettings settings;
    // Small buffers keep the first one close to the start of the range, which makes the bounds
    // below tight.
    settings.maxFramesPerBuffer = 256;
    for (const MovieTrack& track : reader.audioTracks())
        ASSERT_TRUE(reader.addAudioOutput(track.index, settings));
    // Times are value over timescale: start at 5/2 = 2.5 s and read for 1 s.
    ASSERT_TRUE(reader.setTimeRange(MediaTime{5, 2}, MediaTime{1, 1}));
    ASSERT_TRUE(reader.startReading());
    const double rates[3] = {48000, 44100, 48000};
    for (int i = 0; i < 3; ++i) {
        auto first = reader.copyNextAudioBuffer(i);
        ASSERT_TRUE(first && *first) << i;
        // The first buffer holds 2.5 s, and its stamp says where it lies.
        const std::int64_t n = std::llround((double((*first)->sample(0, 0)) - (i + 1)) * 1e6);
        // The same instant is a different sample in each track: 120000 at 48 kHz and 110250 at
        // 44.1 kHz.
        const std::int64_t startSample = std::llround(2.5 * rates[i]);
        EXPECT_LE(n, startSample) << i;
        // The end is exclusive: a buffer whose last frame comes just before the start sample fails
        // here.
        EXPECT_GT(n + (*first)->frameCount(), startSample) << i;
        EXPECT_EQ((*first)->presentationTime().convertedTo(std::int32_t(rates[i])).value, n) << i;
    }
    reader.cancelReading();
    EXPECT_EQ(reader.status(), MovieReader::Status::cancelled);
}

TEST_F(MovieReaderOutputs, RefusesATrackTwiceAndMixingWithPassThrough)
{
    auto opened = MovieReader::open(movie());
    ASSERT_TRUE(opened);
    MovieReader& reader = **opened;
    ASSERT_TRUE(reader.addAudioOutput(1));
    EXPECT_EQ(reader.addAudioOutput(1).error().code, MovieReader::badState);
    EXPECT_EQ(reader.addPassthroughOutput(0).error().code, MovieReader::badState);
    ASSERT_TRUE(reader.startReading());
    // The argument is an output number and not a track index. Track 1 was added as output 0, so
    // output 1 does not exist.
    EXPECT_EQ(reader.copyNextAudioBuffer(1).error().code, MovieReader::badState);

    // The opposite order needs a fresh reader, because the first one already has an audio output
    // and has started.
    auto other = MovieReader::open(movie());
    ASSERT_TRUE(other);
    ASSERT_TRUE((*other)->addPassthroughOutput(0));
    EXPECT_EQ((*other)->addAudioOutput(1).error().code, MovieReader::badState);
}

}  // namespace

}  // namespace MovieReaderOutputsTest_cpp
