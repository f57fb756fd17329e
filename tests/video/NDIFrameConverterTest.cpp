/*
 * Checks the conversion of NDI video frames into samples: pixel format and duration lookups first,
 * then whole frames copied into pooled images. Test pictures are built in memory with a known
 * value per pixel and optional row padding, so a wrong stride shows up as a wrong byte. The
 * samples are also checked for field count, timing and rejection of frames that have no picture.
 */
#include "platform/media/VideoFramePool.h"
#include "video/NDIFrameConverter.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvallet {
namespace NDIFrameConverterTest_cpp {

namespace {

TEST(NDIFrameConverterTables, PixelFormatAndDuration)
{
    EXPECT_EQ(NDIFrameConverter::pixelFormatFor(ndi::kFourCCBGRA), VideoFrame::PixelFormat::bgra);
    EXPECT_EQ(NDIFrameConverter::pixelFormatFor(ndi::kFourCCBGRX), VideoFrame::PixelFormat::bgra);
    // RGBA also yields bgra, so the returned format alone does not tell the channel order of the
    // source.
    EXPECT_EQ(NDIFrameConverter::pixelFormatFor(ndi::fourCC('R', 'G', 'B', 'A')), VideoFrame::PixelFormat::bgra);
    EXPECT_EQ(NDIFrameConverter::pixelFormatFor(ndi::kFourCCUYVY), VideoFrame::PixelFormat::uyvy422);
    EXPECT_EQ(NDIFrameConverter::pixelFormatFor(ndi::kFourCCNV12), VideoFrame::PixelFormat::nv12);

    // The duration is the frame rate turned upside down: 30000/1001 frames per second gives
    // 1001/30000 of a second. A zero or negative part falls back to 1/25.
    EXPECT_EQ(NDIFrameConverter::frameDuration(30000, 1001), (MediaTime{1001, 30000}));
    EXPECT_EQ(NDIFrameConverter::frameDuration(0, 1), (MediaTime{1, 25}));
    EXPECT_EQ(NDIFrameConverter::frameDuration(50, 0), (MediaTime{1, 25}));
    EXPECT_EQ(NDIFrameConverter::frameDuration(-1, 1), (MediaTime{1, 25}));
}

// The frame's p_data points into bytes, so the picture must live as long as the frame is read. A
// copied picture would still point at the first one's buffer.
struct NDITestPicture {
    std::vector<std::uint8_t> bytes;
    ndi::NDIlib_video_frame_v2_t frame{};

    // A 6 x 3 BGRA picture with rows `stride` bytes apart; padding bytes are 0xEE.
    NDITestPicture(int stride, std::int32_t formatType)
    {
        const int width = 6, height = 3;
        // A stride of 0 lays the rows out tightly at 24 bytes, while the frame still reports 0. A
        // positive stride must be at least 24, or the last row would run past the buffer.
        const int rowBytes = stride > 0 ? stride : width * 4;
        bytes.assign(std::size_t(rowBytes) * height, 0xEE);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = bytes.data() + y * rowBytes + x * 4;
                // Blue holds row and column, from 0 up to 25 at (5, 2), so a padding byte of 0xEE
                // cannot pass for a pixel.
                p[0] = std::uint8_t(10 * y + x);
                p[1] = 1;
                p[2] = 2;
                p[3] = 255;
            }
        frame.xres = width;
        frame.yres = height;
        frame.FourCC = ndi::kFourCCBGRA;
        frame.frame_rate_N = 50;
        frame.frame_rate_D = 1;
        frame.frame_format_type = formatType;
        frame.p_data = bytes.data();
        frame.line_stride_in_bytes = stride;
    }
};

TEST(NDIFrameConverterSample, CopiesRowsAtEitherStrideAndStatesFields)
{
    struct Case {
        int stride;
        std::int32_t formatType;
        // 0 leaves the field count to the frame's format type; the third row shows 1 overriding an
        // interleaved frame.
        int forcedFields;
        int expectedFields;
    };
    const Case cases[] = {
        {0, ndi::frameFormatProgressive, 0, 1},     // stride 0 means xres * 4
        {40, ndi::frameFormatInterleaved, 0, 2},    // padded rows
        {24, ndi::frameFormatInterleaved, 1, 1},    // the picture-in-picture receiver says 1
        {24, 3, 0, 1},                              // field 0 alone: not interleaved
    };
    VideoFramePool pool;
    for (const Case& c : cases) {
        NDITestPicture picture(c.stride, c.formatType);
        const MediaTime at{900000, 90000};
        const std::optional<VideoSample> sample = NDIFrameConverter::makeSample(picture.frame, pool, at, c.forcedFields);
        ASSERT_TRUE(sample) << c.stride;
        ASSERT_TRUE(sample->image);
        const VideoFrame& image = *sample->image;
        EXPECT_EQ(image.pixelFormat(), VideoFrame::PixelFormat::bgra);
        EXPECT_EQ(image.width(), 6);
        EXPECT_EQ(image.height(), 3);
        // The copy is read with its own bytesPerLine, which need not equal the source stride. For
        // stride 40, a converter assuming 24 would take row 1 from byte 24, which is padding.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(image.constData(0)[y * image.bytesPerLine(0) + x * 4], 10 * y + x) << x << "," << y;
        // The field count is stated on both the image and the sample, and the two must agree.
        EXPECT_EQ(image.fieldCount(), c.expectedFields);
        EXPECT_EQ(sample->formatFieldCount, c.expectedFields);
        EXPECT_EQ(sample->presentationTime, at);
        EXPECT_EQ(image.presentationTime(), at);
        EXPECT_EQ(sample->duration, (MediaTime{1, 50}));
    }
}

TEST(NDIFrameConverterSample, NothingWithoutSizeOrPixels)
{
    VideoFramePool pool;
    // Each frame here lacks one thing only: this one has a size but no pixels, the next has pixels
    // but a height of 0.
    NDITestPicture picture(0, 1);
    picture.frame.p_data = nullptr;
    EXPECT_FALSE(NDIFrameConverter::makeSample(picture.frame, pool, MediaTime{1, 1}));
    NDITestPicture empty(0, 1);
    empty.frame.yres = 0;
    EXPECT_FALSE(NDIFrameConverter::makeSample(empty.frame, pool, MediaTime{1, 1}));
}

TEST(NDIFrameConverterSample, NV12FillsBothPlanes)
{
    // 4 x 2 luma rows of 7, then one chroma row of 9, stride 8.
    std::vector<std::uint8_t> bytes(8 * 3, 0);
    // Two luma rows of 8 bytes fill the first 16; the half-height chroma plane takes the last 8.
    std::fill(bytes.begin(), bytes.begin() + 16, 7);
    std::fill(bytes.begin() + 16, bytes.end(), 9);
    ndi::NDIlib_video_frame_v2_t frame{};
    frame.xres = 4;
    frame.yres = 2;
    frame.FourCC = ndi::kFourCCNV12;
    frame.p_data = bytes.data();
    frame.line_stride_in_bytes = 8;
    VideoFramePool pool;
    const std::optional<VideoSample> sample = NDIFrameConverter::makeSample(frame, pool, MediaTime{1, 1});
    ASSERT_TRUE(sample && sample->image);
    EXPECT_EQ(sample->image->pixelFormat(), VideoFrame::PixelFormat::nv12);
    // Index 3 of the second row is the last luma pixel, so both rows must have been copied. In the
    // chroma plane, index 3 is the last byte of the two pairs that cover 4 pixels.
    EXPECT_EQ(sample->image->constData(0)[sample->image->bytesPerLine(0) + 3], 7);
    EXPECT_EQ(sample->image->constData(1)[3], 9);
}

}  // namespace

}  // namespace NDIFrameConverterTest_cpp
}  // namespace corvallet
