// A take of a generated picture whose frames come late and irregularly (a
// loaded machine): through the recorder's timing (frame stamps, movie times,
// the take's clock) the movie lasts as long as the take's host time and a cue
// read on the take's clock lands inside it, within two frames of its host
// time. Read times are given, never waited for.
#include "platform/media/GeneratedStreamClock.h"
#include "recorder/TakeTiming.h"
#include "recording/TakeClock.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>

namespace GeneratedPictureTimingTest_cpp {

using namespace corvallet;

namespace {

constexpr double kPictureFrame = 1.0 / 30.0;

std::chrono::nanoseconds pictureNanoseconds(double seconds)
{
    return std::chrono::nanoseconds(std::int64_t(seconds * 1e9));
}

struct LatePictureCase {
    const char* name;
    int frames;
    std::function<double(int)> readAt;  // host seconds from the take's first frame
};

void PrintTo(const LatePictureCase& pace, std::ostream* out)
{
    *out << pace.name;
}

class GeneratedPictureTiming : public ::testing::TestWithParam<LatePictureCase> {};

TEST_P(GeneratedPictureTiming, TheMovieLastsTheTakeAndHoldsItsCues)
{
    const LatePictureCase& pace = GetParam();
    const double start = 1000.0;
    ManualClock host(pictureNanoseconds(start));
    TakeClock takeClock(host);
    const std::uint64_t take = takeClock.arm();
    GeneratedStreamClock generated(pictureNanoseconds(kPictureFrame), pictureNanoseconds(2 * kPictureFrame));
    TakeTiming timing;

    double lastMovieSeconds = 0;
    double lastRead = start;
    for (int k = 0; k < pace.frames; ++k) {
        const double read = start + pace.readAt(k);
        lastRead = read;
        host.set(pictureNanoseconds(read));
        const auto capture = generated.stamp(k * kPictureFrame, host.now());
        if (!capture)
            continue;
        const auto stamp = timing.stamp(MediaTime{capture->count(), MediaTime::kNanosecondScale}, host.nowSeconds());
        if (!stamp)
            continue;
        if (lastMovieSeconds == 0)
            takeClock.begin(take, *capture);
        takeClock.frameWritten(take, *capture, stamp->seconds);
        lastMovieSeconds = stamp->seconds;
    }
    const double takeSeconds = lastRead - (start + pace.readAt(0));
    // The movie (to its last frame's end) lasts the take.
    EXPECT_NEAR(lastMovieSeconds + kPictureFrame, takeSeconds, 3 * kPictureFrame);
    // A cue read just before the last frame lies where its host time puts it,
    // inside the movie.
    const double cueHost = lastRead - 0.1;
    const std::optional<double> cue = takeClock.secondsAt(pictureNanoseconds(cueHost));
    ASSERT_TRUE(cue);
    EXPECT_NEAR(*cue, cueHost - (start + pace.readAt(0)), 2 * kPictureFrame);
    EXPECT_LE(*cue, lastMovieSeconds + kPictureFrame);
}

INSTANTIATE_TEST_SUITE_P(
    LatePictures, GeneratedPictureTiming,
    ::testing::Values(
        // 2 s of frames over 4.4 s of take: the generator at under half speed.
        LatePictureCase{"UnderHalfSpeed", 60, [](int k) { return k * 4.4 / 59.0; }},
        // A stall of 1.65 s past the pacing filter's limit, then on again.
        LatePictureCase{"StallOf1650ms", 120, [](int k) { return k < 40 ? k * kPictureFrame : 1.65 + k * kPictureFrame; }},
        // Bursts: frames in threes, every 100 ms, a little late.
        LatePictureCase{"Bursts", 90, [](int k) { return (k / 3) * 0.1 + 0.02 + (k % 3) * 0.001; }}),
    [](const ::testing::TestParamInfo<LatePictureCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace GeneratedPictureTimingTest_cpp
