#include "model/NDITimecode.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace NDITimecodeTest_cpp {

namespace {

struct NDITimecodeCase {
    std::int64_t timecode;
    std::int32_t rateN;
    std::int32_t rateD;
    NDITimecode::Reading expected;
};

class NDITimecodeReading : public testing::TestWithParam<NDITimecodeCase> {};

TEST_P(NDITimecodeReading, GivesLabelOrReason)
{
    const NDITimecodeCase& c = GetParam();
    EXPECT_EQ(NDITimecode::reading(c.timecode, c.rateN, c.rateD), c.expected);
}

using TC = NDITimecode::Timecode;
INSTANTIATE_TEST_SUITE_P(
    Cases, NDITimecodeReading,
    testing::Values(NDITimecodeCase{0, 25, 1, TC{"00:00:00:00"}},
                    // one hour
                    NDITimecodeCase{36'000'000'000, 25, 1, TC{"01:00:00:00"}},
                    // 1 h 2 min 3 s and 4 frames at 25: 93,079 frames of 400,000 units each
                    NDITimecodeCase{37'231'600'000, 25, 1, TC{"01:02:03:04"}},
                    // rounds to the nearest frame: 0.5 frame up
                    NDITimecodeCase{200'000, 25, 1, TC{"00:00:00:01"}},
                    NDITimecodeCase{199'999, 25, 1, TC{"00:00:00:00"}},
                    NDITimecodeCase{863'999'999'999, 30, 1, NDITimecode::NoTimecode{}},  // rounds to 24 h
                    NDITimecodeCase{863'989'800'000, 50, 1, TC{"23:59:58:49"}},
                    NDITimecodeCase{864'000'000'000, 25, 1, NDITimecode::NoTimecode{}},
                    NDITimecodeCase{1'000, 30000, 1001, NDITimecode::UnsupportedRate{}},
                    NDITimecodeCase{1'000, 0, 1, NDITimecode::NoTimecode{}},
                    NDITimecodeCase{1'000, 25, 0, NDITimecode::NoTimecode{}},
                    NDITimecodeCase{1'000, 241, 1, NDITimecode::NoTimecode{}},
                    NDITimecodeCase{-10'000'000, 25, 1, NDITimecode::NoTimecode{}},
                    // half a frame past the hour rounds up; one unit less does not
                    NDITimecodeCase{36'000'200'000, 25, 1, TC{"01:00:00:01"}},
                    NDITimecodeCase{36'000'199'999, 25, 1, TC{"01:00:00:00"}},
                    NDITimecodeCase{863'998'000'000, 25, 1, TC{"23:59:59:20"}},
                    NDITimecodeCase{863'999'999'999, 25, 1, NDITimecode::NoTimecode{}},
                    NDITimecodeCase{123'456'789'012, 50, 1, TC{"03:25:45:34"}},
                    NDITimecodeCase{1'000, -1, 1, NDITimecode::NoTimecode{}},
                    NDITimecodeCase{1'000, 300, 1, NDITimecode::NoTimecode{}},
                    // the runtime's "synthesise" marker
                    NDITimecodeCase{INT64_MAX, 25, 1, NDITimecode::NoTimecode{}},
                    // 240 is the highest rate read: 0.5 s is frame 120
                    NDITimecodeCase{5'000'000, 240, 1, TC{"00:00:00:120"}}));

}  // namespace

}  // namespace NDITimecodeTest_cpp
}  // namespace corvallet
