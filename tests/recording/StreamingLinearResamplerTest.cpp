/*
 * Checks two linear resamplers on ramps, where each sample equals its own position, so an output
 * directly shows the place it was read from. The streaming one carries its last sample and a
 * fractional read position from call to call, and must give the same samples however the input is
 * cut. The stateless one handles each buffer alone and rounds its output count to the nearest
 * number.
 */
#include "recording/StreamingLinearResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvallet {
namespace StreamingLinearResamplerTest_cpp {

namespace {

std::vector<float> ramp(std::size_t n, float from = 0)
{
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = from + float(i);
    return out;
}

// The playback feeder's case: 20 ms blocks of a 44.1 kHz stream.
TEST(StreamingLinearResamplerTest, BlocksOf960From44100JoinAsOneCall)
{
    const std::vector<float> input = ramp(1920);
    StreamingLinearResampler blocks;
    const std::vector<float> first = blocks.process(std::span(input).first(960), 44100, 48000);
    EXPECT_EQ(first.size(), 1044u);  // read positions 0, 0.91875, ... below 959
    // Output 1043 reads at 958.25625, and the next would read at 959.175, beyond the last index
    // 959. The carried sample 959 becomes index 0 of the next call, which leaves 0.175.
    EXPECT_NEAR(blocks.sourcePosition, 0.175, 1e-9);
    ASSERT_TRUE(blocks.previousSample);
    EXPECT_EQ(*blocks.previousSample, 959.0f);
    const std::vector<float> second = blocks.process(std::span(input).last(960), 44100, 48000);
    // With the carried sample in front, the indexes run to 960. Starting at 0.175, 1045 steps of
    // 0.91875 stay below that, one more than in the first block.
    EXPECT_EQ(second.size(), 1045u);

    StreamingLinearResampler once;
    const std::vector<float> whole = once.process(input, 44100, 48000);
    ASSERT_EQ(whole.size(), 2089u);
    std::vector<float> joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    ASSERT_EQ(joined.size(), whole.size());
    for (std::size_t k = 0; k < whole.size(); ++k) {
        ASSERT_NEAR(joined[k], whole[k], 1e-3) << k;
        // A ramp stays a ramp: output k reads input k × 0.91875.
        ASSERT_NEAR(whole[k], double(k) * 0.91875, 1e-3) << k;
    }
}

TEST(StreamingLinearResamplerTest, ASingleSampleIsCarriedIntoTheNextCall)
{
    StreamingLinearResampler resampler;
    const std::vector<float> one{5.0f};
    // Interpolation needs a right-hand neighbour, and a lone sample has none, so it is stored and
    // not output.
    EXPECT_TRUE(resampler.process(one, 44100, 48000).empty());
    EXPECT_EQ(resampler.sourceRate, 44100);
    EXPECT_EQ(resampler.toRate, 48000);
    ASSERT_TRUE(resampler.previousSample);
    EXPECT_EQ(*resampler.previousSample, 5.0f);
    const std::vector<float> next{6.0f, 7.0f};
    const std::vector<float> out = resampler.process(next, 44100, 48000);
    // A fourth read at 2.75625 would pass the last index, 2.
    ASSERT_EQ(out.size(), 3u);  // positions 0, 0.91875, 1.8375 over 5, 6, 7
    EXPECT_FLOAT_EQ(out[0], 5.0f);
    EXPECT_NEAR(out[1], 5.91875, 1e-5);
    EXPECT_NEAR(out[2], 6.8375, 1e-5);
}

TEST(StreamingLinearResamplerTest, ANewSourceRateDropsTheCarriedSampleAndPosition)
{
    StreamingLinearResampler resampler;
    (void)resampler.process(ramp(100), 44100, 48000);
    const std::vector<float> out = resampler.process(ramp(10, 1000), 32000, 48000);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], 1000.0f);  // not 99, the sample carried from the old rate
    EXPECT_EQ(resampler.sourceRate, 32000);
    // The step is 32000 / 48000, so output 13 reads at 8.667 and a further one would read at
    // 9.333.
    EXPECT_EQ(out.size(), 14u);  // positions 0, 2/3, ... below 9
}

TEST(StreamingLinearResamplerTest, RatesWithinOneHertzPassThroughAndClearTheState)
{
    StreamingLinearResampler resampler;
    (void)resampler.process(ramp(100), 44100, 48000);
    const std::vector<float> input = ramp(7);
    EXPECT_EQ(resampler.process(input, 48000.9, 48000), input);
    // Zero rates and no carried sample mean that no stream is under way, so a later conversion
    // starts afresh.
    EXPECT_EQ(resampler.sourceRate, 0);
    EXPECT_EQ(resampler.toRate, 0);
    EXPECT_EQ(resampler.sourcePosition, 0);
    EXPECT_FALSE(resampler.previousSample);
    // Empty input and a rate of zero or less yield no samples. The stateless function differs:
    // given a source rate of 0 it returns its input unchanged.
    EXPECT_TRUE(resampler.process({}, 44100, 48000).empty());
    EXPECT_TRUE(resampler.process(input, -1, 48000).empty());
    EXPECT_TRUE(resampler.process(input, 44100, 0).empty());
}

struct StatelessCase {
    std::size_t inputs;
    double from;
    double to;
    std::size_t outputs;
    double step;  // input positions per output sample
};

class ResampleLinearTest : public ::testing::TestWithParam<StatelessCase> {};

TEST_P(ResampleLinearTest, GivesTheNearestCountFromPositionZero)
{
    const StatelessCase c = GetParam();
    const std::vector<float> input = ramp(c.inputs, 10);
    const std::vector<float> out = resampleLinear(input, c.from, c.to);
    ASSERT_EQ(out.size(), c.outputs);
    // The last read can pass the end, and then the final sample is held. 960 inputs give 960 /
    // 0.91875 = 1044.9, rounded to 1045, so output 1044 would read at 959.175 and is held at 959.
    for (std::size_t k = 0; k < out.size(); ++k)
        EXPECT_NEAR(out[k], 10 + std::min(double(k) * c.step, double(c.inputs - 1)), 1e-3) << k;
}

// The last two rows take the copying path, hence step 1: rates within one hertz, and a source rate
// of 0. In the first row 3 inputs shrink to a single output.
INSTANTIATE_TEST_SUITE_P(Rates, ResampleLinearTest,
                         ::testing::Values(StatelessCase{3, 48000, 16000, 1, 3.0},
                                           StatelessCase{960, 44100, 48000, 1045, 0.91875},
                                           StatelessCase{1, 44100, 48000, 1, 0.91875},
                                           StatelessCase{100, 96000, 48000, 50, 2.0},
                                           StatelessCase{5, 48000, 48000.5, 5, 1.0},
                                           StatelessCase{5, 0, 48000, 5, 1.0}));

}  // namespace

}  // namespace StreamingLinearResamplerTest_cpp
}  // namespace corvallet
