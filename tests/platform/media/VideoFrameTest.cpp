/*
 * Builds flat-coloured YUV 4:2:0 frames and checks two things with them: that copies of a frame
 * share pixels until one is written, and that StillImageEncoder turns frames into images of the
 * right size and colour. The frames come from yuvFrame(), so each expected colour follows from
 * three plane levels. The encoder checks decode the JPEG and PNG bytes again with QImage, so they
 * cover conversion and encoding together.
 */
#include "platform/media/StillImageEncoder.h"
#include "platform/media/VideoFrame.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>

namespace VideoFrameTest_cpp {

using namespace corvallet;

namespace {

VideoFrame yuvFrame(int width, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::yuv420p, width, height);
    const std::uint8_t levels[3] = {y, u, v};
    // Fills whole rows by bytesPerLine, padding included, so the smaller chroma planes need no
    // width of their own here.
    for (int p = 0; p < 3; ++p)
        for (int row = 0; row < frame.planeHeight(p); ++row)
            std::memset(frame.mutableData(p) + row * frame.bytesPerLine(p), levels[p], std::size_t(frame.bytesPerLine(p)));
    return frame;
}

TEST(VideoFrameTest, CopiesSharePixelsUntilOneWrites)
{
    VideoFrame original = yuvFrame(16, 16, 16, 128, 128);
    original.setPresentationTime(MediaTime{3, 30});
    original.setFieldCount(2);
    VideoFrame copy = original;
    EXPECT_EQ(copy.constData(0), original.constData(0));

    copy.setPresentationTime(MediaTime{4, 30});
    copy.setFieldCount(1);
    EXPECT_EQ(original.presentationTime(), (MediaTime{3, 30}));
    EXPECT_EQ(original.fieldCount(), 2);

    // Asking for mutable data is what separates the two frames. The copy keeps its own time
    // afterwards, and the original keeps luma 16.
    copy.mutableData(0)[0] = 200;
    EXPECT_NE(copy.constData(0), original.constData(0));
    EXPECT_EQ(original.constData(0)[0], 16);
    EXPECT_EQ(copy.presentationTime(), (MediaTime{4, 30}));
    // 4:2:0 halves the chroma height: 16 luma rows give 8.
    EXPECT_EQ(copy.planeHeight(1), 8);
    EXPECT_EQ(copy.planeCount(), 3);

    EXPECT_TRUE(VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 0, 10).isNull());
    EXPECT_TRUE(VideoFrame::allocate(VideoFrame::PixelFormat::other, 10, 10).isNull());
}

TEST(StillImageEncoderTest, ConvertsScalesAndEncodes)
{
    // Limited-range BT.709 white and a saturated red.
    const QImage white = StillImageEncoder::toImage(yuvFrame(1920, 1080, 235, 128, 128), 720);
    // Limiting the height to 720 keeps the aspect ratio: 1920 * 720 / 1080 = 1280.
    ASSERT_EQ(white.size(), QSize(1280, 720));
    EXPECT_GE(qGray(white.pixel(10, 10)), 250);
    const QImage red = StillImageEncoder::toImage(yuvFrame(64, 64, 63, 102, 240));
    ASSERT_EQ(red.size(), QSize(64, 64));
    // In BT.709, Y 63, U 102, V 240 comes to about (255, 1, 0); the bounds leave room for
    // rounding.
    EXPECT_GT(qRed(red.pixel(5, 5)), 230);
    EXPECT_LT(qGreen(red.pixel(5, 5)), 25);

    // Limited-range mid grey (Y 128) is (128 - 16) * 255 / 219 = 130 in full range.
    const auto expectGrey = [](const QImage& image, int tolerance) {
        for (const QPoint at : {QPoint(0, 0), QPoint(image.width() / 2, image.height() / 2),
                                QPoint(image.width() - 1, image.height() - 1)}) {
            const QRgb p = image.pixel(at);
            EXPECT_NEAR(qRed(p), 130, tolerance) << at.x() << "," << at.y();
            EXPECT_NEAR(qGreen(p), 130, tolerance) << at.x() << "," << at.y();
            EXPECT_NEAR(qBlue(p), 130, tolerance) << at.x() << "," << at.y();
        }
    };
    const QByteArray jpeg = StillImageEncoder::jpegData(yuvFrame(640, 480, 128, 128, 128), 720, 0.85);
    const QImage fromJpeg = QImage::fromData(jpeg, "JPEG");
    // 480 rows are already below the 720 limit, so the picture is not enlarged.
    ASSERT_EQ(fromJpeg.size(), QSize(640, 480));
    // JPEG is lossy and gets a tolerance of 3; the PNG below gets 1, for rounding in the colour
    // conversion.
    expectGrey(fromJpeg, 3);
    const QByteArray png = StillImageEncoder::pngData(yuvFrame(32, 24, 128, 128, 128));
    const QImage fromPng = QImage::fromData(png, "PNG");
    ASSERT_EQ(fromPng.size(), QSize(32, 24));
    expectGrey(fromPng, 1);
    // A red frame stays red through PNG, a lossless format.
    const QImage redPng = QImage::fromData(StillImageEncoder::pngData(yuvFrame(64, 64, 63, 102, 240)), "PNG");
    ASSERT_EQ(redPng.size(), QSize(64, 64));
    EXPECT_EQ(redPng.pixel(5, 5), red.pixel(5, 5));
    // A null frame yields empty data.
    EXPECT_TRUE(StillImageEncoder::jpegData(VideoFrame(), 720, 0.85).isEmpty());
}

}  // namespace

}  // namespace VideoFrameTest_cpp
