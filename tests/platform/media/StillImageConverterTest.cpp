#include "platform/media/StillImageEncoder.h"
#include "platform/media/VideoFrame.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace StillImageConverterTest_cpp {

using namespace corvallet;

namespace {

// A BGRA picture with detail in every channel (edges, gradients, colour
// blocks), different for each `seed`.
VideoFrame patternFrame(int width, int height, int seed)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = frame.mutableData(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < width; ++x) {
            const int block = ((x / 37) ^ (y / 23) ^ seed) & 7;
            row[x * 4 + 0] = std::uint8_t(x * 255 / width + block * 30);
            row[x * 4 + 1] = std::uint8_t((y * 255 / height) ^ (block * 17));
            row[x * 4 + 2] = std::uint8_t((x + y + seed * 11) * 3);
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

struct StreamCase {
    const char* name;
    int width;
    int height;
    int maxHeight;
    StillImageEncoder::Downscale downscale;
};

class StillImageConverterTest : public ::testing::TestWithParam<StreamCase> {};

// A stream converted picture by picture, the newest image held (as the view
// holds it) while the next is made: every image is the one toImage makes of
// its frame, none changes once made while it is held, and the stream makes
// one scaler and no more memory than the images held at once need.
TEST_P(StillImageConverterTest, StreamMatchesOnePictureConversionsAndReusesWhatItMade)
{
    const StreamCase c = GetParam();
    StillImageConverter converter;
    QImage shown;
    QImage shownCopy;
    for (int index = 0; index < 8; ++index) {
        const VideoFrame frame = patternFrame(c.width, c.height, index);
        QImage image = converter.convert(frame, c.maxHeight, c.downscale);
        ASSERT_FALSE(image.isNull()) << index;
        EXPECT_TRUE(samePixels(image, StillImageEncoder::toImage(frame, c.maxHeight, c.downscale))) << index;
        if (!shown.isNull())
            EXPECT_TRUE(samePixels(shown, shownCopy)) << "the held image changed at picture " << index;
        shown = image;
        shownCopy = image.copy();
    }
    EXPECT_EQ(converter.scalersMade(), 1);
    // The held image and the one being made.
    EXPECT_LE(converter.buffersMade(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StillImageConverterTest,
    ::testing::Values(StreamCase{"HalfHeight", 1920, 1080, 540, StillImageEncoder::Downscale::averaged},
                      StreamCase{"WindowHeight", 1920, 1080, 611, StillImageEncoder::Downscale::averaged},
                      StreamCase{"Portrait", 720, 1280, 640, StillImageEncoder::Downscale::averaged},
                      StreamCase{"Unscaled", 640, 360, 0, StillImageEncoder::Downscale::sharp}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A changed target or source makes the scaler again; the memory of
// another size is made again too, the images already made keep theirs.
TEST(StillImageConverterChangesTest, NewSizesMakeANewScalerAndKeepEarlierImages)
{
    StillImageConverter converter;
    const VideoFrame hd = patternFrame(1920, 1080, 1);
    const QImage first = converter.convert(hd, 540, StillImageEncoder::Downscale::averaged);
    const QImage firstCopy = first.copy();
    const QImage smaller = converter.convert(hd, 300, StillImageEncoder::Downscale::averaged);
    EXPECT_EQ(smaller.size(), QSize(533, 300));
    const QImage portrait = converter.convert(patternFrame(360, 640, 2), 320, StillImageEncoder::Downscale::averaged);
    EXPECT_EQ(portrait.size(), QSize(180, 320));
    EXPECT_EQ(converter.scalersMade(), 3);
    EXPECT_TRUE(samePixels(first, firstCopy));
    EXPECT_TRUE(samePixels(portrait, StillImageEncoder::toImage(patternFrame(360, 640, 2), 320,
                                                                StillImageEncoder::Downscale::averaged)));
    // Once let go of, the memory is made again for the next picture; the
    // images out keep theirs.
    const int made = converter.buffersMade();
    converter.releaseIdle();
    const QImage after = converter.convert(patternFrame(360, 640, 3), 320, StillImageEncoder::Downscale::averaged);
    EXPECT_EQ(converter.buffersMade(), made + 1);
    EXPECT_FALSE(samePixels(after, portrait));
    EXPECT_TRUE(samePixels(first, firstCopy));
    EXPECT_TRUE(converter.convert(VideoFrame(), 540, StillImageEncoder::Downscale::averaged).isNull());
}

// An RGB picture (a screen, an NDI source, the test pattern) keeps its
// colours: only YUV is read through a matrix and a range. Before, the YUV
// reading applied to RGB too: a green of 254 came out as 215, and red
// gained some green.
TEST(StillImageConverterChangesTest, AnRGBPictureKeepsItsColours)
{
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 254, 0), qRgb(0, 0, 255), qRgb(255, 255, 255), qRgb(0, 0, 0),
                            qRgb(128, 64, 200)};
    for (const QRgb colour : colours) {
        VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 320, 180);
        for (int y = 0; y < 180; ++y) {
            std::uint8_t* row = frame.mutableData(0) + y * frame.bytesPerLine(0);
            for (int x = 0; x < 320; ++x) {
                row[x * 4 + 0] = std::uint8_t(qBlue(colour));
                row[x * 4 + 1] = std::uint8_t(qGreen(colour));
                row[x * 4 + 2] = std::uint8_t(qRed(colour));
                row[x * 4 + 3] = 255;
            }
        }
        for (const auto& [maxHeight, downscale] :
             {std::pair{0, StillImageEncoder::Downscale::sharp}, std::pair{90, StillImageEncoder::Downscale::averaged},
              std::pair{120, StillImageEncoder::Downscale::sharp}}) {
            StillImageConverter converter;
            const QImage image = converter.convert(frame, maxHeight, downscale);
            ASSERT_FALSE(image.isNull());
            const QRgb got = image.pixel(image.width() / 2, image.height() / 2);
            EXPECT_NEAR(qRed(got), qRed(colour), 1) << std::hex << colour << " at " << std::dec << maxHeight;
            EXPECT_NEAR(qGreen(got), qGreen(colour), 1) << std::hex << colour << " at " << std::dec << maxHeight;
            EXPECT_NEAR(qBlue(got), qBlue(colour), 1) << std::hex << colour << " at " << std::dec << maxHeight;
        }
    }
}


// A camera picture averaged down for a view is the mean of the source pixels
// each target pixel covers: exactly (rounded) at whole ratios, within a level
// of the covered area's mean at a window's ratio, in every channel, and in
// the same picture whether the stream or a single conversion makes it.
TEST(StillImageConverterChangesTest, ACameraPictureAveragedDownIsTheMeanOfWhatEachPixelCovers)
{
    struct Ratio {
        int width;
        int height;
        int maxHeight;
        int allowed;
    };
    for (const Ratio& r : {Ratio{1920, 1080, 540, 0}, Ratio{1920, 1080, 270, 0}, Ratio{1280, 720, 360, 0},
                           Ratio{1920, 1080, 691, 1}, Ratio{1920, 1080, 611, 1}, Ratio{721, 1283, 640, 1},
                           Ratio{1920, 1080, 100, 1}, Ratio{1920, 1080, 3, 1}}) {
        const VideoFrame frame = patternFrame(r.width, r.height, 5);
        StillImageConverter converter;
        const QImage image = converter.convert(frame, r.maxHeight, StillImageEncoder::Downscale::averaged);
        ASSERT_FALSE(image.isNull()) << r.maxHeight;
        ASSERT_EQ(image.height(), r.maxHeight);
        const double step = double(r.height) / r.maxHeight;
        const double across = double(r.width) / image.width();
        double worst = 0;
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 5) {
                double sums[3] = {0, 0, 0};
                double area = 0;
                for (int sy = int(y * step); sy < std::min(r.height, int(std::ceil((y + 1) * step))); ++sy) {
                    const double dy = std::min((y + 1) * step, sy + 1.0) - std::max(y * step, double(sy));
                    const std::uint8_t* row = frame.constData(0) + sy * frame.bytesPerLine(0);
                    for (int sx = int(x * across); sx < std::min(r.width, int(std::ceil((x + 1) * across))); ++sx) {
                        const double covered =
                            dy * (std::min((x + 1) * across, sx + 1.0) - std::max(x * across, double(sx)));
                        for (int c = 0; c < 3; ++c)
                            sums[c] += covered * row[sx * 4 + c];
                        area += covered;
                    }
                }
                const QRgb got = image.pixel(x, y);
                const int channels[3] = {qBlue(got), qGreen(got), qRed(got)};
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(channels[c] - sums[c] / area));
                ASSERT_EQ(qAlpha(got), 255);
            }
        }
        // Rounded to the nearest level: half a level off at most, and one
        // level more where the weights are 256ths of a pixel.
        EXPECT_LE(worst, r.allowed + 0.5 + 1e-9) << r.width << "x" << r.height << " to " << r.maxHeight << " lines";
        EXPECT_TRUE(samePixels(image, StillImageEncoder::toImage(frame, r.maxHeight,
                                                                 StillImageEncoder::Downscale::averaged)));
    }
}

}  // namespace

}  // namespace StillImageConverterTest_cpp
