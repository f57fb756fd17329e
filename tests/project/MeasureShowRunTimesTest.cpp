/*
 * Checks the run times worked out from fired cues: total length, act lengths, interval lengths and
 * how late the show went up. Cue lists go through measure, whose result is compared whole, while
 * measured and lateStart are also called on their own for absent values. Lateness is a difference
 * between local clock readings, so the last test switches the process time zone and has to put it
 * back before it ends.
 */
#include "project/MeasureShowRunTimes.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTimeZone>

#include <ctime>

#include <gtest/gtest.h>

namespace MeasureShowRunTimesTest_cpp {

using namespace corvallet;

namespace {

CueEvent runCue(double number, double at)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.cueNumber = number;
    cue.videoTimestamp = at;
    return cue;
}

ShowIntervalTiming runInterval(std::optional<double> start, std::optional<double> end)
{
    ShowIntervalTiming interval;
    interval.startCue = start;
    interval.endCue = end;
    return interval;
}

struct RunCase {
    const char* name;
    QList<CueEvent> cues;
    std::optional<double> startCue;
    QList<ShowIntervalTiming> intervals;
    std::optional<double> endCue;
    ShowRunTimes expected;
};

}  // namespace

TEST(MeasureShowRunTimes, ActsIntervalsAndTotalFromTheFiredCues)
{
    const QList<CueEvent> show{runCue(1, 100), runCue(50, 2000), runCue(51, 2900), runCue(99, 5000), runCue(1, 300),
                               runCue(0.5, 20)};
    // The expected value reads total, acts, intervals, lateness. In "one interval" cue 1 counts
    // from its first firing at 100, not 300, and cue 0.5 at 20 is ignored: 5000 - 100 = 4900, acts
    // 2000 - 100 and 5000 - 2900, interval 2900 - 2000. Without its end cue the interval still
    // splits the acts, but has no length.
    const RunCase cases[] = {
        {"no cues", {}, 1, {}, 99, {}},
        {"no timing cues", {runCue(4, 4000), runCue(3, 12)}, std::nullopt, {}, std::nullopt, {3988, {3988}, {}, {}}},
        {"one interval", show, 1, {runInterval(50, 51)}, 99, {4900, {1900, 2100}, {900}, {}}},
        {"interval end never fired", show, 1, {runInterval(50, 77)}, 99, {4900, {1900, 3000}, {}, {}}},
        {"interval never fired", show, 1, {runInterval(60, 61)}, 99, {4900, {4900}, {}, {}}},
        {"show end never fired", show, 1, {}, 120, {4900, {4900}, {}, {}}},
        {"start within a thousandth", {runCue(12.0009, 10), runCue(7, 30)}, 12, {}, std::nullopt, {20, {20}, {}, {}}},
        {"start beyond a thousandth", {runCue(12.0011, 10), runCue(5, 2), runCue(7, 30)}, 12, {}, std::nullopt,
         {28, {28}, {}, {}}},
    };
    for (const RunCase& c : cases)
        EXPECT_EQ(MeasureShowRunTimes::measure(c.cues, c.startCue, c.intervals, c.endCue, std::nullopt, std::nullopt),
                  c.expected)
            << c.name;
    // Lateness alone does not count as a measurement; a single interval length does.
    EXPECT_EQ(MeasureShowRunTimes::measured(ShowRunTimes{}), std::nullopt);
    EXPECT_EQ(MeasureShowRunTimes::measured(ShowRunTimes{{}, {}, {}, 30}), std::nullopt);
    EXPECT_TRUE(MeasureShowRunTimes::measured(ShowRunTimes{{}, {}, {5}, {}}).has_value());
}

TEST(MeasureShowRunTimes, LateStartComparesTimesOfDay)
{
    const QDate day(2026, 3, 14);
    const QDateTime curtain(day, QTime(19, 30));
    const QDateTime recording(day, QTime(19, 28));
    const ShowRunTimes times = MeasureShowRunTimes::measure({runCue(1, 240), runCue(2, 600)}, 1, {}, 2, curtain, recording);
    // The start cue fired 240 s into a recording begun at 19:28, so at 19:32, two minutes after
    // the 19:30 curtain.
    EXPECT_EQ(times.lateStartSeconds, 120.0);
    EXPECT_EQ(MeasureShowRunTimes::lateStart(curtain, recording, 60), -60.0);
    // Only the times of day count: 00:02 the next day against 23:59 is early.
    EXPECT_EQ(MeasureShowRunTimes::lateStart(QDateTime(day, QTime(23, 59)), QDateTime(day.addDays(1), QTime(0, 2)), 0),
              -(23 * 3600 + 57 * 60.0));
    EXPECT_EQ(MeasureShowRunTimes::lateStart(std::nullopt, recording, 60), std::nullopt);
    EXPECT_EQ(MeasureShowRunTimes::lateStart(curtain, recording, std::nullopt), std::nullopt);
}

TEST(MeasureShowRunTimes, LateStartReadsTheLocalClockAcrossAClockChange)
{
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Europe/London")))
        CORVALLET_MISSING() << "no time zone data";
    const QByteArray saved = qgetenv("TZ");
    // qgetenv gives an empty array for both an unset and an empty variable, so this flag decides
    // how to restore it.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/London");
    tzset();
    // Curtain 01:30 GMT; the take starts at 00:50 GMT on the night the clocks
    // go forward (01:00 UTC), the show 1200 s in: 01:10 UTC reads 02:10 BST.
    const QDateTime curtain(QDate(2026, 3, 28), QTime(1, 30), QTimeZone::utc());
    const QDateTime recording(QDate(2026, 3, 29), QTime(0, 50), QTimeZone::utc());
    // Worked out while the London zone is in force and only compared after the old zone is back.
    const std::optional<double> late = MeasureShowRunTimes::lateStart(curtain, recording, 1200);
    EXPECT_EQ(MeasureShowRunTimes::secondsOfDay(recording.addSecs(1200)), 2 * 3600 + 10 * 60);
    if (hadZone)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    tzset();
    // 02:10 on the clock less 01:30 is 40 minutes; comparing in UTC would give 20 minutes early.
    EXPECT_EQ(late, 2400.0);
}

}  // namespace MeasureShowRunTimesTest_cpp
