// A generated picture's times on the host clock: pictures read on time keep
// their even spacing; late, stalled and bursting generators (a loaded
// machine) still give pictures placed within two frames of when they were
// read, on one frame grid and a frame apart, so the picture lasts as long as the
// host time it covers. Read times are given, never waited for.
#include "platform/media/GeneratedStreamClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace GeneratedStreamClockTest_cpp {

using namespace corvallet;

namespace {

constexpr double kFrame = 1.0 / 30.0;

std::chrono::nanoseconds generatedSeconds(double seconds)
{
    return std::chrono::nanoseconds(std::int64_t(seconds * 1e9));
}

struct GeneratedPaceCase {
    const char* name;
    int frames;
    // Host seconds at which picture `k` (stream time k/30) is read.
    std::function<double(int)> readAt;
    // At least this many pictures are kept.
    int minimumKept;
};

void PrintTo(const GeneratedPaceCase& pace, std::ostream* out)
{
    *out << pace.name;
}

class GeneratedStreamClockPace : public ::testing::TestWithParam<GeneratedPaceCase> {};

TEST_P(GeneratedStreamClockPace, PicturesFollowTheHostClockWithinTwoFrames)
{
    const GeneratedPaceCase& pace = GetParam();
    GeneratedStreamClock clock(generatedSeconds(kFrame), generatedSeconds(2 * kFrame));
    const double start = 500.0;
    std::vector<double> kept;
    double lastRead = 0;
    for (int k = 0; k < pace.frames; ++k) {
        const double read = start + pace.readAt(k);
        lastRead = read;
        const auto at = clock.stamp(k * kFrame, generatedSeconds(read));
        if (!at)
            continue;
        const double stamped = std::chrono::duration<double>(*at).count();
        EXPECT_NEAR(stamped, read, 2 * kFrame + 1e-6) << "picture " << k;
        // On the first picture's frame grid, one picture a frame at most.
        const double frames = (stamped - start - pace.readAt(0)) / kFrame;
        EXPECT_NEAR(frames, std::round(frames), 1e-3) << "picture " << k;
        if (!kept.empty()) {
            EXPECT_GE(stamped - kept.back(), kFrame - 1e-6) << "picture " << k;
        }
        kept.push_back(stamped);
    }
    ASSERT_GE(int(kept.size()), pace.minimumKept);
    // The picture covers the host time it was read over.
    EXPECT_NEAR(kept.back() - kept.front(), lastRead - (start + pace.readAt(0)), 2 * kFrame + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Paces, GeneratedStreamClockPace,
    ::testing::Values(
        GeneratedPaceCase{"OnTimeWithJitter", 90, [](int k) { return k * kFrame + (k % 3) * 0.004; }, 90},
        // A generator at half speed: every picture later than the one before.
        GeneratedPaceCase{"HalfSpeed", 60, [](int k) { return 2 * k * kFrame; }, 60},
        // One second without pictures, then a burst of the missed ones, then
        // the generator's own schedule again.
        GeneratedPaceCase{"StallThenBurst", 120,
                          [](int k) {
                              if (k < 30)
                                  return k * kFrame;
                              if (k < 60)
                                  return 2.0 + (k - 30) * 0.001;
                              return k * kFrame;
                          },
                          60},
        // A stall longer than the pacing filter's limit: it starts again from
        // where it is, three seconds behind for good.
        GeneratedPaceCase{"StallPastThePacingLimit", 90,
                          [](int k) { return k < 30 ? k * kFrame : 3.0 + k * kFrame; }, 90},
        // Irregular lateness of up to 90 ms.
        GeneratedPaceCase{"Irregular", 150, [](int k) { return k * kFrame + (k * 37 % 10) * 0.01; }, 100}),
    [](const ::testing::TestParamInfo<GeneratedPaceCase>& info) { return std::string(info.param.name); });

TEST(GeneratedStreamClock, OnTimePicturesKeepTheirStreamSpacing)
{
    const std::chrono::nanoseconds frame = generatedSeconds(kFrame);
    GeneratedStreamClock clock(frame, generatedSeconds(2 * kFrame));
    const auto first = clock.stamp(0, generatedSeconds(10.01));
    const auto second = clock.stamp(kFrame, generatedSeconds(10.01 + kFrame + 0.01));
    ASSERT_TRUE(first && second);
    // The first picture goes to the host clock's first frame at or after its
    // reading.
    EXPECT_EQ(first->count() % frame.count(), 0);
    EXPECT_GE(*first, generatedSeconds(10.01));
    EXPECT_LT(*first - generatedSeconds(10.01), frame);
    EXPECT_EQ(*second - *first, generatedSeconds(kFrame));
}

// A capture session rebuilt during a take opens the generator again: the
// pictures before the rebuild may lie up to two frames ahead of their reading
// (the first was read late), the new session's first comes soon after.
// Whatever the gap, the new pictures stay on the old ones' grid, whole frames
// after the last of them.
TEST(GeneratedStreamClock, AReopenedSourceGoesOnWithTheFrameGridOfThePicturesBefore)
{
    const std::chrono::nanoseconds frame = generatedSeconds(kFrame);
    for (const double gap : {0.004, 0.021, 0.05, 0.137, 1.3}) {
        SCOPED_TRACE(gap);
        GeneratedStreamClock before(frame, generatedSeconds(2 * kFrame));
        const double start = 700.0117;
        std::chrono::nanoseconds last{};
        double lastRead = 0;
        for (int k = 0; k < 20; ++k) {
            // The first read 60 ms late, the next with it, then on time: the
            // later stamps lead their reading by 60 ms.
            lastRead = start + (k == 0 ? 0.06 : k == 1 ? 0.065 : k * kFrame);
            if (const auto at = before.stamp(k * kFrame, generatedSeconds(lastRead)))
                last = *at;
        }
        GeneratedStreamClock after(frame, generatedSeconds(2 * kFrame));
        std::vector<std::chrono::nanoseconds> kept;
        for (int k = 0; k < 20; ++k)
            if (const auto at = after.stamp(k * kFrame, generatedSeconds(lastRead + gap + k * kFrame)))
                kept.push_back(*at);
        ASSERT_FALSE(kept.empty());
        for (const std::chrono::nanoseconds at : kept) {
            const double frames = std::chrono::duration<double>(at - last).count() / kFrame;
            EXPECT_NEAR(frames, std::round(frames), 1e-4) << "frames after the last picture before";
        }
    }
}

// Generated sound, read 1 s after its input opened (a busy machine): stream
// time 0 lies at the first buffer's reading, not at the open; a reader held
// up 0.5 s and bursting after keeps the generator's own schedule; one 3 s
// behind (where the generator starts its schedule again) is placed at its
// reading.
TEST(GeneratedSoundClock, GeneratedSoundIsTimedFromItsFirstBufferAndKeepsItsScheduleThroughABurst)
{
    GeneratedSoundClock clock(std::chrono::seconds(2));
    const double opened = 100.0;
    const double firstRead = opened + 1.0;
    constexpr double kBuffer = 1024.0 / 48000.0;
    EXPECT_EQ(clock.stamp(0, generatedSeconds(firstRead)), generatedSeconds(firstRead));
    for (int k = 1; k < 50; ++k) {
        // Buffers 20 to 29 are read in one burst 0.5 s late.
        const double lateBy = k >= 20 && k < 30 ? 0.5 - (k - 20) * kBuffer : 0.0;
        const auto at = clock.stamp(k * kBuffer, generatedSeconds(firstRead + k * kBuffer + lateBy));
        EXPECT_LE(std::llabs((at - generatedSeconds(firstRead + k * kBuffer)).count()), 1000) << k;
    }
    const double behind = firstRead + 50 * kBuffer + 3.0;
    EXPECT_EQ(clock.stamp(50 * kBuffer, generatedSeconds(behind)), generatedSeconds(behind));
}

}  // namespace

}  // namespace GeneratedStreamClockTest_cpp
