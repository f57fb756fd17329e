/*
 * Checks the arithmetic of the timeline's visible window and the searches over its cues, all on
 * plain values with no widget. A viewport is built by take, changed by zoom, pinch, follow, wheel
 * or strip calls, and then read back through zoomLevel and viewStart, which together fix the
 * window. The zoom stays between 1 and 50 and the window is held inside the take. The later tests
 * cover TimelineCueIndex, which answers with positions in the given list, and lanePacking, which
 * answers with rows by cue id.
 */
#include "ui/timeline/TimelineCueIndex.h"
#include "ui/timeline/TimelineViewport.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>

namespace TimelineViewportTest_cpp {

using namespace corvallet;

namespace {

TimelineViewport take(double duration, double zoom = 1, double start = 0)
{
    TimelineViewport v;
    v.duration = duration;
    v.zoomLevel = zoom;
    v.viewStart = start;
    // A pinch multiplies this value and not zoomLevel, so the two must agree before a gesture
    // starts.
    v.zoomAtGestureStart = zoom;
    return v;
}

TEST(TimelineViewport, WindowAndMapping)
{
    auto v = take(400, 4, 50);
    EXPECT_DOUBLE_EQ(v.visibleSpan(), 100);
    EXPECT_DOUBLE_EQ(v.viewEnd(), 150);
    EXPECT_DOUBLE_EQ(v.maxViewStart(), 300);
    // The window is 400 / 4 = 100 s wide, so 75 lies 25 / 100 of the way in, and 0.25 * 800 = 200.
    EXPECT_DOUBLE_EQ(v.xForTime(75, 800), 200);
    EXPECT_DOUBLE_EQ(v.xForTime(20, 800), -240);  // not clamped
    EXPECT_DOUBLE_EQ(v.timeForX(400, 800), 100);
    // Unlike xForTime, this direction is clamped, to 0 at the left and to the take's duration at
    // the right.
    EXPECT_DOUBLE_EQ(v.timeForX(-10000, 800), 0);
    EXPECT_DOUBLE_EQ(v.timeForX(10000, 800), 400);
    // A window never spans less than 0.1 s; no take maps everything to 0.
    EXPECT_DOUBLE_EQ(take(1, 50).visibleSpan(), 0.1);
    EXPECT_DOUBLE_EQ(take(0).xForTime(5, 800), 0);
    EXPECT_DOUBLE_EQ(take(0).timeForX(300, 800), 0);
    EXPECT_DOUBLE_EQ(take(10).timeForX(0.5, 0), 5);  // width held to 1
}

struct ZoomCase {
    const char* name;
    double zoom;
    double factor;
    double expectedZoom;
    double expectedStart;
};

class TimelineZoomTable : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(TimelineZoomTable, ZoomByStaysInRangeAndCentres)
{
    const auto& c = GetParam();
    // The window starts at 0 in each row, so the expected start comes purely from centring on 200
    // s.
    auto v = take(400, c.zoom, 0);
    v.zoomBy(c.factor, 200);
    EXPECT_NEAR(v.zoomLevel, c.expectedZoom, 1e-9) << c.name;
    EXPECT_NEAR(v.viewStart, c.expectedStart, 1e-9) << c.name;
    // zoomBy also moves the pinch base; otherwise the next pinch would jump back to the zoom
    // before the step.
    EXPECT_DOUBLE_EQ(v.zoomAtGestureStart, v.zoomLevel) << c.name;
}

// Expected start is 200 minus half the new span. "in past 50" asks for 60 and gets 50: the span is
// 8 and the start 196. "out from 4" gives 8/3: the span is 150 and the start 125. "out to 1" asks
// for 0.8 and gets 1, where the whole take fits and the start can only be 0.
INSTANTIATE_TEST_SUITE_P(Table, TimelineZoomTable,
                         ::testing::Values(ZoomCase{"in", 1, 1.5, 1.5, 200 - 400 / 1.5 / 2},
                                           ZoomCase{"in past 50", 40, 1.5, 50, 196},
                                           ZoomCase{"out to 1", 1.2, 2.0 / 3, 1, 0},
                                           ZoomCase{"out from 4", 4, 2.0 / 3, 8.0 / 3, 125}));

TEST(TimelineViewport, ControlBarStepsAndFit)
{
    auto v = take(400);
    // Each step multiplies by 1.25, so the third is 1.25 cubed.
    const double expected[] = {1.25, 1.5625, 1.953125};
    for (double e : expected) {
        v.zoomInStep(200);
        EXPECT_NEAR(v.zoomLevel, e, 1e-12);
    }
    // Far more steps than needed, to show that the zoom rests at 50 and does not creep past it.
    for (int i = 0; i < 40; ++i)
        v.zoomInStep(200);
    EXPECT_DOUBLE_EQ(v.zoomLevel, 50);
    // Stepping out divides by the same 1.25: 50 gives 40, then 32.
    v.zoomOutStep(200);
    EXPECT_DOUBLE_EQ(v.zoomLevel, 40);
    v.zoomOutStep(200);
    EXPECT_DOUBLE_EQ(v.zoomLevel, 32);
    v.fit();
    EXPECT_DOUBLE_EQ(v.zoomLevel, 1);
    EXPECT_DOUBLE_EQ(v.viewStart, 0);
    // At 1 zooming out changes nothing.
    v.zoomOutStep(300);
    EXPECT_DOUBLE_EQ(v.zoomLevel, 1);
    EXPECT_DOUBLE_EQ(v.viewStart, 0);
}

TEST(TimelineViewport, PinchMultipliesItsStartAndCentresOnTheCurrentTime)
{
    auto v = take(400, 2, 0);
    // The window is 400 / 4 = 100 s wide and centred on 100, so it starts at 50.
    v.pinchChanged(2, 100);
    EXPECT_DOUBLE_EQ(v.zoomLevel, 4);
    EXPECT_DOUBLE_EQ(v.viewStart, 50);
    // The factor counts from the start of the gesture: 2 * 100 = 200, held to 50. The base stays 2
    // until pinchEnded takes over the zoom reached.
    v.pinchChanged(100, 100);
    EXPECT_DOUBLE_EQ(v.zoomLevel, 50);
    v.pinchEnded();
    EXPECT_DOUBLE_EQ(v.zoomAtGestureStart, 50);
}

TEST(TimelineViewport, FollowingKeepsThePlayheadInTheMiddle)
{
    auto v = take(400, 4, 0);
    // The arguments are the playhead, whether a drag is running, and the current time. The window
    // is 0 to 100; the playhead may run on past the middle, and at 84 nothing moves yet.
    EXPECT_FALSE(v.follow(84, false, 100));
    EXPECT_TRUE(v.follow(85.5, false, 100));
    // Once it moves, the playhead is put in the middle: 85.5 - 50 = 35.5.
    EXPECT_NEAR(v.viewStart, 35.5, 1e-9);
    // A drag suspends following.
    v.viewStart = 0;
    EXPECT_FALSE(v.follow(90, true, 100));
    // A wheel pan 2 s ago suppresses it until 3 s have passed.
    v.lastManualPan = 98;
    EXPECT_FALSE(v.follow(90, false, 100));
    // Exactly 3 s after the pan at 98 is still too early; the pause has to be exceeded.
    EXPECT_FALSE(v.follow(90, false, 101));
    EXPECT_TRUE(v.follow(90, false, 101.01));
    // Unzoomed, nothing moves.
    auto flat = take(400);
    EXPECT_FALSE(flat.follow(399, false, 100));
}

struct WheelCase {
    const char* name;
    double zoom;
    double start;
    TimelineViewport::Wheel wheel;
    bool hovering;
    bool consumed;
    double expectedZoom;
    double expectedStart;
};

class TimelineWheelTable : public ::testing::TestWithParam<WheelCase> {};

TEST_P(TimelineWheelTable, WheelZoomsAroundThePointerOrPans)
{
    const auto& c = GetParam();
    auto v = take(400, c.zoom, c.start);
    // Pointer at a quarter of an 800-point track.
    const bool consumed = v.handleWheel(c.wheel, c.hovering, 200, 800, 50);
    EXPECT_EQ(consumed, c.consumed) << c.name;
    EXPECT_NEAR(v.zoomLevel, c.expectedZoom, 1e-9) << c.name;
    EXPECT_NEAR(v.viewStart, c.expectedStart, 1e-9) << c.name;
    // The pan time is checked where the window really changed. For a wheel that was swallowed
    // without effect the table makes no claim about it.
    if (consumed && (v.zoomLevel != c.zoom || v.viewStart != c.start)) {
        EXPECT_EQ(v.lastManualPan, std::optional<double>(50)) << c.name;
    }
}

// The notch row keeps 100 s at a quarter of the track: the span shrinks to about 369.25, a quarter
// of it is 92.31, and the start becomes 7.69. In "pan clamps at start" 5 - 12.5 would be negative,
// so 0 is expected. In the last row the pointer is over 400 / 49 / 4 s, and the span at zoom 50 is
// 8.
INSTANTIATE_TEST_SUITE_P(
    Table, TimelineWheelTable,
    ::testing::Values(
        // Command + a notch: e^0.08, the time under the pointer (100 s) stays there.
        WheelCase{"notch zoom", 1, 0, {0, 1, false, true}, true, true, std::exp(0.08),
                  100 - 0.25 * 400 / std::exp(0.08)},
        WheelCase{"horizontal with command swallowed", 2, 10, {5, 0, true, true}, true, true, 2, 10},
        WheelCase{"plain vertical unzoomed passes", 1, 0, {0, 3, true, false}, true, false, 1, 0},
        // Zoomed: 100 points of a 800-point track move a 100 s window by 12.5 s earlier.
        WheelCase{"pan", 4, 100, {100, 10, true, false}, true, true, 4, 87.5},
        WheelCase{"pan clamps at start", 4, 5, {100, 0, true, false}, true, true, 4, 0},
        WheelCase{"not hovering passes", 4, 100, {100, 0, true, false}, false, false, 4, 100},
        WheelCase{"zoom held at 50", 49, 0, {0, 1000, true, true}, true, true, 50, 0.25 * 400 / 49 - 0.25 * 8}),
    [](const auto& info) {
        // GoogleTest does not accept spaces in parameter names, so "notch zoom" becomes
        // "notch_zoom". Names must stay distinct after this replacement.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(TimelineViewport, OverviewStripThumb)
{
    auto v = take(7200, 50, 0);
    auto th = v.thumb(600);
    EXPECT_DOUBLE_EQ(th.width, 18);  // 12 computed, held to 18
    v.zoomLevel = 1.25;
    // A plain share would be 600 / 1.25 = 480, so the 80 expected here is an upper bound on the
    // thumb of a scrollable view.
    EXPECT_DOUBLE_EQ(v.thumb(600).width, 80);
    // Dragging left of the strip gives 0, right of the travel the end.
    v.dragStrip(-50, 600);
    EXPECT_DOUBLE_EQ(v.viewStart, 0);
    v.dragStrip(5000, 600);
    EXPECT_DOUBLE_EQ(v.viewStart, v.maxViewStart());
    // Not scrollable: full-width thumb, drag changes nothing.
    auto flat = take(100);
    EXPECT_FALSE(flat.isScrollable());
    EXPECT_DOUBLE_EQ(flat.thumb(300).width, 300);
    flat.dragStrip(100, 300);
    EXPECT_DOUBLE_EQ(flat.viewStart, 0);
}

// ---- Cue searches and packing ----------------------------------------------

CueEvent cueAt(double t, std::optional<double> end = std::nullopt)
{
    CueEvent c;
    // rowOf looks rows up by id, so each cue needs its own.
    c.id = QUuid::createUuid();
    c.videoTimestamp = t;
    c.endVideoTimestamp = end;
    return c;
}

struct NearestCase {
    double t;
    double tolerance;
    int expected;  // -1 none
};

class NearestCueTable : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestCueTable, FindsTheClosestWithinTolerance)
{
    const QList<CueEvent> cues{cueAt(10), cueAt(20), cueAt(20.4), cueAt(30)};
    const auto& c = GetParam();
    const auto got = TimelineCueIndex::nearestCue(cues, c.t, c.tolerance);
    EXPECT_EQ(got ? int(*got) : -1, c.expected) << c.t;
}

// The distance must be strictly below the tolerance. 10.25 and 0.25 are exact in binary, so that
// row really tests equality and not rounding.
INSTANTIATE_TEST_SUITE_P(Table, NearestCueTable,
                         ::testing::Values(NearestCase{10.17, 0.18, 0}, NearestCase{10.19, 0.18, -1},
                                           NearestCase{9.83, 0.18, 0}, NearestCase{20.2, 0.5, 1},  // tie: earlier
                                           NearestCase{20.3, 0.5, 2}, NearestCase{30, 0.0001, 3},
                                           NearestCase{10.25, 0.25, -1},  // exactly at the tolerance
                                           NearestCase{100, 1000, 3}, NearestCase{-5, 1000, 0}));

TEST(TimelineCueIndex, ActiveCueAndSpan)
{
    const QList<CueEvent> cues{cueAt(10), cueAt(20)};
    EXPECT_FALSE(TimelineCueIndex::activeCue(cues, 9.9).has_value());
    // A cue counts as reached a hair before its time: 9.99995 is enough for the cue at 10, while
    // 9.9 is not.
    EXPECT_EQ(TimelineCueIndex::activeCue(cues, 9.99995), std::optional<qsizetype>(0));
    EXPECT_EQ(TimelineCueIndex::activeCue(cues, 25), std::optional<qsizetype>(1));
    EXPECT_FALSE(TimelineCueIndex::activeCue({}, 25).has_value());
    // The end itself still counts; at a boundary the first listed wins.
    const QList<CueEvent> spans{cueAt(0, 10), cueAt(10, 20), cueAt(30)};
    EXPECT_EQ(TimelineCueIndex::activeSpan(spans, 10), std::optional<qsizetype>(0));
    EXPECT_EQ(TimelineCueIndex::activeSpan(spans, 15), std::optional<qsizetype>(1));
    EXPECT_EQ(TimelineCueIndex::activeSpan(spans, 31), std::optional<qsizetype>(2));
    // Unlike activeCue, a span can be over: 25 falls in the gap between the end at 20 and the
    // start at 30.
    EXPECT_FALSE(TimelineCueIndex::activeSpan(spans, 25).has_value());
}

TEST(LanePacking, RowsNeverOverlap)
{
    // Five overlapping spans give five rows; one starting exactly at an end
    // shares its row; one without end lasts 1 s.
    QList<CueEvent> spans;
    for (int i = 0; i < 5; ++i)
        spans << cueAt(i, 100);
    EXPECT_EQ(lanePacking(spans).rowCount, 5);

    const CueEvent a = cueAt(0, 10), b = cueAt(10, 20), c = cueAt(9.99, 12), d = cueAt(30), e = cueAt(30.5, 31);
    // The list is deliberately out of order; rows are handed out by start time. a takes row 0, c
    // starts at 9.99 before a ends and takes row 1, and b starts at 10 and reuses row 0. d runs
    // from 30 to an assumed 31, so e at 30.5 needs row 1 again.
    const auto p = lanePacking({c, b, a, d, e});
    EXPECT_EQ(p.rowOf(a.id), 0);
    EXPECT_EQ(p.rowOf(c.id), 1);
    EXPECT_EQ(p.rowOf(b.id), 0);
    EXPECT_EQ(p.rowOf(d.id), 0);
    EXPECT_EQ(p.rowOf(e.id), 1);
    EXPECT_EQ(p.rowCount, 2);
}

}  // namespace

}  // namespace TimelineViewportTest_cpp
