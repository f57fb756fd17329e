/*
 * Checks the pictures a MovieReader video output hands out against what the ffmpeg and ffprobe
 * tools say of the same file. The suite set-up encodes one clip and lists its picture times, and
 * the tests share both through static members. The range test works out from that list which
 * pictures a time range must give, reads the range to its end, and compares count, times and the
 * first picture's luma. Another test covers the calls a reader must refuse. Order matters here: an
 * output is added first, then the range is set, then reading starts.
 */
#include "platform/media/MovieReader.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace MovieReaderVideoOutputTest_cpp {

using namespace corvallet;

namespace {

// Decoded pictures of a real 29.97 fps H.264 file with B-frames and a key
// frame only every 60 pictures, so a range start lies far from the key frame
// decoding begins at, and pictures leave the decoder out of decode order.
class MovieReaderVideoOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QString(test::makeTempDir(QStringLiteral("video")));
        s_ok = run(QStringLiteral("ffmpeg"),
                   {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=s=320x180:r=30000/1001:d=8", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=8", "-c:v",
                    "libx264", "-g", "60", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                    *s_folder + "/take.mp4"})
                   .has_value();
        if (s_ok) {
            s_times = new QList<double>;
            const auto listed = run(QStringLiteral("ffprobe"),
                                    {"-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time", "-of",
                                     "default=noprint_wrappers=1:nokey=1", *s_folder + "/take.mp4"});
            // One time stands on each line. If ffprobe fails the list stays empty, which the range
            // test catches with its count check.
            for (const QString& t : QString::fromUtf8(listed.value_or(QByteArray())).split(u'\n', Qt::SkipEmptyParts))
                s_times->append(t.toDouble());
        }
    }
    static void TearDownTestSuite()
    {
        QDir(*s_folder).removeRecursively();
        delete s_folder;
        delete s_times;
    }
    void SetUp() override
    {
        if (!s_ok)
            CORVALLET_MISSING() << "the ffmpeg tool could not make the test file";
    }

    // Gives the program's standard output, or nothing unless it ended normally with exit code 0
    // within 60 seconds. A program that cannot be started lands there too, since waitForFinished()
    // then returns false.
    static std::optional<QByteArray> run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }

    // The luma plane of the source picture at `seconds` (the first at or
    // after it), as the ffmpeg tool decodes it.
    static QByteArray sourceLuma(double seconds)
    {
        // A raw yuv420p picture of 320x180 is 86400 bytes with the luma plane first, so the
        // leading 57600 are kept. A failed run gives an empty array.
        return run(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-ss",
                                              QString::number(std::max(0.0, seconds), 'f', 6), "-i",
                                              *s_folder + "/take.mp4", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                              "yuv420p", "-"})
            .value_or(QByteArray())
            .left(320 * 180);
    }

    // Mean absolute luma difference per pixel, on the 0 to 255 scale. A size mismatch, an empty
    // `luma` included, counts as the largest difference, so a failed ffmpeg run cannot pass for a
    // match. Frame rows are stepped by bytesPerLine(), which may exceed the width, while `luma` is
    // packed.
    static double meanDifference(const VideoFrame& frame, const QByteArray& luma)
    {
        if (luma.size() != qsizetype(frame.width()) * frame.height())
            return 255;
        double sum = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                sum += std::abs(int(frame.constData(0)[y * frame.bytesPerLine(0) + x])
                                - int(quint8(luma[y * frame.width() + x])));
        return sum / double(luma.size());
    }

    static inline QString* s_folder = nullptr;
    static inline QList<double>* s_times = nullptr;
    static inline bool s_ok = false;
};

struct VideoRangeCase {
    const char* label;
    double start;     // seconds; negative: no range
    double duration;  // seconds; 0: to the end
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MovieReaderVideoRange : public MovieReaderVideoOutput, public ::testing::WithParamInterface<VideoRangeCase> {};

TEST_P(MovieReaderVideoRange, PicturesRunFromThePictureShownAtTheStartToTheEnd)
{
    const VideoRangeCase& c = GetParam();
    ASSERT_GT(s_times->size(), 200);
    // What ffprobe lists: the picture shown at the start, then those beginning before the end.
    const double end = c.duration > 0 ? c.start + c.duration : 1e9;
    QList<double> expected;
    for (double t : *s_times) {
        // Each picture at or before the start replaces the one before it, so the last of them
        // remains: for a start of 1.5 s, 1.468133 (picture 44) stays and 1.501500 is appended
        // after it.
        if (c.start >= 0 && t <= c.start + 1e-6) {
            expected = {t};
            continue;
        }
        // The end is exclusive: a picture beginning right at it is left out.
        if (t < end - 1e-6)
            expected.append(t);
    }

    auto reader = MovieReader::open(*s_folder + "/take.mp4");
    ASSERT_TRUE(reader);
    ASSERT_TRUE((*reader)->addVideoOutput(0));
    if (c.start >= 0) {
        ASSERT_TRUE((*reader)->setTimeRange(MediaTime::fromSeconds(c.start, 1'000'000),
                                            MediaTime::fromSeconds(c.duration, 1'000'000)));
    }
    ASSERT_TRUE((*reader)->startReading());
    QList<double> times;
    std::optional<VideoFrame> first;
    for (;;) {
        auto next = (*reader)->copyNextVideoFrame();
        ASSERT_TRUE(next) << c.label << ": " << next.error().message.toStdString();
        if (!*next)
            break;
        ASSERT_TRUE((*next)->presentationTime().isValid());
        times.append((*next)->presentationTime().seconds());
        if (!first)
            first = **next;
    }
    EXPECT_EQ((*reader)->status(), MovieReader::Status::completed) << c.label;
    ASSERT_EQ(times.size(), expected.size()) << c.label;
    // ffprobe prints microseconds, so the times can differ by rounding, but never by a whole
    // picture of about 0.033 s.
    for (qsizetype i = 0; i < times.size(); ++i)
        ASSERT_NEAR(times[i], expected[i], 1e-5) << c.label << " picture " << i;

    // The first picture is the one its time names, not the key frame before it.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixelFormat(), VideoFrame::PixelFormat::yuv420p);
    EXPECT_EQ(first->width(), 320);
    EXPECT_EQ(first->height(), 180);
    // ffmpeg gives the first picture at or after the time asked for. Asking a quarter of a picture
    // early (1.459791 for 1.468133) keeps rounding from skipping to the next one and still lies
    // after the previous picture at 1.434767.
    EXPECT_LT(meanDifference(*first, sourceLuma(expected.first() - 0.25 / 29.97)), 0.5) << c.label;
}

// With pictures 1001/30000 s apart from 0, the first case expects pictures 44 to 74, the second 60
// to 74 and the third 0 to 5. The labels hold spaces, which GoogleTest does not allow in parameter
// names, so the tests are named by index.
INSTANTIATE_TEST_SUITE_P(Ranges, MovieReaderVideoRange,
                         ::testing::Values(VideoRangeCase{"the start between two pictures", 1.5, 1.0},
                                           VideoRangeCase{"the start on a picture", 2.002, 0.5},
                                           VideoRangeCase{"from zero", 0, 0.2},
                                           VideoRangeCase{"the end past the file", 7.5, 5},
                                           VideoRangeCase{"no range", -1, 0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(MovieReaderVideoOutput, IsTheReadersOnlyOutputAndTakesVideoOnly)
{
    auto reader = MovieReader::open(*s_folder + "/take.mp4");
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader)->addVideoOutput(1).error().code, MovieReader::notVideo);
    EXPECT_EQ((*reader)->addVideoOutput(5).error().code, MovieReader::noSuchTrack);
    EXPECT_EQ((*reader)->copyNextVideoFrame().error().code, MovieReader::badState);
    // Succeeds after the two refusals above, so a refused output does not take the reader's only
    // place.
    ASSERT_TRUE((*reader)->addVideoOutput(0));
    EXPECT_EQ((*reader)->addAudioOutput(1).error().code, MovieReader::badState);
    EXPECT_EQ((*reader)->addPassthroughOutput(1).error().code, MovieReader::badState);
}

}  // namespace

}  // namespace MovieReaderVideoOutputTest_cpp
