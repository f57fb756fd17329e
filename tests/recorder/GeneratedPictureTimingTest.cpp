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
#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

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

// The Test Pattern's capture session rebuilt during a take (a programme audio
// change as the take starts): the pictures of the new session reach the movie
// on the frame grid of those before, so a reader at the nominal 25 frames per
// second finds every picture in a frame of its own, whatever the pause of the
// rebuild and however far the old pictures led their reading.
TEST(GeneratedPictureTimingRebuild, PicturesOfARebuiltSessionKeepAFrameOfTheirOwnInTheMovie)
{
    constexpr double kFrame = 0.04;
    const std::chrono::nanoseconds frame = pictureNanoseconds(kFrame);
    for (const double pause : {0.003, 0.012, 0.027, 0.151, 0.9}) {
        SCOPED_TRACE(pause);
        TakeTiming timing;
        std::vector<double> movie;
        const auto write = [&](GeneratedStreamClock& generated, int k, double read) {
            const auto capture = generated.stamp(k * kFrame, pictureNanoseconds(read));
            if (!capture)
                return;
            if (const auto stamp = timing.stamp(MediaTime{capture->count(), MediaTime::kNanosecondScale}, read))
                movie.push_back(stamp->seconds);
        };
        const double start = 1000.0093;
        double read = start;
        {
            GeneratedStreamClock before(frame, 2 * frame);
            // The first picture read 50 ms late: the next ones lead their reading.
            for (int k = 0; k < 6; ++k) {
                read = start + (k == 0 ? 0.05 : k == 1 ? 0.052 : k * kFrame);
                write(before, k, read);
            }
        }
        GeneratedStreamClock after(frame, 2 * frame);
        for (int k = 0; k < 50; ++k)
            write(after, k, read + pause + k * kFrame);
        ASSERT_GE(movie.size(), 40u);
        for (std::size_t i = 0; i < movie.size(); ++i) {
            const double frames = movie[i] / kFrame;
            EXPECT_NEAR(frames, std::round(frames), 1e-4) << "picture " << i << " at " << movie[i] << " s";
            if (i > 0) {
                EXPECT_GE(movie[i] - movie[i - 1], kFrame - 1e-6) << "picture " << i << " at " << movie[i] << " s";
            }
        }
    }
}

}  // namespace

}  // namespace GeneratedPictureTimingTest_cpp
