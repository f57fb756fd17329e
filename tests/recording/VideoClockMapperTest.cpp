/*
 * Feeds computed camera and host times to VideoClockMapper and checks when it changes its scale,
 * by how much, and where it anchors the change. No real clock is read, so each run sees the same
 * numbers. The last tests cover VideoPTSGuard, which lets through only finite times that rise.
 */
#include "recording/VideoClockMapper.h"
#include "recording/VideoPTSGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvallet {
namespace VideoClockMapperTest_cpp {

namespace {

// Frames at 25 fps of camera time; the host hands each over `lagBase` late
// plus `drift` seconds per camera second.
struct ClockCase {
    const char* name;
    // A positive drift makes the lag grow, as with a slow camera: at 0.005 the host is 0.02 + 0.6
    // = 0.62 s late after 120 s. A negative drift shrinks the lag below zero.
    double drift;
    double seconds;
    int expectedChanges;
    double expectedScale;
    double firstChangeAtLeast;  // camera time of the first change (when any)
};

class VideoClockMapperDrift : public ::testing::TestWithParam<ClockCase> {};

TEST_P(VideoClockMapperDrift, ScalesOnlyAfterThreeSteadyWindows)
{
    const ClockCase& c = GetParam();
    VideoClockMapper mapper;
    std::optional<double> firstRate;
    double firstChangeCam = -1;
    const int frames = static_cast<int>(c.seconds * 25);
    for (int i = 0; i <= frames; ++i) {
        const double cam = i / 25.0;
        const double host = cam + 0.02 + c.drift * cam;
        // Only the first rate is kept, with the frame that gave it. Further changes would show in
        // mapper.changes.
        if (auto rate = mapper.observe(cam, host); rate && !firstRate) {
            firstRate = rate;
            firstChangeCam = cam;
        }
    }
    EXPECT_EQ(mapper.changes, c.expectedChanges);
    EXPECT_NEAR(mapper.scale, c.expectedScale, 1e-9);
    EXPECT_GE(mapper.scale, 0.9);
    EXPECT_LE(mapper.scale, 1.1);
    if (c.expectedChanges > 0) {
        ASSERT_TRUE(firstRate);
        // The returned rate is the measured one, without the step limit: a drift of 0.2 gives 1.2
        // here while the scale moves only to 1.05.
        EXPECT_NEAR(*firstRate, 1.0 + c.drift, 1e-9);
        EXPECT_GE(firstChangeCam, c.firstChangeAtLeast);
        EXPECT_LT(firstChangeCam, c.firstChangeAtLeast + 1.0);
        // Continuous at the change: the anchor is the frame that changed it.
        EXPECT_NEAR(mapper.anchorCam, firstChangeCam, 1e-9);
        EXPECT_NEAR(mapper.anchorOut, firstChangeCam, 1e-9);
    }
}

// Frames run at least to 120 s before a change is expected; the case ending at 119 s has the same
// drift and must stay at 1.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoClockMapperDrift,
    ::testing::Values(
        ClockCase{"slowCameraHalfPercent", 0.005, 125, 1, 1.005, 120.0},
        ClockCase{"slowCameraBeforeFourthWindow", 0.005, 119, 0, 1.0, 0},
        ClockCase{"withinDeadBand", 0.0025, 300, 0, 1.0, 0},
        ClockCase{"fastCameraHalfPercent", -0.005, 125, 1, 0.995, 120.0},
        // A 20 % drift targets 1.1 but one change moves at most 0.05.
        ClockCase{"largeDriftStepLimited", 0.2, 125, 1, 1.05, 120.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoClockMapper, IgnoresFramesThatDoNotMoveTheCameraClock)
{
    VideoClockMapper mapper;
    EXPECT_FALSE(mapper.observe(0.0, 0.01));
    EXPECT_FALSE(mapper.observe(1.0, 1.02));
    const double minLag = mapper.windowMinLag;
    // The lag here is 0, below the 0.01 seen so far, so a frame wrongly taken in would lower
    // windowMinLag.
    EXPECT_FALSE(mapper.observe(1.0, 1.0));   // same camera time, smaller lag
    EXPECT_FALSE(mapper.observe(0.5, 0.5));   // earlier camera time
    EXPECT_EQ(mapper.lastCam, 1.0);
    EXPECT_EQ(mapper.windowMinLag, minLag);
}

TEST(VideoClockMapper, MinimaTooFarApartGiveNoRate)
{
    VideoClockMapper mapper;
    std::vector<double> cams;
    for (int i = 0; i <= 750; ++i)
        cams.push_back(i / 25.0);  // window 0 ... 30 s
    // The lag grows with camera time, so each window has its minimum at its first frame: 0, 95 and
    // 125.04 s. The first two lie 95 s apart, the next two 30.04 s.
    for (int i = 0; i <= 25 * 65; ++i)
        cams.push_back(95.0 + i / 25.0);  // a gap, then 95 ... 160 s
    for (double cam : cams)
        EXPECT_FALSE(mapper.observe(cam, cam + 0.02 + 0.005 * cam));
    ASSERT_TRUE(mapper.previous);
    // 95 s against 0 s was skipped; 125.04 s against 95 s started a run.
    EXPECT_NEAR(mapper.previous->cam, 125.04, 1e-9);
    EXPECT_EQ(mapper.runLength, 1);
    EXPECT_EQ(mapper.changes, 0);
}

TEST(VideoClockMapper, SummaryOfTheInitialMapper)
{
    EXPECT_EQ(VideoClockMapper{}.summary(), QStringLiteral("scale=1.0000 changes=0 anchor=0.000@0.000 run=0"));
}

TEST(VideoPTSGuard, AcceptsOnlyIncreasingFiniteTimes)
{
    struct Step {
        double seconds;
        bool accepted;
    };
    // Refused times must not move the reference: after 2.0, both 1.5 and NAN are dropped, and 3.0
    // is still compared with 2.0.
    const Step steps[] = {{1.0, true}, {2.0, true}, {2.0, false}, {1.5, false}, {NAN, false}, {3.0, true}};
    VideoPTSGuard guard;
    for (const Step& step : steps)
        EXPECT_EQ(guard.accept(step.seconds), step.accepted) << step.seconds;
    EXPECT_EQ(guard.recent, (QList<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(guard.droppedSinceReport, 3);
    EXPECT_EQ(guard.last, 3.0);
}

TEST(VideoPTSGuard, KeepsTheLastFiveAccepted)
{
    VideoPTSGuard guard;
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(guard.accept(i));
    // The sixth accepted time pushes out the oldest, 1. That is not a drop, so the counter stays
    // at 0.
    EXPECT_EQ(guard.recent, (QList<double>{2, 3, 4, 5, 6}));
    EXPECT_EQ(guard.droppedSinceReport, 0);
}

}  // namespace

}  // namespace VideoClockMapperTest_cpp
}  // namespace corvallet
