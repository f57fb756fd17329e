#include "platform/media/VideoFramePool.h"

#include "support/FailingAllocation.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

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

// A consumer's share counts each picture handed to it once, whatever copies
// it makes of it (a record of their own for a time, a queue's copy), until
// the last goes; a full share refuses and counts it, and another
// consumer's share of the same pictures is untouched; a copy of the pixels
// is no picture of the pool's.
TEST(VideoFramePool, AShareCountsEachPictureHandedOverUntilItsLastCopyGoes)
{
    VideoFramePool pool;
    VideoFramePool::Share preview("a preview", 2);
    VideoFramePool::Share recorder("a recorder", 8);
    std::vector<VideoFrame> kept;
    for (int i = 0; i < 4; ++i) {
        const VideoFrame picture = pool.take(VideoFrame::PixelFormat::bgra, 64, 36);
        ASSERT_FALSE(picture.isNull());
        VideoFrame previewed = preview.take(picture);
        if (!previewed.isNull()) {
            VideoFrame timed = previewed;
            timed.setPresentationTime(MediaTime{i, 25});
            kept.push_back(timed);
            kept.push_back(previewed);
        }
        kept.push_back(recorder.take(picture));
        EXPECT_FALSE(kept.back().isNull()) << i;
    }
    EXPECT_EQ(preview.held(), 2);
    EXPECT_EQ(preview.refused(), 2);
    EXPECT_EQ(recorder.held(), 4);
    EXPECT_EQ(recorder.refused(), 0);
    const VideoFrame own = kept.front().deepCopy();
    kept.clear();
    EXPECT_EQ(preview.held(), 0);
    EXPECT_EQ(recorder.held(), 0);
    EXPECT_FALSE(preview.take(own).isNull());
    EXPECT_EQ(preview.held(), 0);  // that copy went with the call's result
    bool listed = false;
    for (const VideoFramePool::Share::Counted& share : VideoFramePool::Share::inProcess())
        if (std::string(share.name) == "a preview")
            listed = share.maxPictures == 2 && share.refused == 2;
    EXPECT_TRUE(listed);
}

// A hand-over that finds no memory for its record of the place (a heap
// that is full for a moment) is refused and takes no place: the share's
// room is whole for the next picture.
TEST(VideoFramePool, AHandOverWithoutMemoryForItsRecordIsRefusedAndKeepsTheSharesRoom)
{
    VideoFramePool pool;
    VideoFramePool::Share share("one picture", 1);
    const VideoFrame picture = pool.take(VideoFrame::PixelFormat::bgra, 64, 36);
    ASSERT_FALSE(picture.isNull());
    for (int failing = 0; failing < 2; ++failing) {
        SCOPED_TRACE(failing == 0 ? "the place's record" : "the claimed picture's record");
        VideoFrame taken;
        test::failAllocationAfter(failing);
        EXPECT_NO_THROW(taken = share.take(picture));
        test::failAllocationAfter(-1);
        EXPECT_TRUE(taken.isNull());
        EXPECT_EQ(share.held(), 0);
        EXPECT_EQ(share.refused(), failing + 1);
    }
    const VideoFrame next = share.take(picture);
    EXPECT_FALSE(next.isNull()) << "the room of the refused hand-overs came back";
    EXPECT_EQ(share.held(), 1);
}

// A share bound in bytes as well: the picture that would take it past them
// is refused (counted) before it is handed over, a single picture larger than
// the bound is still taken while none is held, and the room comes back with
// the last copy of a picture held.
TEST(VideoFramePool, AShareBoundInBytesRefusesThePictureThatWouldOverrunItBeforeItIsHandedOver)
{
    VideoFramePool pool;
    const VideoFrame small = pool.take(VideoFrame::PixelFormat::bgra, 64, 36);
    ASSERT_FALSE(small.isNull());
    const std::int64_t bytes = small.byteCount();
    VideoFramePool::Share composed("composed pictures", 100, 3 * bytes);
    std::vector<VideoFrame> held;
    for (int i = 0; i < 5; ++i)
        if (VideoFrame taken = composed.take(pool.take(VideoFrame::PixelFormat::bgra, 64, 36)); !taken.isNull())
            held.push_back(std::move(taken));
    EXPECT_EQ(held.size(), 3u);
    EXPECT_EQ(composed.held(), 3);
    EXPECT_EQ(composed.refused(), 2);
    held.pop_back();
    EXPECT_FALSE(composed.take(small).isNull()) << "the room of a picture let go comes back";
    held.clear();
    const VideoFrame large = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 640, 360);
    VideoFrame alone = composed.take(large);
    EXPECT_FALSE(alone.isNull()) << "a picture larger than the bound is taken while none is held";
    EXPECT_TRUE(composed.take(small).isNull());
    EXPECT_EQ(composed.refused(), 3);
    bool listed = false;
    for (const VideoFramePool::Share::Counted& share : VideoFramePool::Share::inProcess())
        if (std::string(share.name) == "composed pictures")
            listed = share.maxBytes == 3 * bytes && share.held == 1 && share.bytes == large.byteCount();
    EXPECT_TRUE(listed);
}

// Hand-overs at once on many threads into a share bound in bytes to one
// and a half pictures: a place and its bytes are taken, and given back, in
// one step, so a picture taken while none seemed held never joins one
// another thread took meanwhile, and a place a refusal gives back is never
// seen held. Before, the place was taken first and the bytes after (and
// given back the other way round): up to ten places were seen held at once.
TEST(VideoFramePool, ParallelHandOversNeverHoldMoreThanTheShareInBytes)
{
    const VideoFrame picture = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 36);
    ASSERT_FALSE(picture.isNull());
    VideoFramePool::Share share("one and a half pictures", 100, picture.byteCount() * 3 / 2);
    constexpr int kThreads = 12;
    constexpr int kHandOvers = 20000;
    std::atomic<int> mostHeld{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kHandOvers; ++i) {
                const VideoFrame kept = share.take(picture);
                if (kept.isNull())
                    continue;
                taken.fetch_add(1);
                const int held = share.held();
                int most = mostHeld.load();
                while (held > most && !mostHeld.compare_exchange_weak(most, held)) {
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(taken.load(), 0);
    EXPECT_EQ(mostHeld.load(), 1) << "pictures held together over the share's bytes";
    EXPECT_EQ(share.held(), 0);
}

// Bytes the allocator has handed out and not had back.
std::size_t bytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Queues filling behind a slow encoder take many frames at once; once they
// drain, the pool keeps a few for the steady stream and the rest of the
// memory goes back. Before, the pool kept every buffer it ever made until it
// went itself.
TEST(VideoFramePool, ABurstsBuffersGoBackOnceItsFramesReturnAndAFewAreKept)
{
    constexpr int kWidth = 1920, kHeight = 1080, kBurst = 24;
    constexpr std::size_t kPicture = std::size_t(kWidth) * kHeight * 4;
    VideoFramePool pool;
    const std::size_t before = bytesInUse();
    {
        std::vector<VideoFrame> burst;
        for (int i = 0; i < kBurst; ++i) {
            burst.push_back(pool.take(VideoFrame::PixelFormat::bgra, kWidth, kHeight));
            ASSERT_FALSE(burst.back().isNull());
        }
        EXPECT_EQ(pool.outstandingCount(), kBurst);
        EXPECT_EQ(pool.idleCount(), 0);
    }
    EXPECT_EQ(pool.outstandingCount(), 0);
    EXPECT_EQ(pool.idleCount(), VideoFramePool::kDefaultKeepIdle);
    const std::size_t held = bytesInUse() - before;
    EXPECT_LT(held, kPicture * (VideoFramePool::kDefaultKeepIdle + 1)) << held / kPicture << " pictures still held";

    // The kept ones serve the steady stream without new memory.
    VideoFrame next = pool.take(VideoFrame::PixelFormat::bgra, kWidth, kHeight);
    EXPECT_EQ(pool.idleCount(), VideoFramePool::kDefaultKeepIdle - 1);

    // The stream ends (a take stopped): the kept ones go; a frame still out
    // comes back to the pool.
    pool.releaseIdle();
    EXPECT_EQ(pool.idleCount(), 0);
    EXPECT_LT(bytesInUse() - before, kPicture * 2);
    next = {};
    EXPECT_EQ(pool.idleCount(), 1);
    EXPECT_EQ(pool.outstandingCount(), 0);
}

// A stream ended for good (a take stopped whose writer still holds its
// pictures, waiting on its folder): what the pool kept goes at once, and
// the pictures still out go back to the system as they are dropped, never
// to be kept idle; the next frame comes from a fresh start.
TEST(VideoFramePool, AnEndedStreamsFramesStillOutGoBackToTheSystemNotThePool)
{
    constexpr int kWidth = 1920, kHeight = 1080, kOut = 12;
    constexpr std::size_t kPicture = std::size_t(kWidth) * kHeight * 4;
    VideoFramePool pool;
    const std::size_t before = bytesInUse();
    std::vector<VideoFrame> out;
    for (int i = 0; i < kOut + 2; ++i)
        out.push_back(pool.take(VideoFrame::PixelFormat::bgra, kWidth, kHeight));
    out.resize(kOut);
    ASSERT_EQ(pool.idleCount(), 2);
    pool.endStream();
    EXPECT_EQ(pool.idleCount(), 0);
    EXPECT_EQ(pool.outstandingCount(), 0) << "the frames out are the ended stream's";
    EXPECT_EQ(VideoFramePool::buffersOutInProcess(), kOut) << "the process still counts the ended stream's";
    EXPECT_GE(VideoFramePool::bytesOutInProcess(), std::int64_t(kOut * kPicture));
    out.front().mutableData(0)[0] = 5;
    EXPECT_EQ(out.front().constData(0)[0], 5);
    out.clear();
    EXPECT_LT(bytesInUse() - before, kPicture) << (bytesInUse() - before) / kPicture << " pictures still held";
    EXPECT_EQ(VideoFramePool::buffersOutInProcess(), 0);
    EXPECT_EQ(VideoFramePool::bytesOutInProcess(), 0);
    const VideoFrame next = pool.take(VideoFrame::PixelFormat::bgra, kWidth, kHeight);
    ASSERT_FALSE(next.isNull());
    EXPECT_EQ(pool.outstandingCount(), 1);
}

// A frame may outlive its pool (a consumer still showing it); its memory
// goes when it does.
TEST(VideoFramePool, AFrameOutlivesThePoolThatMadeIt)
{
    VideoFrame kept;
    {
        VideoFramePool pool(1);
        kept = pool.take(VideoFrame::PixelFormat::bgra, 64, 36);
        const VideoFrame dropped = pool.take(VideoFrame::PixelFormat::bgra, 64, 36);
        ASSERT_FALSE(kept.isNull());
    }
    kept.mutableData(0)[0] = 9;
    EXPECT_EQ(kept.constData(0)[0], 9);
    kept = {};
}

}  // namespace

}  // namespace VideoFramePoolTest_cpp
}  // namespace corvallet
