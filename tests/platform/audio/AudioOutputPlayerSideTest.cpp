#include "platform/audio/AudioOutputQueue.h"
#include "platform/audio/MemoryAudioSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace AudioOutputPlayerSideTest_cpp {

using namespace corvallet;

TEST(AudioOutputQueuePairs, PutsAPairOnItsChannelsAndSilenceWithoutABuffer)
{
    AudioOutputQueue queue(4, 16);
    const std::vector<float> left{1, 2, 3};
    const std::vector<float> right{10, 20};
    ASSERT_TRUE(queue.push(left, 1, right, 3));
    ASSERT_TRUE(queue.pushSilence(2));
    ASSERT_TRUE(queue.push(left, 0, right, 0));  // one channel twice: the right is heard
    ASSERT_TRUE(queue.push(left, 2, right, 9));  // a channel the queue lacks is not heard
    std::vector<float> out(4 * 11, -1.0f);
    ASSERT_EQ(queue.pop(out.data(), 11, 4), 11);
    EXPECT_EQ(out, (std::vector<float>{0, 1, 0, 10, 0, 2, 0, 20, 0, 3, 0, 0,  // pair, short right padded
                                       0, 0, 0, 0, 0, 0, 0, 0,                // silence
                                       10, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0,  // same channel
                                       0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0}));
    EXPECT_FALSE(queue.pushSilence(17));
    EXPECT_TRUE(queue.pushSilence(0));
}

TEST(AudioOutputQueuePairs, DiscardDropsWhatWasQueuedAtTheNextPop)
{
    AudioOutputQueue queue(1, 8);
    const std::vector<float> five{1, 1, 1, 1, 1};
    ASSERT_TRUE(queue.push(five, 0));
    queue.discard();
    const std::vector<float> two{2, 2};
    ASSERT_TRUE(queue.push(two, 0));  // kept
    EXPECT_FALSE(queue.push(two, 0));  // the discarded frames still hold their room
    std::vector<float> out(4, -1.0f);
    EXPECT_EQ(queue.pop(out.data(), 4, 1), 2);
    EXPECT_EQ(out, (std::vector<float>{2, 2, 0, 0}));
    EXPECT_EQ(queue.framesPlayed(), 2);
    EXPECT_TRUE(queue.push(std::vector<float>(8, 3.0f), 0));  // room again
}

// The player side of a stream: stopping it drops what was queued and plays
// silence while the stream runs on; play() needs a running stream.
TEST(AudioOutputPlayerSide, StopPlayerDropsTheQueueUntilPlay)
{
    MemoryAudioSystem system;
    auto opened = system.openOutput(AudioOutputConfig{});
    ASSERT_TRUE(opened);
    auto* stream = static_cast<MemoryAudioSystem::Output*>(opened->get());
    EXPECT_FALSE(stream->play());  // not started
    ASSERT_TRUE(stream->start());
    EXPECT_TRUE(stream->isPlaying());

    const std::vector<float> half(10, 0.5f);
    ASSERT_TRUE(stream->enqueue(half, 0));
    stream->stopPlayer();
    const std::vector<float> quarter(10, 0.25f);
    ASSERT_TRUE(stream->enqueue(quarter, 0));  // waits for play()
    AudioBuffer played = stream->pull(5);
    EXPECT_EQ(played.sample(0, 0), 0.0f);
    EXPECT_TRUE(stream->isRunning());
    EXPECT_EQ(stream->queuedFrames(), 10);  // the stopped player gave the dropped room back

    ASSERT_TRUE(stream->play());
    played = stream->pull(12);
    EXPECT_EQ(played.sample(0, 0), 0.25f);
    EXPECT_EQ(played.sample(0, 9), 0.25f);
    EXPECT_EQ(played.sample(0, 10), 0.0f);

    stream->vanish();
    EXPECT_FALSE(stream->play());
}

// The device thread pops while another thread discards and pushes: every
// frame it plays is one that was pushed, none comes back after a discard.
TEST(AudioOutputPlayerSide, DiscardIsSafeWhileTheDevicePops)
{
    AudioOutputQueue queue(1, 64);
    std::atomic<bool> done{false};
    std::atomic<bool> sawStale{false};
    std::thread device([&] {
        std::vector<float> out(16);
        float last = 0;
        while (!done.load()) {
            queue.pop(out.data(), 16, 1);
            for (float v : out) {
                if (v != 0 && v < last)
                    sawStale.store(true);
                if (v != 0)
                    last = v;
            }
        }
    });
    for (int i = 1; i <= 2000; ++i) {
        queue.discard();
        queue.push(std::vector<float>(8, float(i)), 0);
    }
    done.store(true);
    device.join();
    EXPECT_FALSE(sawStale.load());
}

}  // namespace AudioOutputPlayerSideTest_cpp
