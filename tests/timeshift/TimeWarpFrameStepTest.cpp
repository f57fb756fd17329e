/*
 * Checks the frame arithmetic used for stepping through a list of recorded segments. Positions are
 * a segment index plus a frame index, and the tables pin how a step crosses segment boundaries,
 * how many frames a step size stands for, and how frame durations and times turn into whole frame
 * numbers. The expected values are exact integers, so a change in rounding or clamping shows up as
 * a failing row. The tests share no state and can run in any order.
 */
#include "timeshift/TimeWarpFrameStep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvallet {
namespace TimeWarpFrameStepTest_cpp {

namespace {

using TimeWarpFrameStep::Position;
using TimeWarpFrameStep::Span;

struct AdvanceCase {
    // Becomes the test's name suffix, so it must be unique in the table and hold only characters
    // that GoogleTest accepts there: letters and digits, no spaces.
    const char* name;
    QList<int> counts;
    Position from;
    int frames;
    Position expected;
};

class TimeWarpAdvanceTest : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(TimeWarpAdvanceTest, LandsOnTheFrameAcrossSegmentsAndStopsAtTheEnds)
{
    const AdvanceCase& c = GetParam();
    QList<Span> spans;
    // Every span gets the same 1/30 s frame duration, so the rows differ only in frame counts.
    for (int count : c.counts)
        spans.append(Span{count, MediaTime{1, 30}});
    const Position got = TimeWarpFrameStep::advance(c.from, c.frames, spans);
    EXPECT_EQ(got.segment, c.expected.segment);
    EXPECT_EQ(got.frame, c.expected.frame);
}

// Expected positions follow from laying the segments end to end. With counts 30, 20, 40, frame 10
// of segment 0 plus 40 is overall frame 50, the first of segment 2; frame 35 of segment 2 is
// overall 85, and 80 back gives 5. In the last row the empty segment takes up one step: from 29,
// one step lands on it and the second on frame 0 of segment 2.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeWarpAdvanceTest,
    ::testing::Values(AdvanceCase{"forwardAcrossTwoBoundaries", {30, 20, 40}, {0, 10}, 40, {2, 0}},
                      AdvanceCase{"forwardOneFurther", {30, 20, 40}, {0, 11}, 40, {2, 1}},
                      AdvanceCase{"backAcrossTwoBoundaries", {30, 20, 40}, {2, 35}, -80, {0, 5}},
                      AdvanceCase{"tenForwardFromFrame95", {100, 100}, {0, 95}, 10, {1, 5}},
                      AdvanceCase{"tenBackFromFrame3", {100, 60}, {1, 3}, -10, {0, 93}},
                      AdvanceCase{"forwardFromTheNewestLastFrameStays", {30, 20}, {1, 19}, 1, {1, 19}},
                      AdvanceCase{"backFromTheOldestFirstFrameStays", {30, 20}, {0, 0}, -1, {0, 0}},
                      AdvanceCase{"pastTheEndStopsOnTheLastFrame", {30, 20}, {0, 5}, 1000, {1, 19}},
                      AdvanceCase{"beforeTheStartStopsOnTheFirstFrame", {30, 20}, {1, 5}, -1000, {0, 0}},
                      AdvanceCase{"lastFrameToTheNextSegmentsFirst", {30, 20}, {0, 29}, 1, {1, 0}},
                      AdvanceCase{"firstFrameToThePreviousSegmentsLast", {30, 20}, {1, 0}, -1, {0, 29}},
                      AdvanceCase{"segmentBeyondTheListIsTheNewest", {30, 20}, {7, 3}, 1, {1, 4}},
                      AdvanceCase{"negativeFrameIsFrameZero", {30, 20}, {1, -4}, 0, {1, 0}},
                      AdvanceCase{"zeroFrameSegmentCountsAsOne", {30, 0, 20}, {0, 29}, 2, {2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeWarpFrameStepTest, AdvanceWithoutSpansKeepsThePosition)
{
    // With no segments there is no end to clamp to, so even a step of 5 returns the input
    // unchanged.
    EXPECT_EQ(TimeWarpFrameStep::advance({3, 7}, 5, {}), (Position{3, 7}));
}

TEST(TimeWarpFrameStepTest, FramesPerStepOfEachStepKind)
{
    struct Row {
        FrameStepSize size;
        MediaTime duration;
        int frames;
    };
    // One second is the rate rounded to whole frames: 30000/1001 is about 29.97 and gives 30. A
    // zero value or zero scale has no usable rate and gives 0.
    const Row rows[] = {
        {FrameStepSize::frame, {1, 30}, 1},         {FrameStepSize::tenFrames, {1, 30}, 10},
        {FrameStepSize::second, {1, 30}, 30},       {FrameStepSize::second, {1001, 30000}, 30},
        {FrameStepSize::second, {1, 25}, 25},       {FrameStepSize::second, {1000, 29970}, 30},
        {FrameStepSize::second, {2380, 71400}, 30}, {FrameStepSize::second, {0, 30}, 0},
        {FrameStepSize::second, {1, 0}, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TimeWarpFrameStep::framesPerStep(row.size, row.duration), row.frames)
            << row.duration.value << "/" << row.duration.scale;
}

TEST(TimeWarpFrameStepTest, FrameDurationIsExactOrNone)
{
    // 120 frames have 119 intervals between them, so the scale becomes 600 × 119 = 71400 while the
    // value stays 2380.
    const std::optional<MediaTime> exact = TimeWarpFrameStep::frameDuration({2380, 600}, 120);
    // Stops the test here when there is no value, as the lines below dereference it.
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->value, 2380);
    EXPECT_EQ(exact->scale, 71400);
    // Equality compares the time itself, not the fields: 2380/71400 equals 1/30.
    EXPECT_EQ(*exact, (MediaTime{1, 30}));
    // A single frame has no interval to measure.
    EXPECT_FALSE(TimeWarpFrameStep::frameDuration({2380, 600}, 1));
    EXPECT_FALSE(TimeWarpFrameStep::frameDuration({0, 600}, 10));
    EXPECT_FALSE(TimeWarpFrameStep::frameDuration(MediaTime::invalid(), 10));
    // Three intervals would need a scale of 3,000,000,000, beyond a 32-bit integer, so no duration
    // is returned instead of a rounded one.
    EXPECT_FALSE(TimeWarpFrameStep::frameDuration({5, 1'000'000'000}, 4));
}

TEST(TimeWarpFrameStepTest, DefaultFrameDurationFollowsTheNominalRate)
{
    EXPECT_EQ(TimeWarpFrameStep::defaultFrameDuration(29.97).scale, 29970);
    EXPECT_EQ(TimeWarpFrameStep::defaultFrameDuration(30).scale, 30000);
    // A rate that is not a number falls back to 25 frames per second; the next two rows show the
    // limits of 1 and 240.
    EXPECT_EQ(TimeWarpFrameStep::defaultFrameDuration(std::numeric_limits<double>::quiet_NaN()).scale, 25000);
    EXPECT_EQ(TimeWarpFrameStep::defaultFrameDuration(0.5).scale, 1000);
    EXPECT_EQ(TimeWarpFrameStep::defaultFrameDuration(1000).scale, 240000);
    EXPECT_EQ(TimeWarpFrameStep::defaultFrameDuration(30).value, 1000);
}

}  // namespace

}  // namespace TimeWarpFrameStepTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace TimeWarpFrameStepTest_cpp {

namespace {

TEST(TimeWarpFrameStepTest, FrameAtIsExactAtFineTimescales)
{
    using TimeWarpFrameStep::Span;
    struct Case {
        const char* name;
        MediaTime time;
        Span span;
        int frame;
    };
    constexpr std::int32_t kNano = 1'000'000'000;
    constexpr std::int32_t kFinest = std::numeric_limits<std::int32_t>::max();
    // A time counts as the next frame once it is within a quarter frame of that frame's start.
    // With 20-unit frames, 14 is 0.7 of a frame and stays on 0, while 16 is 0.8 and gives 1.
    // Results stay between 0 and the span's count minus one, so 25 frames end at 24.
    const Case cases[] = {
        {"the second frame's start", {20, 600}, {100, {20, 600}}, 1},
        {"0.7 of a frame: still the first", {14, 600}, {100, {20, 600}}, 0},
        {"0.8 of a frame: within a quarter of the next", {16, 600}, {100, {20, 600}}, 1},
        // 4·v·fs is 1.44e22 here: past 64 bits.
        {"an hour at nanoseconds", {3600LL * kNano, kNano}, {200'000, {33'333'333, kNano}}, 108'000},
        {"the largest times, clamped to the last frame", {std::int64_t(1) << 62, kFinest}, {25, {1, kFinest}}, 24},
        {"before the segment", {-5, 600}, {100, {20, 600}}, 0},
        {"no frame duration", {20, 600}, {100, MediaTime::invalid()}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeWarpFrameStep::frameAt(c.time, c.span), c.frame) << c.name;
}

}  // namespace

}  // namespace TimeWarpFrameStepTest_cpp
}  // namespace corvallet
