/*
 * Drives TimelineTransitions with hand-written times, so neither a clock nor an event loop takes
 * part. A call of value does two things: it tells an item's channel whether it should be on, and
 * it returns the level at that time, so the tests depend on calls going forward in time.
 * isRunning, peek and size then show what the object still holds. The ramps need Motion's global
 * switch, which the fixture turns on before a test and off after it.
 */
#include "ui/kit/Motion.h"
#include "ui/timeline/TimelineTransitions.h"

#include <gtest/gtest.h>

namespace TimelineTransitionsTest_cpp {

using namespace corvallet;
using Channel = TimelineTransitions::Channel;

namespace {

class TimelineTransitionsTest : public ::testing::Test {
protected:
    void SetUp() override { Motion::setEnabled(true); }
    void TearDown() override { Motion::setEnabled(false); }

    TimelineTransitions t;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
};

struct Sample {
    double at;
    double expected;
};

TEST_F(TimelineTransitionsTest, ALightMovesOverItsDurationAndTurnsBackFromWhereItStands)
{
    const auto line = Motion::linear(0.4);
    EXPECT_DOUBLE_EQ(t.value(a, Channel::flash, true, 10.0, line), 0.0);
    for (const Sample s : {Sample{10.1, 0.25}, Sample{10.2, 0.5}, Sample{10.3, 0.75}, Sample{10.4, 1.0},
                           Sample{11.0, 1.0}})
        EXPECT_NEAR(t.value(a, Channel::flash, true, s.at, line), s.expected, 1e-9) << s.at;
    EXPECT_TRUE(t.isRunning(10.39));
    // The end of the run is exclusive: at 10.0 + 0.4 the light already counts as at rest.
    EXPECT_FALSE(t.isRunning(10.4));

    // Turned off at 11.0 and on again at 11.1: it turns from where it stood
    // and takes the whole duration again.
    EXPECT_DOUBLE_EQ(t.value(a, Channel::flash, false, 11.0, line), 1.0);
    // A quarter of the 0.4 has passed on the way down from 1, so 1 - 0.25 = 0.75.
    EXPECT_NEAR(t.value(a, Channel::flash, false, 11.1, line), 0.75, 1e-9);
    EXPECT_NEAR(t.value(a, Channel::flash, true, 11.1, line), 0.75, 1e-9);
    // Half the duration covers half of what was left to climb: 0.75 + 0.25 * 0.5 = 0.875.
    EXPECT_NEAR(t.value(a, Channel::flash, true, 11.3, line), 0.875, 1e-9);
    EXPECT_NEAR(t.value(a, Channel::flash, true, 11.5, line), 1.0, 1e-9);
}

TEST_F(TimelineTransitionsTest, AnEaseOutIsAheadOfTheLineAndLandsOnTime)
{
    const auto ease = Motion::easeOut(0.45);
    t.value(a, Channel::flash, true, 0, ease);
    const double quarter = t.value(a, Channel::flash, true, 0.1125, ease);
    const double half = t.value(a, Channel::flash, true, 0.225, ease);
    EXPECT_GT(quarter, 0.25);
    EXPECT_GT(half, 0.5);
    EXPECT_LT(half, 1.0);
    EXPECT_DOUBLE_EQ(t.value(a, Channel::flash, true, 0.45, ease), 1.0);
}

TEST_F(TimelineTransitionsTest, ChannelsAndItemsAreApartAndRestingItemsAreForgotten)
{
    const auto ease = Motion::easeOut(0.2);
    t.value(a, Channel::active, true, 0, ease);
    // Asking about a channel that is off and was never on stores nothing, which is why the size
    // below is still 1.
    EXPECT_DOUBLE_EQ(t.value(a, Channel::hover, false, 0.1, ease), 0.0);
    EXPECT_DOUBLE_EQ(t.peek(b, Channel::active, 0.1), 0.0);
    EXPECT_EQ(t.size(), 1);
    t.value(a, Channel::active, false, 1.0, ease);
    EXPECT_EQ(t.size(), 1);  // still on its way out
    // The read at 1.0 + 0.2 finds the fade finished, and that same call drops the entry.
    EXPECT_DOUBLE_EQ(t.value(a, Channel::active, false, 1.2, ease), 0.0);
    EXPECT_EQ(t.size(), 0);
}

TEST_F(TimelineTransitionsTest, WithAnimationsOffEveryChangeLandsAtOnce)
{
    Motion::setEnabled(false);
    EXPECT_DOUBLE_EQ(t.value(a, Channel::flash, true, 5, Motion::easeOut(0.45)), 1.0);
    EXPECT_DOUBLE_EQ(t.value(a, Channel::flash, false, 5, Motion::easeOut(0.45)), 0.0);
    EXPECT_FALSE(t.isRunning(5));
}

TEST_F(TimelineTransitionsTest, ASweepForgetsWhatThePaintDidNotAskAbout)
{
    const auto ease = Motion::easeOut(0.2);
    t.beginSweep();
    t.value(a, Channel::active, true, 0, ease);
    t.value(b, Channel::active, true, 0, ease);
    t.endSweep();
    EXPECT_EQ(t.size(), 2);
    // b scrolled out of sight: the next whole paint asks only about a.
    t.beginSweep();
    t.value(a, Channel::active, true, 1, ease);
    t.endSweep();
    EXPECT_EQ(t.size(), 1);
    EXPECT_DOUBLE_EQ(t.peek(a, Channel::active, 1), 1.0);
    EXPECT_DOUBLE_EQ(t.peek(b, Channel::active, 1), 0.0);
}

}  // namespace

}  // namespace TimelineTransitionsTest_cpp
