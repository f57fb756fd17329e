/*
 * Covers the path from a Qt wheel event to a scrub of the playhead, in two separate halves.
 * ScrollSampleReader turns a QWheelEvent into a ScrollSample, and TrackpadScrubGesture turns a
 * sequence of samples into steps: ignored, consumed, or an action that previews or commits a time.
 * Both keep state between calls, so the order of the samples is part of what is tested. The
 * gesture table builds its samples by hand through the three small helpers and does not go through
 * the reader.
 */
#include "ui/timeline/ScrollSampleReader.h"
#include "ui/timeline/TrackpadScrubGesture.h"

#include <QWheelEvent>

#include <gtest/gtest.h>

namespace TrackpadScrubGestureTest_cpp {

using namespace corvallet;

namespace {

using P = ScrollPhase;
using Step = TrackpadScrubStep;
using Action = TrackpadScrubAction;

ScrollSample precise(P phase, double dx, double dy)
{
    // The order is precise, phase, inMomentum, momentumEnded, Shift, then the two deltas. The
    // flags are neighbouring bools, so a swapped pair would still compile.
    return ScrollSample{true, phase, false, false, false, dx, dy};
}

ScrollSample momentum(double dx, bool ended = false)
{
    // Momentum samples carry no finger phase; the two momentum flags alone describe them, just as
    // the reader delivers them.
    return ScrollSample{true, P::none, true, ended, false, dx, 0};
}

ScrollSample wheel(double dx, double dy, bool shift = false)
{
    // A notched wheel has neither phases nor momentum, so nothing in its samples ever says that a
    // movement is over.
    return ScrollSample{false, P::none, false, false, shift, dx, dy};
}

// playhead is the same for all steps of a case. Later expected times therefore build on what the
// gesture itself has added up, not on a playhead that follows the previews.
struct GestureCase {
    const char* name;
    double playhead;
    double duration;
    double sensitivity;
    std::vector<std::pair<ScrollSample, Step>> steps;
};

class TrackpadScrubGestureTable : public ::testing::TestWithParam<GestureCase> {};

TEST_P(TrackpadScrubGestureTable, StepsGiveTheExpectedActions)
{
    const GestureCase& c = GetParam();
    // One gesture object lives through the whole case, because the axis lock and the swallowing of
    // momentum are carried from step to step.
    TrackpadScrubGesture g;
    int n = 0;
    for (const auto& [sample, expected] : c.steps) {
        const Step got = g.handle(sample, c.playhead, c.duration, c.sensitivity);
        EXPECT_EQ(got.kind, expected.kind) << c.name << " step " << n;
        // A wrong kind has been reported just above; the action's fields mean something only when
        // both sides hold an action.
        if (got.kind == Step::Kind::action && expected.kind == Step::Kind::action) {
            EXPECT_EQ(got.action.kind, expected.action.kind) << c.name << " step " << n;
            EXPECT_NEAR(got.action.to, expected.action.to, 1e-9) << c.name << " step " << n;
            EXPECT_EQ(got.action.starting, expected.action.starting) << c.name << " step " << n;
        }
        ++n;
    }
}

// Shorthands for the table: ign is an event the gesture passes on, con one it takes without moving
// the preview.
const Step ign = Step::ignored();
const Step con = Step::consumed();
Step prev(double to, bool starting) { return Step::of(Action::preview(to, starting)); }
Step com(double to) { return Step::of(Action::commit(to)); }

// A step adds dx * 0.08 * sensitivity for precise samples. In "swipe" 10 points give 100.8 and 5
// more give 101.2; a changed sample without movement is consumed with no new preview. After the
// commit, momentum is consumed up to and including its ended sample, and the next one is passed
// on. In "tilt wheel" one unit is 0.64, and with Shift 2.56, so 10.64 becomes 13.2. The limits on
// sensitivity apply to its size: -2 keeps its sign and gives 100 - 1.6 = 98.4, while 0 counts as
// 0.25.
INSTANTIATE_TEST_SUITE_P(
    Table, TrackpadScrubGestureTable,
    ::testing::Values(
        // Two-finger swipe: 10 points precise = 0.8 s at sensitivity 1.
        GestureCase{"swipe", 100, 600, 1,
                    {{precise(P::mayBegin, 0, 0), ign},
                     {precise(P::began, 10, 1), prev(100.8, true)},
                     {precise(P::changed, 5, 0), prev(101.2, false)},
                     {precise(P::changed, 0, 0), con},
                     {precise(P::ended, 0, 0), com(101.2)},
                     {momentum(4), con},
                     {momentum(2, true), con},
                     {momentum(2), ign}}},
        // A vertical first decisive event locks the whole gesture vertical.
        GestureCase{"vertical lock", 100, 600, 1,
                    {{precise(P::began, 1, 5), ign},
                     {precise(P::changed, 20, 0), ign},
                     {precise(P::ended, 20, 0), ign},
                     {momentum(5), ign}}},
        // A perfect diagonal counts as vertical.
        GestureCase{"diagonal", 100, 600, 1, {{precise(P::began, 3, 3), ign}, {precise(P::changed, 9, 0), ign}}},
        // Begun horizontal, it keeps scrubbing when it drifts vertical.
        GestureCase{"drift", 100, 600, 1,
                    {{precise(P::began, 10, 0), prev(100.8, true)},
                     {precise(P::changed, 1, 30), prev(100.88, false)},
                     {precise(P::cancelled, 0, 0), com(100.88)}}},
        // The lifting event's own movement is in the commit.
        GestureCase{"lift with movement", 10, 600, 1,
                    {{precise(P::began, 10, 0), prev(10.8, true)}, {precise(P::ended, 10, 0), com(11.6)}}},
        // Notched tilt wheel: 8 x 0.08 per unit, Shift four times that.
        GestureCase{"tilt wheel", 10, 600, 1,
                    {{wheel(1, 0), prev(10.64, true)}, {wheel(1, 0, true), prev(13.2, false)}}},
        // Sensitivity 2 inverted goes the other way, twice as far.
        GestureCase{"inverted double", 100, 600, -2, {{precise(P::began, 10, 0), prev(98.4, true)}}},
        // Tiny and huge sensitivities are held to 0.25 ... 3.
        GestureCase{"clamped sensitivity", 100, 600, 0, {{precise(P::began, 10, 0), prev(100.2, true)}}},
        GestureCase{"clamped high", 100, 600, 9, {{precise(P::began, 10, 0), prev(102.4, true)}}},
        // Past the end stops at the duration, before the start at 0.
        GestureCase{"past end", 599, 600, 1, {{precise(P::began, 100, 0), prev(600, true)}}},
        GestureCase{"before start", 1, 600, 1, {{precise(P::began, -100, 0), prev(0, true)}}},
        GestureCase{"no duration", 5, 0, 1, {{precise(P::began, 10, 0), prev(0, true)}}},
        // Momentum after a vertical swipe passes on.
        GestureCase{"vertical momentum", 1, 600, 1, {{momentum(3), ign}}},
        // A new gesture ends the swallowing of the old one's momentum.
        GestureCase{"began ends swallowing", 100, 600, 1,
                    {{precise(P::began, 10, 0), prev(100.8, true)},
                     {precise(P::ended, 0, 0), com(100.8)},
                     {precise(P::began, 0, 4), ign},
                     {momentum(3), ign}}}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(TrackpadScrubGesture, FinishCommitsOnlyARunningScrub)
{
    TrackpadScrubGesture g;
    EXPECT_FALSE(g.finish().has_value());
    // A wheel sends no lift, so this scrub stays open until finish closes it. One unit is 0.64 s,
    // hence the commit at 20.64.
    g.handle(wheel(1, 0), 20, 100, 1);
    const auto commit = g.finish();
    ASSERT_TRUE(commit.has_value());
    EXPECT_EQ(*commit, Action::commit(20.64));
    EXPECT_FALSE(g.isScrubbing);
    // The first finish used up the scrub, so a second call must not commit again.
    EXPECT_FALSE(g.finish().has_value());
}

// ---- The wheel adapter -----------------------------------------------------

struct WheelCase {
    const char* name;
    QPoint pixel;
    QPoint angle;
    Qt::KeyboardModifiers mods;
    Qt::ScrollPhase phase;
    bool undoAlt;
    ScrollSample expected;
    bool command;
    bool option;
};

class ScrollSampleReaderTable : public ::testing::TestWithParam<WheelCase> {};

TEST_P(ScrollSampleReaderTable, ReadsOneEvent)
{
    const WheelCase& c = GetParam();
    // A new reader for each row, so no momentum remembered from one event can colour the next.
    ScrollSampleReader reader(c.undoAlt);
    QWheelEvent ev(QPointF(10, 10), QPointF(10, 10), c.pixel, c.angle, Qt::NoButton, c.mods, c.phase, false);
    const WheelReading r = reader.read(ev);
    EXPECT_EQ(r.sample, c.expected) << c.name;
    EXPECT_EQ(r.command, c.command) << c.name;
    EXPECT_EQ(r.option, c.option) << c.name;
}

// Angle deltas come in eighths of a degree, 120 to a usual notch, so -240 reads as -2 lines. Where
// a pixel delta is present it wins: "touchpad begin" yields -6 and 2, not a value made from -18
// and 6. "end" has no pixel delta, so it is not marked precise, yet it keeps its ended phase.
INSTANTIATE_TEST_SUITE_P(
    Table, ScrollSampleReaderTable,
    ::testing::Values(
        // A notch of a plain wheel is one line, with no phase.
        WheelCase{"notch", {}, {0, 120}, Qt::NoModifier, Qt::NoScrollPhase, true,
                  ScrollSample{false, P::none, false, false, false, 0, 1}, false, false},
        // X11 hands a vertical Alt-wheel over as horizontal; the reader turns it back.
        WheelCase{"alt restored", {}, {120, 0}, Qt::AltModifier, Qt::NoScrollPhase, true,
                  ScrollSample{false, P::none, false, false, false, 0, 1}, false, true},
        WheelCase{"alt kept elsewhere", {}, {120, 0}, Qt::AltModifier, Qt::NoScrollPhase, false,
                  ScrollSample{false, P::none, false, false, false, 1, 0}, false, true},
        // Pixel deltas are precise and phased.
        WheelCase{"touchpad begin", {-6, 2}, {-18, 6}, Qt::ShiftModifier, Qt::ScrollBegin, true,
                  ScrollSample{true, P::began, false, false, true, -6, 2}, false, false},
        WheelCase{"ctrl is command", {}, {0, -240}, Qt::ControlModifier, Qt::NoScrollPhase, true,
                  ScrollSample{false, P::none, false, false, false, 0, -2}, true, false},
        WheelCase{"update", {3, 0}, {9, 0}, Qt::NoModifier, Qt::ScrollUpdate, true,
                  ScrollSample{true, P::changed, false, false, false, 3, 0}, false, false},
        WheelCase{"end", {}, {}, Qt::NoModifier, Qt::ScrollEnd, true,
                  ScrollSample{false, P::ended, false, false, false, 0, 0}, false, false}),
    [](const auto& info) {
        // Test names may hold no spaces, so "alt restored" is registered as "alt_restored".
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(ScrollSampleReader, AnEndAfterMomentumEndsTheMomentum)
{
    ScrollSampleReader reader(false);
    QWheelEvent m(QPointF(), QPointF(), QPoint(4, 0), QPoint(12, 0), Qt::NoButton, Qt::NoModifier, Qt::ScrollMomentum,
                  false);
    const auto a = reader.read(m);
    EXPECT_TRUE(a.sample.inMomentum);
    EXPECT_FALSE(a.sample.momentumEnded);
    // Qt uses the same ScrollEnd for lifted fingers and for momentum that has run out. The reader
    // tells them apart by remembering that the last event was momentum, and reading this end
    // clears that memory. That is why the very same event, read twice, gives two different
    // results.
    QWheelEvent e(QPointF(), QPointF(), QPoint(), QPoint(), Qt::NoButton, Qt::NoModifier, Qt::ScrollEnd, false);
    const auto b = reader.read(e);
    EXPECT_TRUE(b.sample.inMomentum);
    EXPECT_TRUE(b.sample.momentumEnded);
    EXPECT_EQ(b.sample.phase, P::none);
    // The next end is a finger lift again.
    EXPECT_EQ(reader.read(e).sample.phase, P::ended);
}

}  // namespace

}  // namespace TrackpadScrubGestureTest_cpp
