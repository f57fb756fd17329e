/*
 * Checks how ShowRunningTimes::compute turns fired cues and the cue numbers chosen for start,
 * intervals and finish into markers, acts and totals. Small builders make the cues and intervals,
 * and two helpers turn the result into short texts, so a case reads as a list of strings. Acts add
 * up to the total without the intervals, while curtain to curtain is the plain span from first to
 * last cue. The last tests cover the number match and the rule that only lighting cues mark the
 * show.
 */
#include "reports/ShowRunningTimes.h"

#include <gtest/gtest.h>

namespace ShowRunningTimesTest_cpp {

using namespace corvallet;

namespace {

// Leaves the source at its default, which the cases here need to count as a lighting cue. Page and
// list stay unset because the match goes by number.
CueEvent runningCue(double number, double at)
{
    CueEvent cue;
    cue.cueNumber = number;
    cue.videoTimestamp = at;
    cue.wallClockTime = QDateTime(QDate(2025, 3, 7), QTime(19, 30)).addSecs(static_cast<qint64>(at));
    return cue;
}

// An empty start or end stands for an interval whose cue was not chosen, which the table below
// uses.
ShowIntervalTiming runningInterval(std::optional<double> start, std::optional<double> end,
                                   std::optional<double> planned = std::nullopt)
{
    ShowIntervalTiming interval;
    interval.startCue = start;
    interval.endCue = end;
    interval.durationSeconds = planned;
    return interval;
}

// "ACT 1 1990" / "INTERVAL 1 900 planned 900": what a test reads at a glance.
QStringList runningSegments(const ShowRunningTimes& times)
{
    QStringList texts;
    for (const ShowDurationSegment& segment : times.segments) {
        // An empty duration would print as -1, which no case expects, so it shows up as a
        // mismatch.
        QString text = segment.label + QLatin1Char(' ') + QString::number(segment.duration.value_or(-1));
        if (segment.plannedDuration)
            text += QStringLiteral(" planned ") + QString::number(*segment.plannedDuration);
        // Checks the kind against the label for each segment, so every test that uses this helper
        // covers it without a line of its own.
        EXPECT_EQ(segment.kind == ShowDurationSegment::Kind::interval, segment.label.startsWith(QStringLiteral("INTERVAL")));
        texts.append(text);
    }
    return texts;
}

// QString::number prints six significant digits, just enough for 1.00005 to come through whole.
QStringList runningMarkers(const ShowRunningTimes& times)
{
    QStringList texts;
    for (const ShowTimingMarker& marker : times.markers)
        texts.append(marker.label + QStringLiteral(" @") + QString::number(marker.cueNumber.value_or(-1)));
    return texts;
}

const QList<CueEvent> kRunningShow{runningCue(1, 10), runningCue(50, 2000), runningCue(51, 2900), runningCue(99, 5000)};

TEST(ShowRunningTimes, AShowWithOneIntervalHasTwoActsTheIntervalAndBothTotals)
{
    // Act 1 is 2000 - 10 = 1990, the interval 2900 - 2000 = 900 and act 2 5000 - 2900 = 2100. The
    // total is 1990 + 2100 = 4090; curtain to curtain is 5000 - 10 = 4990. Cue 50 is 2000 seconds,
    // or 33:20, after 19:30, hence 20:03:20 on its marker.
    const ShowRunningTimes times = ShowRunningTimes::compute(kRunningShow, {1, {runningInterval(50, 51, 900)}, 99});
    EXPECT_EQ(runningMarkers(times),
              QStringList({"Show start @1", "Interval 1 start @50", "Interval 1 finish @51", "Show finish @99"}));
    EXPECT_EQ(runningSegments(times), QStringList({"ACT 1 1990", "INTERVAL 1 900 planned 900", "ACT 2 2100"}));
    EXPECT_EQ(times.total, 4090);
    EXPECT_EQ(times.curtainToCurtain, 4990);
    // The markers carry the cues' own wall-clock times.
    EXPECT_EQ(times.markers.at(1).wallClockTime, QDateTime(QDate(2025, 3, 7), QTime(20, 3, 20)));
    EXPECT_EQ(times.markers.at(0).kind, ShowTimingMarker::Kind::showStart);
    EXPECT_EQ(times.markers.at(3).kind, ShowTimingMarker::Kind::showFinish);
}

TEST(ShowRunningTimes, EdgeCases)
{
    struct Row {
        const char* name;
        QList<CueEvent> cues;
        ShowTimingCues timing;
        QStringList segments;
        QStringList markers;
        // Empty means not measurable, which is different from 0.
        std::optional<double> total;
        std::optional<double> curtain;
    };
    // An act ends only where a complete interval starts. With cue 20 never fired, act 1 therefore
    // runs from 0 to 300, and the second interval keeps its number 2. With no show start, acts
    // begin after the first interval: 5000 - 2900 = 2100 is ACT 1. When an interval's end (90)
    // comes before its start (100), the next act begins at the later of the two, so it lasts 160 -
    // 100 = 60 and not 70.
    const std::vector<Row> rows{
        {"no cues at all", {}, {1, {runningInterval(50, 51)}, 99}, {}, {}, {}, {}},
        {"a start cue and no intervals: one act, equal totals",
         kRunningShow, {1, {}, 99}, {"ACT 1 4990"}, {"Show start @1", "Show finish @99"}, 4990, 4990},
        {"a number 0.00005 away matches, 0.00012 away does not",
         {runningCue(1.00005, 10), runningCue(99.00012, 70)}, {1, {}, 99}, {}, {"Show start @1.00005"}, {}, {}},
        {"a cue fired twice: the first in stored order counts",
         {runningCue(1, 10), runningCue(99, 50), runningCue(1, 30), runningCue(99, 90)}, {1, {}, 99},
         {"ACT 1 40"}, {"Show start @1", "Show finish @99"}, 40, 40},
        {"intervals stored out of order are numbered by their start cue",
         {runningCue(1, 0), runningCue(20, 100), runningCue(21, 150), runningCue(40, 300), runningCue(41, 320), runningCue(99, 400)},
         {1, {runningInterval(40, 41), runningInterval(20, 21)}, 99},
         {"ACT 1 100", "INTERVAL 1 50", "ACT 2 150", "INTERVAL 2 20", "ACT 3 80"},
         {"Show start @1", "Interval 1 start @20", "Interval 1 finish @21", "Interval 2 start @40", "Interval 2 finish @41",
          "Show finish @99"},
         330, 400},
        {"an interval never started keeps its number; acts run on without a gap",
         {runningCue(1, 0), runningCue(21, 150), runningCue(40, 300), runningCue(41, 320), runningCue(99, 400)},
         {1, {runningInterval(20, 21), runningInterval(40, 41)}, 99},
         {"ACT 1 300", "INTERVAL 2 20", "ACT 2 80"},
         {"Show start @1", "Interval 1 finish @21", "Interval 2 start @40", "Interval 2 finish @41", "Show finish @99"},
         380, 400},
        {"an interval without a start cue sorts last and still gets its finish marker",
         {runningCue(1, 0), runningCue(20, 100), runningCue(21, 150), runningCue(30, 200), runningCue(99, 400)},
         {1, {runningInterval({}, 30), runningInterval(20, 21)}, 99},
         {"ACT 1 100", "INTERVAL 1 50", "ACT 2 250"},
         {"Show start @1", "Interval 1 start @20", "Interval 1 finish @21", "Interval 2 finish @30", "Show finish @99"},
         350, 400},
        {"a show end before the last interval's end adds no last act",
         {runningCue(1, 0), runningCue(20, 100), runningCue(99, 120), runningCue(21, 150)},
         {1, {runningInterval(20, 21)}, 99}, {"ACT 1 100", "INTERVAL 1 50"},
         {"Show start @1", "Interval 1 start @20", "Interval 1 finish @21", "Show finish @99"}, 100, 120},
        {"a show end without a show start: a marker, no curtain-to-curtain, nothing measured",
         kRunningShow, {{}, {}, 99}, {}, {"Show finish @99"}, {}, {}},
        {"without a show start the first act begins after the first complete interval",
         kRunningShow, {{}, {runningInterval(50, 51, 900)}, 99}, {"INTERVAL 1 900 planned 900", "ACT 1 2100"},
         {"Interval 1 start @50", "Interval 1 finish @51", "Show finish @99"}, 2100, {}},
        {"an interval that ends before it starts makes no interval but moves on",
         {runningCue(1, 0), runningCue(21, 90), runningCue(20, 100), runningCue(99, 160)},
         {1, {runningInterval(20, 21)}, 99}, {"ACT 1 100", "ACT 2 60"},
         {"Show start @1", "Interval 1 start @20", "Interval 1 finish @21", "Show finish @99"}, 160, 160},
    };
    for (const Row& row : rows) {
        const ShowRunningTimes times = ShowRunningTimes::compute(row.cues, row.timing);
        EXPECT_EQ(runningSegments(times), row.segments) << row.name;
        EXPECT_EQ(runningMarkers(times), row.markers) << row.name;
        // Two optionals are equal when both are empty, so the rows with nothing measured need no
        // branch.
        EXPECT_EQ(times.total, row.total) << row.name;
        EXPECT_EQ(times.curtainToCurtain, row.curtain) << row.name;
    }
}

TEST(ShowRunningTimes, FindCueByNumberTakesTheFirstMatchInStoredOrder)
{
    // 5 and 5.00001 both match the number 5. The stored order decides, not the time, so the cue at
    // 30 is returned although the other fired at 10.
    const QList<CueEvent> cues{runningCue(5, 30), runningCue(5.00001, 10), runningCue(6, 20)};
    EXPECT_EQ(findCueByNumber(5, cues)->videoTimestamp, 30);
    // The two numbers close in on the tolerance: a difference of 0.00009 still matches and 0.00011
    // does not.
    EXPECT_EQ(findCueByNumber(6.00009, cues)->videoTimestamp, 20);
    EXPECT_FALSE(findCueByNumber(6.00011, cues));
    EXPECT_FALSE(findCueByNumber(std::nullopt, cues));
}

}  // namespace

namespace {

// A QLab cue sharing the show start's number, fired before the lighting cue,
// never opens the show: the times agree with the timeline's spans.
TEST(ShowRunningTimes, OnlyLightingCuesMarkTheShow)
{
    // Both numbers exist twice, with the cue of the wrong kind first in the list and earlier in
    // time. Taking it at the start would give 4995 and at the finish 3990; only 5000 - 10 gives
    // 4990.
    CueEvent qlab = runningCue(1, 5);
    qlab.source = CueSource::qlab;
    CueEvent lighting = runningCue(1, 10);
    lighting.source = CueSource::eos;
    CueEvent finish = runningCue(99, 5000);
    finish.source = CueSource::grandMA3;
    CueEvent media = runningCue(99, 4000);
    media.source = CueSource::millumin;
    const ShowRunningTimes times = ShowRunningTimes::compute({qlab, lighting, media, finish}, {1, {}, 99});
    EXPECT_EQ(times.curtainToCurtain, 4990);
    ASSERT_EQ(times.markers.size(), 2);
    // Tells the two cues numbered 1 apart by their clock: 19:30:10 for the lighting cue, 19:30:05
    // for the other.
    EXPECT_EQ(times.markers.first().wallClockTime, lighting.wallClockTime);
}

}  // namespace

}  // namespace ShowRunningTimesTest_cpp
