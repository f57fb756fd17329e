/*
 * Checks the arithmetic that mixes several rows of samples into one output bus: pan gains, delay
 * in frames, the level shown, which rows play and the mix itself. The parts are tested alone
 * first, then the mix combines routes, sends, mutes, volume and pan. Routing only points at its
 * tables, so they must stay alive while it is used; the sends, mute and solo pointers may be null.
 */
#include "audio/OutputBusMix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace OutputBusMixTest_cpp {

using namespace corvallet;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(OutputBusMix, EqualPowerPan)
{
    // The expected gains are the cosine and sine of (pan + 1) x 45 degrees. A pan of 0.5 gives
    // 67.5 degrees, so 0.383 left and 0.924 right, and the squares add up to 1. Values beyond
    // either end count as that end, and NaN as the centre.
    const struct {
        float pan;
        float left;
        float right;
    } cases[] = {
        {-1.0f, 1.0f, 0.0f},          {-5.0f, 1.0f, 0.0f},          {0.0f, 0.7071068f, 0.7071068f},
        {0.5f, 0.3826834f, 0.9238795f}, {-0.5f, 0.9238795f, 0.3826834f}, {1.0f, 0.0f, 1.0f},
        {7.0f, 0.0f, 1.0f},           {kNaN, 0.7071068f, 0.7071068f},
    };
    for (const auto& c : cases) {
        const auto gains = OutputBusMix::panGains(c.pan);
        EXPECT_NEAR(gains.left, c.left, 1e-6) << c.pan;
        EXPECT_NEAR(gains.right, c.right, 1e-6) << c.pan;
    }
}

TEST(OutputBusMix, DelayFrames)
{
    // Frames are milliseconds x rate / 1000, so 10 ms at 48000 is 480. The delay stops at 2000 ms,
    // which is why 3000 also gives 96000, but infinity counts as no delay and not as the longest
    // one.
    const struct {
        std::optional<double> delayMs;
        double rate;
        std::uint32_t frames;
    } cases[] = {
        {std::nullopt, 48000, 0},
        {-5.0, 48000, 0},
        {0.0, 48000, 0},
        {std::nan(""), 48000, 0},
        {INFINITY, 48000, 0},
        {10.0, 48000, 480},
        {2000.0, 48000, 96000},
        {3000.0, 48000, 96000},
        {1.5, 1000, 2},  // halves round away from zero
        {1.4, 1000, 1},
        {10.0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputBusMix::delayFrames(c.delayMs, c.rate), c.frames) << c.delayMs.value_or(-1) << " " << c.rate;
}

TEST(OutputBusMix, LevelIsDecibelsOverSixty)
{
    const std::vector<float> silence(64, 0.0f);
    const std::vector<float> full(64, 1.0f);
    const std::vector<float> tenth(64, 0.1f);
    const std::vector<float> half(64, 0.5f);
    const std::vector<float> thousandth(64, 0.001f);
    const std::vector<float> over(64, -4.0f);
    std::vector<float> alternating(64);
    for (std::size_t k = 0; k < alternating.size(); ++k)
        alternating[k] = k % 2 ? 0.1f : 0.0f;  // mean square 0.005
    // The level is (dB + 60) / 60, kept between 0 and 1: 0.1 is -20 dB and gives 40 / 60. An empty
    // right side means mono. The alternating case averages the squares, (0 + 0.01) / 2 = 0.005,
    // which is about -23 dB and a level near 0.617.
    const struct {
        const char* name;
        std::vector<float> left;
        std::vector<float> right;
        float level;
    } cases[] = {
        {"silence", silence, {}, 0.0f},
        {"empty", {}, {}, 0.0f},
        {"full scale", full, {}, 1.0f},
        {"above full scale", over, {}, 1.0f},
        {"-20 dB", tenth, {}, 40.0f / 60.0f},
        {"-60 dB", thousandth, {}, 0.0f},
        {"mean over frames", alternating, {}, float((20 * std::log10(std::sqrt(0.005)) + 60) / 60)},
        {"louder side per frame", tenth, half, float((20 * std::log10(0.5) + 60) / 60)},
        {"louder side left", half, tenth, float((20 * std::log10(0.5) + 60) / 60)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(OutputBusMix::level(c.left, c.right), c.level, 1e-5) << c.name;
}

// Which rows reach bus column 1 of a five-row matrix with every cell on.
TEST(OutputBusMix, MuteAndSoloDecideWhichRowsPlay)
{
    const OutputRouteMatrix routes(5, QList<bool>{true, true});
    // Any solo, even one on row 3, silences those of rows 0 to 2 that are not soloed themselves.
    // Rows 3 and 4 ignore solo and stop only when muted. A mute wins over a solo on the same row.
    const struct {
        const char* name;
        QSet<int> muted;
        QSet<int> solo;
        std::vector<bool> plays;  // rows 0...4
    } cases[] = {
        {"neither", {}, {}, {true, true, true, true, true}},
        {"solo track 1", {}, {1}, {false, true, false, true, true}},
        {"solo LTC only affects no track", {}, {3}, {false, false, false, true, true}},
        {"muted LTC whatever the solo", {3}, {3}, {false, false, false, false, true}},
        {"muted soloed track", {1}, {1}, {false, false, false, true, true}},
        {"muted caller", {4}, {}, {true, true, true, true, false}},
    };
    for (const auto& c : cases) {
        const OutputBusMix::Routing routing{&routes, nullptr, &c.muted, &c.solo};
        for (int row = 0; row < 5; ++row)
            EXPECT_EQ(OutputBusMix::rowContributes(routing, row, 1, 10), c.plays[std::size_t(row)])
                << c.name << " row " << row;
    }
}

TEST(OutputBusMix, MissingCellsAreSilentAndMissingSendsNeutral)
{
    // The rows have different lengths on purpose: a cell beyond the end of its row counts as off.
    const OutputRouteMatrix routes{{true, false}, {true}, {}};
    const OutputSendMatrix sends{{OutputSend{0.5f, 1.0f}}};
    const OutputBusMix::Routing routing{&routes, &sends, nullptr, nullptr};
    EXPECT_TRUE(OutputBusMix::rowContributes(routing, 0, 0, 1));
    EXPECT_FALSE(OutputBusMix::rowContributes(routing, 0, 1, 1));  // off
    EXPECT_FALSE(OutputBusMix::rowContributes(routing, 1, 1, 1));  // no column
    EXPECT_FALSE(OutputBusMix::rowContributes(routing, 2, 0, 1));  // empty row
    EXPECT_FALSE(OutputBusMix::rowContributes(routing, 3, 0, 1));  // no row
    EXPECT_FALSE(OutputBusMix::rowContributes(routing, -1, 0, 1));
    EXPECT_FALSE(OutputBusMix::rowContributes(routing, 0, 0, 0));  // no samples
    EXPECT_EQ(OutputBusMix::sendAt(&sends, 0, 0), (OutputSend{0.5f, 1.0f}));
    // Where a send is missing the answer is gain 1 and pan 0, so a routed row without a send plays
    // unchanged at the centre.
    EXPECT_EQ(OutputBusMix::sendAt(&sends, 0, 1), (OutputSend{1.0f, 0.0f}));
    EXPECT_EQ(OutputBusMix::sendAt(&sends, 7, 0), (OutputSend{1.0f, 0.0f}));
    EXPECT_EQ(OutputBusMix::sendAt(nullptr, 0, 0), (OutputSend{1.0f, 0.0f}));
}

TEST(OutputBusMix, MixesRowsWithGainVolumeAndPan)
{
    const std::vector<float> a{1.0f, 1.0f, 1.0f, 1.0f};
    const std::vector<float> b{0.5f, 0.5f};
    const std::vector<float> c{2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
    // The spans only refer to the vectors above, whose lengths of four, two and six frames differ
    // so that the length rule shows.
    const std::vector<std::span<const float>> rows{a, b, c};
    const OutputRouteMatrix routes{{true}, {true}, {true}};
    const OutputSendMatrix sends{{OutputSend{0.5f, 0.5f}}, {OutputSend{2.0f, -1.0f}}};  // row 2: neutral
    const OutputBusMix::Routing routing{&routes, &sends, nullptr, nullptr};

    std::vector<float> left;
    std::vector<float> right;
    // The mono mix leaves pan out: row 1 is panned hard left but adds its full 2.0 x 0.5 x 0.5.
    ASSERT_TRUE(OutputBusMix::mix(rows, routing, 0, 0.5f, false, left, right));
    // Mono: the length of row 0; row 1 adds over its two frames, row 2 over four.
    // 0.25 x 1 + 1 x 0.5 + 0.5 x 2 on frames 0-1; without row 1 on 2-3.
    EXPECT_EQ(left, (std::vector<float>{1.75f, 1.75f, 1.25f, 1.25f}));
    EXPECT_TRUE(right.empty());

    ASSERT_TRUE(OutputBusMix::mix(rows, routing, 0, 1.0f, true, left, right));
    // Each term is send gain x pan gain x sample, at volume 1. That makes about 2.606 on the left
    // and 1.876 on the right, where row 1 adds nothing.
    const float l = 0.5f * 0.3826834f * 1 + 2.0f * 1.0f * 0.5f + 1.0f * 0.7071068f * 2;
    const float r = 0.5f * 0.9238795f * 1 + 0.0f + 1.0f * 0.7071068f * 2;
    ASSERT_EQ(left.size(), 4u);
    ASSERT_EQ(right.size(), 4u);
    EXPECT_NEAR(left[0], l, 1e-5);
    EXPECT_NEAR(right[1], r, 1e-5);
    // Row 1 has ended after two frames, so its 2.0 x 1.0 x 0.5 = 1.0 is gone from the left side.
    EXPECT_NEAR(left[3], l - 1.0f, 1e-5);
    EXPECT_NEAR(right[3], r, 1e-5);

    // Nothing routed to column 1: nothing to play.
    EXPECT_FALSE(OutputBusMix::mix(rows, routing, 1, 1.0f, true, left, right));
    // The vectors still held the stereo mix, so a mix without any row has to empty them.
    EXPECT_TRUE(left.empty());
    EXPECT_TRUE(right.empty());
}

TEST(OutputBusMix, FirstContributingRowSetsTheLengthAndBadGainsAreSilent)
{
    // The muted row comes first and has one frame. If it set the length, the result would have one
    // frame and not the two of shortRow, the first row that plays.
    const std::vector<float> muted{9.0f};
    const std::vector<float> shortRow{1.0f, 1.0f};
    const std::vector<float> longRow{1.0f, 1.0f, 1.0f};
    const std::vector<std::span<const float>> rows{muted, shortRow, longRow};
    const OutputRouteMatrix routes{{true}, {true}, {true}};
    const QSet<int> mutedRows{0};
    // A NaN or infinite gain counts as 0, but its row still contributes: mix returns true and
    // shortRow sets the length, giving two silent frames.
    const OutputSendMatrix sends{{}, {OutputSend{kNaN, 0}}, {OutputSend{INFINITY, 0}}};
    const OutputBusMix::Routing routing{&routes, &sends, &mutedRows, nullptr};
    std::vector<float> left;
    std::vector<float> right;
    ASSERT_TRUE(OutputBusMix::mix(rows, routing, 0, 1.0f, false, left, right));
    EXPECT_EQ(left, (std::vector<float>{0.0f, 0.0f}));

    const OutputSendMatrix fine{{}, {OutputSend{1, 0}}};
    const OutputBusMix::Routing withVolume{&routes, &fine, &mutedRows, nullptr};
    // A NaN volume silences the rows in the same way, although their sends are fine.
    ASSERT_TRUE(OutputBusMix::mix(rows, withVolume, 0, kNaN, false, left, right));
    EXPECT_EQ(left, (std::vector<float>{0.0f, 0.0f}));
}

}  // namespace

}  // namespace OutputBusMixTest_cpp
