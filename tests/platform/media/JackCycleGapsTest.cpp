// What a JACK input says its server lost before each cycle, from the cycles'
// own start times as a dummy driver and a sound card's driver run them: a
// server that stood still and ran its next cycle straight on, a late wake-up
// that comes right at once or after some cycles, a cycle dropped for want of room, and a held
// cycle handed on when none came after it; and from the server's frame clock
// too, cycles it ran without the input and a cycle run past the next one's
// start.

#include "platform/media/JackCycleGaps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace JackCycleGapsTest_cpp {

using namespace corvallet;

namespace {

constexpr std::int64_t kPeriodFrames = 256;
constexpr std::int64_t kPeriodNs = kPeriodFrames * 1'000'000'000 / 48000;

struct CyclesCase {
    const char* name;
    // Each cycle's start, ns past the first one's.
    std::vector<std::int64_t> starts;
    // What is said lost before each cycle (the last one's once no cycle
    // came after it).
    std::vector<std::int64_t> lost;
    // How far the server's frame clock ran past the cycle before's end, at
    // each cycle (none: 0 for all).
    std::vector<std::int64_t> skipped = {};
    // The frames the frame clock says the input missed in all.
    std::int64_t missedFrames = 0;
};

class JackCycleGapsTest : public ::testing::TestWithParam<CyclesCase> {};

}  // namespace

TEST_P(JackCycleGapsTest, SaysTheTimeItsServerLostBeforeEachCycle)
{
    JackCycleGaps gaps(48000);
    std::vector<std::int64_t> said;
    const CyclesCase& cycles = GetParam();
    for (std::size_t i = 0; i < cycles.starts.size(); ++i) {
        const std::int64_t skipped = i < cycles.skipped.size() ? cycles.skipped[i] : 0;
        if (const std::optional<std::int64_t> lost = gaps.add(cycles.starts[i], kPeriodFrames, skipped))
            said.push_back(*lost);
    }
    // The cycles still held once none came after them in time.
    ASSERT_TRUE(gaps.holds());
    while (gaps.holds() && said.size() <= cycles.starts.size())
        said.push_back(gaps.release());
    EXPECT_FALSE(gaps.holds());
    EXPECT_EQ(said, cycles.lost);
    EXPECT_EQ(gaps.missedFrames(), cycles.missedFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, JackCycleGapsTest,
    ::testing::Values(
        // Stood still 42 ms before the third cycle and ran the fourth 0.12 ms
        // after it: the fourth's overlap was made twice, so what was lost is
        // the stall less that.
        CyclesCase{"dummyDriverStoodStill",
                   {0, kPeriodNs, 2 * kPeriodNs + 42'000'000, 2 * kPeriodNs + 42'120'000,
                    3 * kPeriodNs + 42'120'000},
                   {0, 0, 42'000'000 - kPeriodNs + 120'000, 0, 0}},
        // Woke 3 ms late for the second cycle, on time for the third: the
        // sound card held the frames, nothing was lost.
        CyclesCase{"lateWakeUpThatComesRight", {0, kPeriodNs + 3'000'000, 2 * kPeriodNs, 3 * kPeriodNs}, {0, 0, 0, 0}},
        // A loaded machine: the wake-ups 2.5 ms late for three cycles in a
        // row, then on time again. Nothing was lost.
        CyclesCase{"lateWakeUpsForSomeCyclesThatComeRight",
                   {0, kPeriodNs, 2 * kPeriodNs + 2'500'000, 3 * kPeriodNs + 2'500'000, 4 * kPeriodNs + 2'500'000,
                    5 * kPeriodNs, 6 * kPeriodNs, 7 * kPeriodNs},
                   {0, 0, 0, 0, 0, 0, 0, 0}},
        // The second cycle dropped for want of room: its length is lost.
        CyclesCase{"droppedCycle", {0, 2 * kPeriodNs, 3 * kPeriodNs}, {0, kPeriodNs, 0}},
        // Stood still before the last cycle, and no cycle came after it in
        // time: all its lateness is said.
        CyclesCase{"stillBeforeTheLastCycle", {0, kPeriodNs, 2 * kPeriodNs + 30'000'000}, {0, 0, 30'000'000}},
        // A stamp's own rounding is no loss.
        CyclesCase{"rounding", {0, kPeriodNs + 20'000, 2 * kPeriodNs + 20'000}, {0, 0, 0}},
        // The server ran the third cycle without the input (it was kept
        // from its turn): its frame clock says so, though the stamps of
        // the cycles either side came early and late and seem to cancel.
        CyclesCase{"cycleRunWithoutTheInput",
                   {0, kPeriodNs, 3 * kPeriodNs - 4'000'000, 4 * kPeriodNs - 4'000'000},
                   {0, 0, kPeriodNs, 0},
                   {0, 0, kPeriodFrames, 0},
                   kPeriodFrames},
        // Woke 3 ms late for the second cycle, on time for the third, and
        // stood still 10 ms before the fourth (the cycles after it stay that
        // late): the loss inside the hold of the late wake-up is said whole
        // where it was.
        CyclesCase{"aLossJustAfterALateWakeUp",
                   {0, kPeriodNs + 3'000'000, 2 * kPeriodNs, 3 * kPeriodNs + 10'000'000, 4 * kPeriodNs + 10'000'000,
                    5 * kPeriodNs + 10'000'000, 6 * kPeriodNs + 10'000'000, 7 * kPeriodNs + 10'000'000},
                   {0, 0, 0, 10'000'000, 0, 0, 0, 0}},
        // Wake-ups 2.5 ms late for three cycles, and 8 ms lost before the
        // fourth among them: all of it is said, the part the late wake-up
        // hid one cycle sooner.
        CyclesCase{"aLossAmongLateWakeUps",
                   {0, kPeriodNs, 2 * kPeriodNs + 2'500'000, 3 * kPeriodNs + 10'500'000, 4 * kPeriodNs + 10'500'000,
                    5 * kPeriodNs + 8'000'000, 6 * kPeriodNs + 8'000'000, 7 * kPeriodNs + 8'000'000,
                    8 * kPeriodNs + 8'000'000},
                   {0, 0, 2'500'000, 5'500'000, 0, 0, 0, 0, 0}},
        // The second cycle ran past the third's start and read its start
        // and frame clock: the third then repeats them, and nothing was
        // lost.
        CyclesCase{"cycleRunPastTheNextStart",
                   {0, 2 * kPeriodNs, 2 * kPeriodNs, 3 * kPeriodNs},
                   {0, 0, 0, 0},
                   {0, kPeriodFrames, -kPeriodFrames, 0}}),
    [](const ::testing::TestParamInfo<CyclesCase>& info) { return std::string(info.param.name); });

}  // namespace JackCycleGapsTest_cpp
