#include "platform/media/VideoFramePool.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace VideoFramePoolTest_cpp {

namespace {

TEST(VideoFramePool, MemoryComesBackWhenTheLastCopyGoes)
{
    VideoFramePool pool;
    const std::uint8_t* first = nullptr;
    {
        VideoFrame frame = pool.take(VideoFrame::PixelFormat::bgra, 64, 36);
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(frame.width(), 64);
        EXPECT_EQ(frame.height(), 36);
        EXPECT_EQ(frame.pixelFormat(), VideoFrame::PixelFormat::bgra);
        EXPECT_GE(frame.bytesPerLine(0), 64 * 4);
        first = frame.mutableData(0);  // writable without a copy: nobody shares it
        ASSERT_EQ(first, frame.constData(0));
        VideoFrame held = frame;  // a consumer's copy keeps the memory out of the pool
        frame = {};
        VideoFrame second = pool.take(VideoFrame::PixelFormat::bgra, 64, 36);
        EXPECT_NE(second.constData(0), first);
    }
    VideoFrame again = pool.take(VideoFrame::PixelFormat::bgra, 64, 36);
    const VideoFrame other = pool.take(VideoFrame::PixelFormat::bgra, 64, 36);
    EXPECT_TRUE(again.constData(0) == first || other.constData(0) == first);
}

TEST(VideoFramePool, AnotherSizeOrFormatStartsAnewAndBadRequestsGiveNothing)
{
    VideoFramePool pool;
    VideoFrame bgra = pool.take(VideoFrame::PixelFormat::bgra, 64, 36);
    const VideoFrame nv12 = pool.take(VideoFrame::PixelFormat::nv12, 32, 16);
    ASSERT_FALSE(nv12.isNull());
    EXPECT_EQ(nv12.planeCount(), 2);
    EXPECT_EQ(nv12.planeHeight(1), 8);
    // A frame of the old pool stays valid after the pool moved on.
    bgra.mutableData(0)[0] = 7;
    EXPECT_EQ(bgra.constData(0)[0], 7);
    EXPECT_TRUE(pool.take(VideoFrame::PixelFormat::bgra, 0, 36).isNull());
    EXPECT_TRUE(pool.take(VideoFrame::PixelFormat::other, 64, 36).isNull());
}

}  // namespace

}  // namespace VideoFramePoolTest_cpp
}  // namespace corvallet
