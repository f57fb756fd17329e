#include "audio/HMeterPeak.h"
#include "audio/LevelMeter.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace LevelMeterTest_cpp {

using namespace corvallet;

namespace {

using std::chrono::milliseconds;

struct PeakStep {
    int afterMs;  // time since the previous step
    float level;
    float peak;   // expected after the update
};

struct PeakCase {
    const char* name;
    std::vector<PeakStep> steps;
};

void PrintTo(const PeakCase& c, std::ostream* os)
{
    *os << c.name;
}

class HMeterPeakHold : public ::testing::TestWithParam<PeakCase> {};

TEST_P(HMeterPeakHold, Sequence)
{
    ManualClock clock;
    HMeterPeak peak(clock);
    int index = 0;
    for (const PeakStep& step : GetParam().steps) {
        clock.advance(milliseconds(step.afterMs));
        peak.update(step.level);
        EXPECT_NEAR(peak.peak(), step.peak, 1e-5) << "step " << index;
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HMeterPeakHold,
    ::testing::Values(
        // 0.9 after silence holds for 2 s while lower levels arrive, then
        // falls by 0.28 x the time since the previous update.
        PeakCase{"HoldsTwoSecondsThenFalls",
                 {{100, 0.9f, 0.9f}, {1000, 0.3f, 0.9f}, {999, 0.3f, 0.9f}, {2, 0.3f, 0.9f - 0.28f * 0.002f},
                  {50, 0.3f, 0.9f - 0.28f * 0.052f}}},
        // The elapsed time counts at most 0.1 s: one update lowers by 0.028 at most.
        PeakCase{"OneUpdateFallsAtMostPoint028",
                 {{0, 0.5f, 0.5f}, {2001, 0.2f, 0.5f - 0.028f}, {5000, 0.2f, 0.5f - 0.056f}}},
        // Below a millisecond counts as one.
        PeakCase{"AtLeastOneMillisecond", {{0, 0.5f, 0.5f}, {2001, 0.2f, 0.472f}, {0, 0.2f, 0.472f - 0.00028f}}},
        PeakCase{"NeverBelowTheCurrentLevel", {{0, 0.5f, 0.5f}, {2001, 0.49f, 0.49f}, {100, 0.45f, 0.462f}}},
        PeakCase{"ZeroClearsAtOnce", {{0, 0.9f, 0.9f}, {10, 0.0f, 0.0f}, {10, 0.1f, 0.1f}}},
        PeakCase{"NaNClearsLikeZero", {{0, 0.9f, 0.9f}, {10, std::numeric_limits<float>::quiet_NaN(), 0.0f}}},
        // A new maximum during the hold moves the peak and restarts the hold.
        PeakCase{"NewMaximumRestartsTheHold",
                 {{0, 0.5f, 0.5f}, {1500, 0.7f, 0.7f}, {1900, 0.1f, 0.7f}, {200, 0.1f, 0.7f - 0.028f}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LevelMeterState, ZonesAndColours)
{
    LevelMeter meter;
    const std::pair<float, LevelMeter::Zone> cases[] = {{0.0f, LevelMeter::Zone::green},
                                                        {0.699f, LevelMeter::Zone::green},
                                                        {0.7f, LevelMeter::Zone::yellow},
                                                        {0.849f, LevelMeter::Zone::yellow},
                                                        {0.85f, LevelMeter::Zone::red},
                                                        {1.5f, LevelMeter::Zone::red}};
    for (const auto& [value, zone] : cases)
        EXPECT_EQ(meter.zone(value), zone) << value;
    EXPECT_EQ(LevelMeter::barColour(LevelMeter::Zone::yellow), (LevelMeter::Colour{0.96, 0.82, 0.0}));
    EXPECT_EQ(LevelMeter::markerColour(LevelMeter::Zone::red), (LevelMeter::Colour{1.0, 0.2, 0.2}));
}

TEST(LevelMeterState, BarAndMarkerStayOnTheMeter)
{
    LevelMeter meter;
    const std::pair<float, double> bars[] = {
        {0.0f, 0}, {0.5f, 30}, {1.0f, 60}, {1.7f, 60}, {-0.3f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& [level, width] : bars) {
        meter.level = level;
        EXPECT_EQ(meter.barWidth(60), width) << level;
    }
    EXPECT_FALSE(LevelMeter::showsMarker(0.015f));
    EXPECT_TRUE(LevelMeter::showsMarker(0.016f));
    EXPECT_EQ(LevelMeter::markerOffset(60, 0.016f), 0);  // at the leading edge
    EXPECT_NEAR(LevelMeter::markerOffset(60, 0.9f), 53, 1e-4);
    EXPECT_EQ(LevelMeter::markerOffset(60, 1.0f), 58);  // never past the trailing edge
    EXPECT_EQ(LevelMeter::markerOffset(60, 3.0f), 58);
}

}  // namespace

}  // namespace LevelMeterTest_cpp
