// A stream of blocks told to the follower as a take's lane tells them: each
// block's capture time (its device's clock against the host's, its stamp
// read to a sample and late by a wake) against where its first sample lies
// in what the follower gave out. A device on the host clock, however its
// stamps wander within a few samples, passes through sample for sample; one
// whose clock runs apart is held to its capture times.
#include "recording/DeviceClockFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace corvallet {
namespace DeviceClockFollowerTest_cpp {

namespace {

constexpr int kBlockFrames = 256;
constexpr double kRate = 48000;

struct FollowCase {
    const char* name;
    double ppm;             // how much faster the device's clock runs than the host's
    int firstLateSamples;   // how much later than the least the first block's stamp came
    int wanderSamples;      // each block's stamp late by up to this, the least of a second a sample or so
    double seconds;
    // Passes through sample for sample (no resampling at all), or is held
    // to its capture times within this at the end (samples).
    bool untouched;
    double endWithin;
    // Every `stepEvery` seconds the stamps step by `stepSamples` more (each
    // step the other way round when `stepsTurn`); and whether the lane is
    // held within `endWithin` all through after its first two minutes, not
    // only at the end.
    double stepSamples = 0;
    double stepEvery = 0;
    bool stepsTurn = true;
    bool throughout = false;
};

class DeviceClockFollowerTest : public ::testing::TestWithParam<FollowCase> {};

}  // namespace

TEST_P(DeviceClockFollowerTest, FollowsOnlyWhatItsStampsCanTell)
{
    const FollowCase& device = GetParam();
    DeviceClockFollower follower;
    std::mt19937 random(127);
    std::uniform_int_distribution<int> wander(0, device.wanderSamples);
    std::vector<float> in;
    std::vector<float> out;
    std::int64_t laid = 0;  // where the next block's first sample lies, in what was given out
    double worstEnd = 0;
    const auto blocks = std::int64_t(device.seconds * kRate / kBlockFrames);
    for (std::int64_t k = 0; k < blocks; ++k) {
        // The block's first frame on the host clock, in samples, read to a
        // sample; the lane lays the first block at its own stamp.
        const double host = double(k * kBlockFrames) / (1 + device.ppm * 1e-6);
        const std::int64_t late = k == 0 ? device.firstLateSamples : wander(random);
        double stepped = 0;
        if (device.stepEvery > 0) {
            const auto steps = std::int64_t(host / kRate / device.stepEvery);
            stepped = device.stepsTurn ? (steps % 2) * device.stepSamples : double(steps) * device.stepSamples;
        }
        const std::int64_t stamp = std::llround(host + stepped) + late - device.firstLateSamples;
        std::vector<float> block(kBlockFrames);
        for (int i = 0; i < kBlockFrames; ++i)
            block[std::size_t(i)] = float(0.5 * std::sin(2 * std::numbers::pi * 1000 * double(k * kBlockFrames + i) / kRate));
        // Where this block's first sample lies, and where it should (the
        // first block was laid at its own stamp, `firstLateSamples` late).
        const double laidAt = double(laid) + follower.pending();
        if (k > 0)
            follower.observe(stamp, double(stamp) - std::round(laidAt));
        if (k > blocks - 200 || (device.throughout && double(k * kBlockFrames) > 120 * kRate))
            worstEnd = std::max(worstEnd, std::abs(host + stepped - device.firstLateSamples - laidAt));
        const std::size_t before = out.size();
        follower.process(block, out);
        laid += std::int64_t(out.size() - before);
        in.insert(in.end(), block.begin(), block.end());
    }
    if (device.untouched) {
        EXPECT_EQ(follower.ratio(), 1.0);
        ASSERT_EQ(out.size(), in.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < in.size(); ++i)
            differing += out[i] != in[i];
        EXPECT_EQ(differing, 0u) << "of " << in.size() << " samples";
    } else {
        EXPECT_LE(worstEnd, device.endWithin) << "ratio " << follower.ratio();
        // A device that runs fast gives more samples than its time: fewer go out.
        const double drift = device.stepsTurn || device.stepEvery <= 0
                                 ? device.ppm
                                 : device.ppm - device.stepSamples / (device.stepEvery * kRate) * 1e6;
        EXPECT_NEAR((1 - follower.ratio()) * 1e6, drift, 10.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceClockFollowerTest,
    ::testing::Values(
        // A JACK server's cycles on the host clock: stamps read to a sample,
        // the first three samples later than the least.
        FollowCase{"onTheHostClockFirstStampLate", 0, 3, 2, 60, true, 0},
        FollowCase{"onTheHostClockStampsWandering", 0, 0, 3, 60, true, 0},
        FollowCase{"onTheHostClockFirstStampEarly", 0, -3, 1, 60, true, 0},
        // The first stamp 20 samples late: the lane is brought to its
        // stamps, and learns no rate from it.
        FollowCase{"onTheHostClockFirstStampTwentyLate", 0, 20, 2, 60, false, DeviceClockFollower::kUnresolvedSamples + 4},
        // Sound cards a crystal's spread apart, followed to within the
        // stamps' resolution and a sample.
        FollowCase{"hundredPpmFast", 100, 2, 3, 600, false, DeviceClockFollower::kUnresolvedSamples + 4},
        FollowCase{"fiftyPpmSlow", -50, 0, 3, 600, false, DeviceClockFollower::kUnresolvedSamples + 4},
        FollowCase{"tenPpmFast", 10, 1, 2, 600, false, DeviceClockFollower::kUnresolvedSamples + 4},
        // Clocks closer than any above, each for an hour: held to their
        // capture times all through, not only once the error is plain.
        FollowCase{"fivePpmFastForAnHour", 5, 1, 2, 3600, false, DeviceClockFollower::kUnresolvedSamples + 4, 0, 0, true, true},
        FollowCase{"twentyPpmSlowForAnHour", -20, 0, 3, 3600, false, DeviceClockFollower::kUnresolvedSamples + 4, 0, 0, true, true},
        FollowCase{"fortyPpmFastForAnHour", 40, 2, 2, 3600, false, DeviceClockFollower::kUnresolvedSamples + 4, 0, 0, true, true},
        // On the host clock, its stamps stepping 3 then 4 samples away and
        // back every 7 s (within what a second's stamps cannot tell): the
        // lane never slides from them.
        FollowCase{"onTheHostClockSteppingThreeSamplesAwayAndBack", 0, 0, 1, 1200, false, DeviceClockFollower::kUnresolvedSamples + 4, 3, 7, true, true},
        FollowCase{"onTheHostClockSteppingFourSamplesAwayAndBack", 0, 0, 1, 1200, false, DeviceClockFollower::kUnresolvedSamples + 4, 4, 7, true, true},
        // Stepping 3 samples the same way every 10 s (6 ppm in steps): a
        // drift, followed.
        FollowCase{"steppingThreeSamplesOnwardEveryTenSeconds", 0, 0, 1, 1800, false, DeviceClockFollower::kUnresolvedSamples + 4, 3, 10, false, true}),
    [](const ::testing::TestParamInfo<FollowCase>& info) { return std::string(info.param.name); });

}  // namespace DeviceClockFollowerTest_cpp
}  // namespace corvallet
