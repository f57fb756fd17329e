/*
 * Checks the limits of picture adjustments and the pixels the renderer makes from them. Small
 * frames of one colour go through the renderer and single pixels are compared with values worked
 * out by hand; a large patterned frame proves where a crop is read from. The renderer's return
 * value matters as much as its output: it is false when the adjustment is neutral or the crop does
 * not fit, and true when pixels were written.
 */
#include "platform/media/VideoFrame.h"
#include "video/ImageAdjustment.h"
#include "video/ImageAdjustmentRenderer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace corvallet {
namespace ImageAdjustmentTest_cpp {

namespace {

// Non-finite settings must fall back to the neutral value, not to the nearest limit: an infinite
// brightness becomes 0, not 0.5.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ImageAdjustmentLimits, ClampedAndNeutral)
{
    struct Case {
        ImageAdjustment in;
        ImageAdjustment limited;
        bool neutral;
    };
    // The rows show brightness held to -0.5...0.5, contrast to 0.5...1.5 and saturation to 0...2.
    // Tiny offsets are kept by clamped() but still count as neutral: contrast 1.0009 is neutral,
    // 1.002 is not, and brightness 0.001 is already too much.
    const Case cases[] = {
        {{0.7, 0.2, 5}, {0.5, 0.5, 2}, false},
        {{-0.9, 9, -1}, {-0.5, 1.5, 0}, false},
        {{kNaN, 1, 1}, {0, 1, 1}, true},
        {{kInf, -kInf, kNaN}, {0, 1, 1}, true},
        {{0.0005, 1.0009, 0.9995}, {0.0005, 1.0009, 0.9995}, true},
        {{0.001, 1, 1}, {0.001, 1, 1}, false},
        {{0, 1.002, 1}, {0, 1.002, 1}, false},
        {{0, 1, 0.998}, {0, 1, 0.998}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.in.clamped(), c.limited) << c.in.brightness << " " << c.in.contrast << " " << c.in.saturation;
        EXPECT_EQ(c.in.isNeutral(), c.neutral) << c.in.brightness << " " << c.in.contrast << " " << c.in.saturation;
    }
}

// Rows are addressed through bytesPerLine, since a row may take more than width * 4 bytes.
VideoFrame solidBGRA(int width, int height, std::array<std::uint8_t, 4> bgra)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy(bgra.begin(), bgra.end(), frame.mutableData(0) + y * frame.bytesPerLine(0) + x * 4);
    return frame;
}

// There is no bounds check, so x and y must lie inside the frame, which must hold four bytes per
// pixel in its first plane.
std::array<std::uint8_t, 4> pixelAt(const VideoFrame& frame, int x, int y)
{
    const std::uint8_t* p = frame.constData(0) + y * frame.bytesPerLine(0) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Pixel values worked by hand from the colour-controls formula: saturation
// mixes with luma (0.2125 R + 0.7154 G + 0.0721 B), brightness adds, contrast
// scales around 0.5; results rounded to the nearest of 0...255.
TEST(ImageAdjustmentRendering, PixelTable)
{
    struct Case {
        ImageAdjustment adjustment;
        std::array<std::uint8_t, 4> in;   // B, G, R, A
        std::array<std::uint8_t, 4> out;
    };
    // Brightness 0.4 adds 102, so blue 10 becomes 112, while red 250 would reach 352 and stops at
    // 255. With -0.4, green 200 becomes 98 and blue 10 stops at 0.
    const Case cases[] = {
        // brightness +0.2 = +51 on every channel, alpha kept
        {{0.2, 1, 1}, {100, 150, 200, 77}, {151, 201, 251, 77}},
        // brightness clips at white and black
        {{0.4, 1, 1}, {10, 200, 250, 255}, {112, 255, 255, 255}},
        {{-0.4, 1, 1}, {10, 200, 250, 255}, {0, 98, 148, 255}},
        // contrast 1.5 around 127.5: 0 -> 0 (clipped from -63.75), 255 -> 255, 100 -> 86.25 -> 86
        {{0, 1.5, 1}, {0, 255, 100, 255}, {0, 255, 86, 255}},
        // contrast 0.5: 0 -> 63.75 -> 64, 255 -> 191.25 -> 191
        {{0, 0.5, 1}, {0, 255, 128, 255}, {64, 191, 128, 255}},
        // saturation 0 gives the luma: 0.2125*1 + 0.7154*0 + 0.0721*0 = 54.19 for pure red
        {{0, 1, 0}, {0, 0, 255, 255}, {54, 54, 54, 255}},
        // saturation 2 doubles the distance from luma: red 255 -> 455.8 (white), B and G -> -54.19 (black)
        {{0, 1, 2}, {0, 0, 255, 255}, {0, 0, 255, 255}},
        // grey is unchanged by saturation
        {{0, 1, 2}, {90, 90, 90, 255}, {90, 90, 90, 255}},
        // limits apply before rendering: contrast 0.2 acts as 0.5
        {{0, 0.2, 1}, {0, 0, 0, 255}, {64, 64, 64, 255}},
    };
    // One renderer serves all rows, so a setting carried over from an earlier row would show up as
    // a wrong pixel.
    ImageAdjustmentRenderer renderer;
    for (const Case& c : cases) {
        const VideoFrame source = solidBGRA(4, 2, c.in);
        // The starting colour differs from every expected result, so a pixel left unwritten fails
        // the comparison.
        VideoFrame destination = solidBGRA(4, 2, {1, 2, 3, 4});
        ASSERT_TRUE(renderer.render(source, destination, QRect(0, 0, 4, 2), c.adjustment));
        // (3, 1) is the last pixel of the 4 x 2 frame, so the drawing has to reach the far corner.
        EXPECT_EQ(pixelAt(destination, 3, 1), c.out)
            << c.adjustment.brightness << " " << c.adjustment.contrast << " " << c.adjustment.saturation;
    }
}

TEST(ImageAdjustmentRendering, NeutralLeavesTheDestinationUntouched)
{
    ImageAdjustmentRenderer renderer;
    const VideoFrame source = solidBGRA(4, 2, {10, 20, 30, 255});
    VideoFrame destination = solidBGRA(4, 2, {1, 2, 3, 4});
    // Brightness 0.0005 is within the neutral tolerance. False tells the caller that the
    // destination holds no new picture.
    EXPECT_FALSE(renderer.render(source, destination, QRect(0, 0, 4, 2), ImageAdjustment{0.0005, 1, 1}));
    EXPECT_EQ(pixelAt(destination, 0, 0), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST(ImageAdjustmentRendering, CropIsReadFromTheTopLeftOriginAndNotScaled)
{
    VideoFrame source = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 1920, 1080);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            std::uint8_t* p = source.mutableData(0) + y * source.bytesPerLine(0) + x * 4;
            // Blue encodes the column and green the row. The remainder keeps both at 199 or less,
            // so adding 51 gives at most 250 and clipping cannot hide a wrong position.
            p[0] = std::uint8_t(x % 200);
            p[1] = std::uint8_t(y % 200);
            p[2] = 0;
            p[3] = 255;
        }
    // The destination has the same size as the crop, so pixels map one to one. Its alpha starts at
    // 0, so the expected 255 must come from the source.
    VideoFrame destination = solidBGRA(640, 360, {0, 0, 0, 0});
    ImageAdjustmentRenderer renderer;
    ASSERT_TRUE(renderer.render(source, destination, QRect(100, 50, 640, 360), ImageAdjustment{0.2, 1, 1}));
    // Source (100, 50) lands on (0, 0); (739, 409) on (639, 359); +51 each.
    EXPECT_EQ(pixelAt(destination, 0, 0), (std::array<std::uint8_t, 4>{100 + 51, 50 + 51, 51, 255}));
    // Column 739 leaves 139 and row 409 leaves 9 after the remainder by 200. The last crop below
    // ends at column 1500 + 640 = 2140, past the width of 1920.
    EXPECT_EQ(pixelAt(destination, 639, 359), (std::array<std::uint8_t, 4>{139 + 51, 9 + 51, 51, 255}));
    // A crop reaching outside the source renders nothing.
    EXPECT_FALSE(renderer.render(source, destination, QRect(1500, 50, 640, 360), ImageAdjustment{0.2, 1, 1}));
}

TEST(ImageAdjustmentRendering, PreviewImagesInPlace)
{
    QImage image(2, 2, QImage::Format_ARGB32);
    // QColor takes red, green, blue, the reverse of the byte order in the frame tests. Adding 51
    // to each gives 251, 201, 151.
    image.fill(QColor(200, 150, 100));
    ImageAdjustmentRenderer renderer;
    ASSERT_TRUE(renderer.render(image, ImageAdjustment{0.2, 1, 1}));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(251, 201, 151));
    // A default adjustment is neutral, so the call returns false and the already brightened image
    // stays as it is.
    EXPECT_FALSE(renderer.render(image, ImageAdjustment{}));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(251, 201, 151));
}

}  // namespace

}  // namespace ImageAdjustmentTest_cpp
}  // namespace corvallet
