/*
 * Checks the arithmetic of media times and the channel layouts of audio buffers on small hand-made
 * values. The time cases expect comparison and conversion to go by the ratio of value to scale,
 * not by the stored pair. The buffer cases build samples in one layout and read the channels back,
 * also after conversion to the other.
 */
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MediaTimeTest_cpp {

using namespace corvallet;

TEST(MediaTimeTest, ComparesExactlyAcrossScales)
{
    // Both are 0.04 s; one sample less, 1919/48000, must already sort below.
    EXPECT_EQ((MediaTime{1, 25}), (MediaTime{1920, 48000}));
    EXPECT_LT((MediaTime{1919, 48000}), (MediaTime{1, 25}));
    EXPECT_GT((MediaTime{1001, 30000}), (MediaTime{1, 30}));
    EXPECT_EQ(MediaTime::invalid(), MediaTime::invalid());
    // An invalid time still has a place in the order, before even negative times.
    EXPECT_LT(MediaTime::invalid(), (MediaTime{-5, 1}));
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
}

TEST(MediaTimeTest, ConvertsAndAdvances)
{
    EXPECT_EQ((MediaTime{1, 3}).convertedTo(1000).value, 333);
    // 666.67 goes to the nearest value, and its negative mirrors it; truncation would give 666.
    EXPECT_EQ((MediaTime{2, 3}).convertedTo(1000).value, 667);
    EXPECT_EQ((MediaTime{-2, 3}).convertedTo(1000).value, -667);
    EXPECT_EQ(MediaTime::fromSeconds(1.5, 1000), (MediaTime{1500, 1000}));
    EXPECT_FALSE(MediaTime::fromSeconds(NAN, 1000).isValid());
    // 1024 samples at 44.1 kHz on a 1/1000 clock cannot stay exact there.
    const MediaTime advanced = (MediaTime{0, 1000}).advancedBySamples(1024, 44100);
    EXPECT_EQ(advanced, (MediaTime{1024, 44100}));
    EXPECT_EQ((MediaTime{0, 48000}).advancedBySamples(480, 48000), (MediaTime{480, 48000}));
    // Asserted first because the next line dereferences the result; tick 7 gives 7 * 1001 = 7007.
    ASSERT_TRUE(MediaTime::fromTimeBase(7, 1001, 30000));
    EXPECT_EQ(*MediaTime::fromTimeBase(7, 1001, 30000), (MediaTime{7007, 30000}));
    EXPECT_FALSE(MediaTime::fromTimeBase(1, 0, 30000));
}

TEST(AudioBufferTest, LayoutsHoldTheSameChannels)
{
    AudioBuffer planar = AudioBuffer::fromSamples(AudioBuffer::Layout::planar, 2, {1, 2, 3, 10, 20, 30}, 48000);
    EXPECT_EQ(planar.frameCount(), 3);
    AudioBuffer interleaved = planar.convertedTo(AudioBuffer::Layout::interleaved);
    EXPECT_EQ(interleaved.samples(), (std::vector<float>{1, 10, 2, 20, 3, 30}));
    EXPECT_EQ(interleaved.channel(1), (std::vector<float>{10, 20, 30}));
    // An index beyond the channels reads the last one.
    EXPECT_EQ(interleaved.channel(5), (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(planar.planarChannel(0).size(), 3u);
    // Interleaved samples of one channel don't lie side by side, so there is no run to give.
    EXPECT_TRUE(interleaved.planarChannel(0).empty());
    // A ragged sample count loses the incomplete frame, never reads past it.
    EXPECT_EQ(AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, 2, {1, 2, 3}, 48000).frameCount(), 1);
    AudioBuffer silent(AudioBuffer::Layout::planar, 3, 4, 48000);
    // Six samples for four frames: the last two are dropped.
    const std::vector<float> ones{1, 1, 1, 1, 1, 1};
    silent.setChannel(2, ones);
    EXPECT_EQ(silent.channel(2), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(silent.channel(0), (std::vector<float>{0, 0, 0, 0}));
}

}  // namespace MediaTimeTest_cpp
