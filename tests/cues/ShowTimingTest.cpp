/*
 * Feeds fired cue numbers to a CueManager and checks the show events and observed interval times
 * that result. A take begins with a sidecar naming its show start, interval and show end cues.
 * Cues then arrive through addCue or straight through emitTimingMarkers, and a match adds a "Show
 * Timing" event and can fill in an interval's observed start or end. Lengths in the event details
 * come from the video times of earlier matches, so the order of the calls matters.
 */
#include "CueTestSupport.h"

#include <gtest/gtest.h>

namespace ShowTimingTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Interval i starts at cue 50 + 10i and ends one cue later, so timed(2) gives 50/51 and 60/61. Up
// to five intervals stay below the show end cue 99; a sixth would start at 100.
SidecarData timed(int intervals)
{
    SidecarData meta = takeRecord();
    meta.showStartCue = 1;
    QList<ShowIntervalTiming> list;
    for (int i = 0; i < intervals; ++i) {
        ShowIntervalTiming interval;
        interval.id = QUuid::createUuid();
        interval.startCue = 50 + 10 * i;
        interval.endCue = 51 + 10 * i;
        list.append(interval);
    }
    meta.timingIntervals = list;
    meta.showEndCue = 99;
    return meta;
}

// Flattens each event to "title | detail | colour" so that one list comparison covers text and
// order. An absent colour or detail leaves its place empty. The source is checked here, which is
// why the expected strings leave it out.
QStringList titlesAndDetails(const CueManager& manager)
{
    QStringList out;
    for (const ShowEvent& e : manager.showEvents()) {
        EXPECT_EQ(e.source, QStringLiteral("Show Timing"));
        out.append(e.title + QStringLiteral(" | ") + e.detail + QStringLiteral(" | ") + e.colour.value_or(QString()));
    }
    return out;
}

TEST(ShowTiming, ActsIntervalsAndTotalFromTheConfiguredCues)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.beginTake(timed(1), makeTempDir() + QStringLiteral("/r.json"));
    // Cue 1 fires twice but gives one event, and the first firing counts: 7210 - 10 is 7200 s,
    // shown as 02:00, while counting from 12 would leave 7198 s. Act 1 runs 2710 - 10 = 2700 s,
    // the interval 3610 - 2710 = 900 s.
    const std::pair<double, double> fires[] = {{1, 10}, {1, 12}, {50, 2710}, {51, 3610}, {99, 7210}};
    // The timecode is the same for every firing, so the lengths can only come from videoTime.
    for (const auto& [number, time] : fires)
        manager.addCue({.cue = lxCue(1, number), .timecode = QStringLiteral("01:00:00:00"), .source = CueSource::eos,
                        .videoTime = time, .cueList = 1});
    EXPECT_EQ(titlesAndDetails(manager), (QStringList{QStringLiteral("Act 1 start | Show start | green"),
                                                      QStringLiteral("Interval start | Act 1 ran 45:00 | yellow"),
                                                      QStringLiteral("Act 2 start | Interval 1 ran 15:00 | green"),
                                                      QStringLiteral("Show end | Total 02:00 | blue")}));
    EXPECT_EQ(manager.sidecarMeta->timingIntervals->first().observedStart, 2710);
    EXPECT_EQ(manager.sidecarMeta->timingIntervals->first().observedEnd, 3610);
}

TEST(ShowTiming, MatchingToleranceTitlesAndOutOfOrderIntervals)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.beginTake(timed(2), makeTempDir() + QStringLiteral("/r.json"));
    manager.emitTimingMarkers({}, 51.0004, 100);  // end of interval 1 before its start
    manager.emitTimingMarkers({}, 50.001, 110);   // not a match
    manager.emitTimingMarkers({}, 50, 120);
    manager.emitTimingMarkers({}, 60, 200);
    // With two intervals the titles carry a number; a single one is just "Interval start". The
    // first two details are empty because no earlier time was observed to measure from. Act 2
    // began at 100, so cue 60 at 200 gives 100 s, written 01:40 in minutes and seconds.
    EXPECT_EQ(titlesAndDetails(manager), (QStringList{QStringLiteral("Act 2 start |  | green"),
                                                      QStringLiteral("Interval 1 start |  | yellow"),
                                                      QStringLiteral("Interval 2 start | Act 2 ran 01:40 | yellow")}));
    // The interval started with cue 50 itself, not with 50.001 ten seconds earlier.
    QList<double> times;
    for (const ShowEvent& e : manager.showEvents())
        times.append(e.videoTimestamp);
    EXPECT_EQ(times, (QList<double>{100, 120, 200}));
    const QList<ShowIntervalTiming> intervals = *manager.sidecarMeta->timingIntervals;
    EXPECT_EQ(intervals[0].observedEnd, 100);
    EXPECT_EQ(intervals[0].observedStart, 120);
    // Here the form is hours and minutes: 3930 s is 1 h 5 min 30 s, and the odd seconds are
    // dropped, not rounded up. Negative lengths show as zero.
    EXPECT_EQ(formatShowTimingDuration(3930), QStringLiteral("01:05"));
    EXPECT_EQ(formatShowTimingDuration(-5), QStringLiteral("00:00"));
}

// A fired cue number counts as a configured timing cue when it lies less than
// 0.0005 from it, on either side (here the interval's start cue, 50).
TEST(ShowTiming, ToleranceOfTheCueNumberMatch)
{
    const struct {
        double fired;
        bool matches;
    } rows[] = {
        {50, true},        {50.0004, true},  {49.9996, true},  {50.00049, true}, {49.99951, true},
        {50.0006, false},  {49.9994, false}, {50.001, false},  {49.999, false},  {50.1, false},
        {52, false},       {5, false},
    };
    for (const auto& row : rows) {
        // A new manager for each row, because a cue that has already given its marker gives no
        // second one and would spoil the count.
        ManualScheduler scheduler;
        CueManager manager(scheduler);
        manager.beginTake(timed(1), makeTempDir() + QStringLiteral("/r.json"));
        manager.emitTimingMarkers({}, row.fired, 30);
        EXPECT_EQ(manager.showEvents().size(), row.matches ? 1 : 0) << row.fired;
        const auto observed = manager.sidecarMeta->timingIntervals->first().observedStart;
        EXPECT_EQ(observed, row.matches ? std::optional<double>(30) : std::nullopt) << row.fired;
    }
}

TEST(ShowTiming, WithoutTimingCuesNothingHappens)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.beginTake(takeRecord(), makeTempDir() + QStringLiteral("/r.json"));
    manager.emitTimingMarkers({}, 1, 10);
    EXPECT_TRUE(manager.showEvents().isEmpty());
    EXPECT_TRUE(manager.emittedTimingMarkers().isEmpty());
}

// During a review of a library recording, the markers follow the live take's
// configuration and land in its stash.
TEST(ShowTiming, MarkersOfTheLiveTakeGoToItsStash)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.beginTake(timed(1), makeTempDir() + QStringLiteral("/r.json"));
    manager.stashLiveTake();
    // The loaded recording has no timing cues of its own, so the marker found after the restore
    // can only stem from the live take's configuration.
    manager.applyLoadedMetadata(takeRecord(-100), QStringLiteral("/x/Old.mov"), QStringLiteral("/x/Old.mov"));
    manager.addCue({.cue = lxCue(1, 1), .source = CueSource::eos, .videoTime = 10, .cueList = 1});
    EXPECT_TRUE(manager.showEvents().isEmpty());
    manager.restoreStashedLiveTake();
    // Stops the test when the list is empty, since first() needs an element.
    ASSERT_EQ(manager.showEvents().size(), 1);
    EXPECT_EQ(manager.showEvents().first().title, QStringLiteral("Act 1 start"));
}

}  // namespace

}  // namespace ShowTimingTest_cpp
