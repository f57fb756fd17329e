/*
 * Checks which samples a MovieReader delivers when it is limited to a time range. A ten-second
 * ramp is made once for the suite, and the read helper opens it with a new reader, sets the range,
 * drains the output and sums up what came back. Buffers are not cut at the edges of the range, so
 * the tests put bounds on the first and last positions where a range begins or ends inside the
 * file.
 */
#include "platform/media/MovieReader.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace MovieReaderTimeRangeTest_cpp {

using namespace corvallet;

namespace {

// Reading a time range of a real file: 10 s of 48 kHz float PCM whose sample
// n holds n / 480000, so every sample tells where it came from.
class MovieReaderTimeRange : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QString(test::makeTempDir(QStringLiteral("range")));
        QProcess process;
        // The expression t/10 at 48 kHz gives sample n the value n / 480000, which stays below 1
        // for the whole file.
        process.start(QStringLiteral("ffmpeg"),
                      {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "aevalsrc=t/10:s=48000:d=10",
                       "-c:a", "pcm_f32le", *s_folder + "/ramp.mov"});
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

    // Frames read, with the first and last frame's position in samples.
    struct Read {
        std::int64_t frames = 0;
        std::int64_t firstSample = -1;
        std::int64_t lastSample = -1;
        // Keeps this value when the file cannot be opened, so a check for completed fails as well.
        MovieReader::Status status = MovieReader::Status::unknown;
    };
    // Returns a value, so it cannot use the ASSERT macros, which need a void function; it records
    // failures with EXPECT and leaves early by hand.
    static Read read(MediaTime start, MediaTime duration)
    {
        Read out;
        auto reader = MovieReader::open(*s_folder + "/ramp.mov");
        EXPECT_TRUE(reader);
        if (!reader)
            return out;
        EXPECT_TRUE((*reader)->addAudioOutput(0));
        EXPECT_TRUE((*reader)->setTimeRange(start, duration));
        EXPECT_TRUE((*reader)->startReading());
        for (;;) {
            auto next = (*reader)->copyNextAudioBuffer();
            EXPECT_TRUE(next);
            if (!next || !*next)
                break;
            const AudioBuffer& buffer = **next;
            // Turns a value back into its position: 0.2 times 480000 is sample 96000. Rounding
            // removes the small float error.
            const auto at = [&](std::int64_t f) { return std::llround(double(buffer.sample(0, f)) * 480000.0); };
            // The stamp and the content agree: what it says is where it lies.
            EXPECT_EQ(buffer.presentationTime().convertedTo(48000).value, at(0));
            if (out.firstSample < 0)
                out.firstSample = at(0);
            // Overwritten by each buffer, so after the loop it holds the last frame of the final
            // one.
            out.lastSample = at(buffer.frameCount() - 1);
            out.frames += buffer.frameCount();
        }
        out.status = (*reader)->status();
        return out;
    }

    static inline QString* s_folder = nullptr;
    static inline bool s_ok = false;
};

TEST_F(MovieReaderTimeRange, ReadsFromTheStartToTheEndOfTheRange)
{
    // From 2 s to 3 s, which is samples 96000 up to but not including 144000.
    const Read middle = read(MediaTime{96000, 48000}, MediaTime{48000, 48000});
    EXPECT_EQ(middle.status, MovieReader::Status::completed);
    // The edge buffers come whole: the first holds the start, the last the end.
    EXPECT_LE(middle.firstSample, 96000);
    // An edge buffer may reach up to a quarter of a second, 12000 samples, outside the range.
    EXPECT_GT(middle.firstSample, 96000 - 48000 / 4);
    EXPECT_GE(middle.lastSample, 144000 - 1);
    EXPECT_LT(middle.lastSample, 144000 + 48000 / 4);
    // Less than a quarter of the file, which shows that the reader did not simply deliver all of
    // it.
    EXPECT_LT(middle.frames, 480000 / 4);

    // An invalid duration means no end: reading goes on to the file's last sample, 479999.
    const Read toTheEnd = read(MediaTime{9, 1}, MediaTime::invalid());
    EXPECT_EQ(toTheEnd.status, MovieReader::Status::completed);
    EXPECT_EQ(toTheEnd.lastSample, 480000 - 1);

    // A start beyond the ten seconds is no error; the reading completes without any frames.
    const Read pastTheEnd = read(MediaTime{30, 1}, MediaTime{1, 1});
    EXPECT_EQ(pastTheEnd.status, MovieReader::Status::completed);
    EXPECT_EQ(pastTheEnd.frames, 0);

    // A tenth of a second is 4800 samples, so the last one needed is 4799.
    const Read fromZero = read(MediaTime{0, 1}, MediaTime{1, 10});
    EXPECT_EQ(fromZero.firstSample, 0);
    EXPECT_GE(fromZero.lastSample, 4800 - 1);
}

TEST_F(MovieReaderTimeRange, IsSetBeforeReadingOnly)
{
    auto reader = MovieReader::open(*s_folder + "/ramp.mov");
    ASSERT_TRUE(reader);
    // A range needs a valid start, although its duration may be invalid. The refusal leaves the
    // reader usable for the steps below.
    EXPECT_FALSE((*reader)->setTimeRange(MediaTime::invalid(), MediaTime{1, 1}));
    ASSERT_TRUE((*reader)->addAudioOutput(0));
    ASSERT_TRUE((*reader)->startReading());
    // The range itself is valid here, so the error comes from the reader having already started.
    EXPECT_EQ((*reader)->setTimeRange(MediaTime{1, 1}, MediaTime{1, 1}).error().code, MovieReader::badState);
}

}  // namespace

}  // namespace MovieReaderTimeRangeTest_cpp
