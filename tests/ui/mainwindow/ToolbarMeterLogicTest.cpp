/*
 * Checks the decisions behind the toolbar's meters and hover panel without building a widget or
 * waiting on a real clock. Levels become lit segments and a peak marker, a peak state holds and
 * lowers peaks between ticks, and a selection picks the tracks or buses that get a bar. The peak
 * tests pass each tick its own time, while the throttle and hover tests advance a manual
 * scheduler, declared first so that it outlives the object scheduling on it.
 */
#include "ui/mainwindow/HoverHandOff.h"
#include "ui/mainwindow/LatestValueThrottle.h"
#include "ui/mainwindow/PeakMeterState.h"
#include "ui/mainwindow/ToolbarMeterSelection.h"
#include "ui/mainwindow/VUMeterSegments.h"

#include "audio/AudioTrack.h"
#include "audio/OutputBus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ToolbarMeterLogicTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct LitCase {
    float level;
    bool muted;
    int lit;
};

class VUMeterLitTest : public ::testing::TestWithParam<LitCase> {};

TEST_P(VUMeterLitTest, LightsTheCeilingOfSixTimesTheLevel)
{
    EXPECT_EQ(VUMeterSegments::litSegments(GetParam().level, GetParam().muted), GetParam().lit);
}

// The count is six times the level, rounded up and kept within 0 to 6: 0.51 gives 3.06, so 4
// light. The 1e30 row matters because converting a float too large for an int is undefined in C++.
INSTANTIATE_TEST_SUITE_P(Levels, VUMeterLitTest,
                         ::testing::Values(LitCase{0.0f, false, 0}, LitCase{0.01f, false, 1}, LitCase{0.5f, false, 3},
                                           LitCase{0.51f, false, 4}, LitCase{1.0f, false, 6},
                                           LitCase{0.9f, true, 0}, LitCase{-0.3f, false, 0},
                                           LitCase{kNaN, false, 0}, LitCase{kInf, false, 6},
                                           LitCase{-kInf, false, 0}, LitCase{1e30f, false, 6}));

TEST(VUMeterSegments, SegmentsOneToFourGreenFiveYellowSixRed)
{
    const QColor green = QColor::fromRgbF(0.12f, 0.88f, 0.25f);
    const QColor yellow = QColor::fromRgbF(0.96f, 0.82f, 0.0f);
    const QColor red = QColor::fromRgbF(0.96f, 0.18f, 0.12f);
    const QList<QColor> expected{green, green, green, green, yellow, red};
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(VUMeterSegments::segmentColor(n), expected[n - 1]) << "segment " << n;
}

TEST(VUMeterSegments, PeakMarkerOnlyAboveTheLitSegmentsAndNeverWhenMuted)
{
    // Level 0.2 lights 2 segments (1.2 rounded up) and peak 0.9 reaches segment 6 (5.4 rounded
    // up). In the next case both values reach segment 6, so there is no marker, which is written
    // as 0.
    EXPECT_EQ(VUMeterSegments::peakMarkerSegment(0.2f, 0.9f, false), 6);
    EXPECT_EQ(VUMeterSegments::peakMarkerSegment(0.9f, 0.85f, false), 0);
    EXPECT_EQ(VUMeterSegments::peakMarkerSegment(0.2f, 0.9f, true), 0);
    EXPECT_EQ(VUMeterSegments::peakMarkerSegment(0.2f, kNaN, false), 0);
}

TEST(PeakMeterState, ANewHighIsHeldTwoSecondsThenFallsByPoint28ASecond)
{
    PeakMeterState state(0ns);
    // This high is taken at 50 ms, so its two-second hold runs to 2050 ms.
    state.tick({0.9f, 0.0f, 0.0f}, 2.0, 50ms);
    EXPECT_FLOAT_EQ(state.peak(0), 0.9f);
    // Held: ticks within two seconds leave it.
    for (int i = 1; i <= 39; ++i)
        state.tick({0.1f, 0.0f, 0.0f}, 2.0, 50ms + i * 50ms);
    EXPECT_FLOAT_EQ(state.peak(0), 0.9f);
    // One more second in 0.1 s ticks after the hold: 0.9 -> 0.62.
    std::chrono::nanoseconds now = 50ms + 2000ms;
    state.tick({0.1f, 0.0f, 0.0f}, 2.0, now + 1ns);  // just past the hold, a 50 ms step
    now += 1ns;
    EXPECT_NEAR(state.peak(0), 0.9f - 0.05f * 0.28f, 1e-5);
    for (int i = 0; i < 10; ++i) {
        now += 100ms;
        state.tick({0.1f, 0.0f, 0.0f}, 2.0, now);
    }
    // The fall covers 0.05 s plus ten steps of 0.1 s: 1.05 * 0.28 = 0.294, which leaves about
    // 0.606.
    EXPECT_NEAR(state.peak(0), 0.9f - 1.05f * 0.28f, 1e-4);
    // It stops at the level.
    for (int i = 0; i < 40; ++i) {
        now += 100ms;
        state.tick({0.1f, 0.0f, 0.0f}, 2.0, now);
    }
    EXPECT_FLOAT_EQ(state.peak(0), 0.1f);
}

TEST(PeakMeterState, OneStepDecaysAtMostATenthOfASecondAndAtLeastAMillisecond)
{
    struct Case {
        std::chrono::nanoseconds gap;
        float expected;
    };
    // A 10 s gap counts as 0.1 s and takes off 0.028, so one late tick cannot empty the meter;
    // gaps of 0 and 0.5 ms count as 1 ms and take off 0.00028.
    for (const Case& c : {Case{10s, 0.5f - 0.1f * 0.28f}, Case{0ns, 0.5f - 0.001f * 0.28f},
                          Case{500us, 0.5f - 0.001f * 0.28f}}) {
        PeakMeterState state(0ns);
        state.tick({0.5f}, 0.0, 1s);
        state.tick({0.0f}, 0.0, 1s + 1ms);  // released: hold 0 has passed
        // The release tick may already have lowered the peak, so the drop is measured from here
        // and not from 0.5.
        const float before = state.peak(0);
        state.tick({0.0f}, 0.0, 1s + 1ms + c.gap);
        EXPECT_NEAR(before - state.peak(0), 0.5f - c.expected, 1e-6) << c.gap.count();
    }
}

TEST(PeakMeterState, NonFiniteLevelsReadAsZeroOrFullScaleAndNeverStick)
{
    PeakMeterState state(0ns);
    state.tick({kNaN, kInf, -kInf}, 2.0, 1s);
    EXPECT_EQ(state.peaks(), (QList<float>{0.0f, 1.0f, 0.0f}));
    // This tick comes 1 s into a 2 s hold. NaN reads as 0, so it neither replaces the held 1.0 nor
    // spreads into the peak.
    state.tick({0.4f, kNaN, 0.2f}, 2.0, 2s);
    EXPECT_FLOAT_EQ(state.peak(0), 0.4f);
    EXPECT_FLOAT_EQ(state.peak(1), 1.0f);  // still held
    EXPECT_FALSE(std::isnan(state.peak(1)));
}

TEST(PeakMeterState, EntriesGrowOnlyAndThoseWithoutLevelsKeepTheirValue)
{
    PeakMeterState state(0ns);
    EXPECT_EQ(state.count(), 3);
    state.tick({0.1f, 0.2f, 0.3f, 0.8f, 0.6f}, 2.0, 1s);
    EXPECT_EQ(state.count(), 5);
    // Fewer levels (another mode): entries 2 ... 4 neither held nor decayed.
    state.tick({0.0f, 0.0f}, 0.0, 10s);
    // With a hold of 0 the entries that have levels fall; entries 3 and 4 get none in these ticks
    // and stay as they were.
    state.tick({0.0f, 0.0f}, 0.0, 11s);
    EXPECT_EQ(state.count(), 5);
    EXPECT_FLOAT_EQ(state.peak(3), 0.8f);
    EXPECT_FLOAT_EQ(state.peak(4), 0.6f);
    EXPECT_LT(state.peak(1), 0.2f);
    EXPECT_FLOAT_EQ(state.peak(9), 0.0f);  // beyond the entries
}

TEST(PeakMeterState, ReleasingTheHoldsLetsPeaksFallAtTheNextTick)
{
    PeakMeterState state(0ns);
    state.tick({0.8f}, 0.15, 1s);
    state.tick({0.0f}, 0.15, 1s + 50ms);
    EXPECT_FLOAT_EQ(state.peak(0), 0.8f);
    state.releaseHolds();
    // The hold would have lasted until 1.15 s; once released, the peak loses 0.014 over this 50 ms
    // step.
    state.tick({0.0f}, 0.15, 1s + 100ms);
    EXPECT_NEAR(state.peak(0), 0.8f - 0.05f * 0.28f, 1e-6);
}

TEST(ToolbarMeterSelection, LiveShowsTheFirstThreeEnabledTracksUnderTheirOwnIndexes)
{
    auto track = [](bool enabled, bool muted = false) {
        AudioTrack t;
        t.isEnabled = enabled;
        t.isMuted = muted;
        return t;
    };
    // Track 1 is disabled and track 4 is the fourth enabled one, so tracks 0, 2 and 3 get the
    // bars. Muting does not cost track 2 its place.
    const QList<AudioTrack> tracks{track(true), track(false), track(true, true), track(true), track(true)};
    PeakMeterState peaks(0ns);
    peaks.tick({0.1f, 0.2f, 0.3f, 0.9f, 0.5f}, 2.0, 1s);
    const QList<float> levels{0.1f, 0.2f, 0.3f, 0.4f};  // shorter than the tracks
    for (AppMode mode : {AppMode::live, AppMode::director}) {
        const auto bars = ToolbarMeterSelection::bars(mode, tracks, {}, levels, {}, peaks);
        ASSERT_EQ(bars.size(), 3);
        EXPECT_EQ(bars[0], (ToolbarMeterBar{0, 0.1f, 0.1f, false}));
        EXPECT_EQ(bars[1], (ToolbarMeterBar{2, 0.3f, 0.3f, true}));
        // Level and peak are read at the track's index, 3; reading at the bar's position, 2, would
        // give 0.3 for both.
        EXPECT_EQ(bars[2], (ToolbarMeterBar{3, 0.4f, 0.9f, false}));
    }
}

TEST(ToolbarMeterSelection, PlaybackShowsTheFirstFourBusesAndZeroForMissingLevels)
{
    QList<OutputBus> buses(6);
    PeakMeterState peaks(0ns);
    // Two levels serve four bars: the NaN at index 1 reads as 0, and so does the absent level at
    // index 3.
    const auto bars = ToolbarMeterSelection::bars(AppMode::playback, {}, buses, {}, {0.5f, kNaN}, peaks);
    ASSERT_EQ(bars.size(), 4);
    EXPECT_EQ(bars[0].level, 0.5f);
    EXPECT_EQ(bars[1].level, 0.0f);
    EXPECT_EQ(bars[3], (ToolbarMeterBar{3, 0.0f, 0.0f, false}));
    EXPECT_TRUE(ToolbarMeterSelection::bars(AppMode::playback, {}, {}, {}, {}, peaks).isEmpty());
}

TEST(ToolbarMeterSelection, HoldTimeByModeAndPlayer)
{
    EXPECT_EQ(ToolbarMeterSelection::holdSeconds(AppMode::live, true), 2.0);
    EXPECT_EQ(ToolbarMeterSelection::holdSeconds(AppMode::director, false), 2.0);
    EXPECT_EQ(ToolbarMeterSelection::holdSeconds(AppMode::playback, true), 0.15);
    EXPECT_EQ(ToolbarMeterSelection::holdSeconds(AppMode::playback, false), 0.0);
}

TEST(LatestValueThrottle, FirstGoesAtOnceThenTheNewestOncePerFiftyMilliseconds)
{
    ManualScheduler scheduler;
    QList<QList<float>> delivered;
    {
        LatestValueThrottle throttle(50ms, scheduler, [&](const QList<float>& v) { delivered.append(v); });
        throttle.push({1});
        // The first value went out inside push. This one falls within its 50 ms and is replaced by
        // 3, so it is never delivered.
        throttle.push({2});
        throttle.push({3});
        EXPECT_EQ(delivered, (QList<QList<float>>{{1}}));
        scheduler.advance(49ms);
        EXPECT_EQ(delivered.size(), 1);
        scheduler.advance(1ms);
        EXPECT_EQ(delivered, (QList<QList<float>>{{1}, {3}}));
        // 30 values a second for one second: at most 20 deliveries.
        delivered.clear();
        for (int i = 0; i < 30; ++i) {
            throttle.push({float(i)});
            scheduler.advance(33ms);
        }
        // Thirty steps of 33 ms cover 990 ms, about 20 periods of 50 ms; the bounds leave room for
        // how the pushes fall within them.
        EXPECT_LE(delivered.size(), 21);
        EXPECT_GE(delivered.size(), 15);
        throttle.push({99});
    }
    // Destroyed with a value waiting: nothing runs afterwards.
    const auto before = delivered.size();
    // The count was read after the destructor ran, so a delivery still scheduled would show up as
    // an extra entry.
    scheduler.advance(1s);
    EXPECT_EQ(delivered.size(), before);
}

TEST(HoverHandOff, MovingIntoThePanelWithinAQuarterSecondKeepsItOpen)
{
    ManualScheduler scheduler;
    int changes = 0;
    HoverHandOff hover(scheduler, [&] { ++changes; });
    hover.anchorHoverChanged(true, 2);
    EXPECT_EQ(hover.shown(), 2);
    hover.anchorHoverChanged(false, 2);
    scheduler.advance(200ms);
    // Entering the panel 50 ms before the close is due cancels it, and the full second that
    // follows shows it was not merely postponed.
    hover.panelHoverChanged(true);
    scheduler.advance(1s);
    EXPECT_EQ(hover.shown(), 2);
    // Leaving both closes it 0.25 s after the last leave.
    hover.panelHoverChanged(false);
    scheduler.advance(249ms);
    EXPECT_EQ(hover.shown(), 2);
    scheduler.advance(1ms);
    EXPECT_EQ(hover.shown(), std::nullopt);
    // One change for showing and one for closing; crossing from anchor to panel reports nothing.
    EXPECT_EQ(changes, 2);
}

TEST(HoverHandOff, AnotherAnchorSwitchesAtOnceAndALateLeaveDoesNotCloseIt)
{
    ManualScheduler scheduler;
    HoverHandOff hover(scheduler);
    hover.anchorHoverChanged(true, 0);
    hover.anchorHoverChanged(true, 1);  // enter of the next arrives first
    // Anchor 1 has already taken over, so this leave of 0 must not start a close.
    hover.anchorHoverChanged(false, 0);
    EXPECT_EQ(hover.shown(), 1);
    scheduler.advance(1s);
    EXPECT_EQ(hover.shown(), 1);
    hover.dismissed();
    EXPECT_EQ(hover.shown(), std::nullopt);
    EXPECT_FALSE(hover.panelHovered());
}

TEST(HoverHandOff, APendingCloseDiesWithTheHandOff)
{
    ManualScheduler scheduler;
    {
        HoverHandOff hover(scheduler);
        hover.anchorHoverChanged(true, 0);
        hover.anchorHoverChanged(false, 0);
        EXPECT_TRUE(hover.closePending());
    }
    // Checked before time moves: the destructor itself has to withdraw the close, or the task
    // would later run on a destroyed object.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(1s);
}

}  // namespace

}  // namespace ToolbarMeterLogicTest_cpp
