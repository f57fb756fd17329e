/*
 * Checks how the phase of a show is worked out from cue fires and how a phase becomes the label,
 * clock, accent and progress on display. ShowStateCalculator::phase matches fires against markers
 * built from the cue numbers, and display turns a phase plus the current time into a
 * ShowStateDisplay. The current time is always passed in, so the tests use one fixed instant and
 * place phase starts before it by exact seconds. Most checks are tables whose rows sit on either
 * side of a threshold.
 */
#include "model/ShowStateCalculator.h"

#include <gtest/gtest.h>

#include <limits>

namespace ShowStateDisplayTest_cpp {

using namespace corvallet;

namespace {

// Fixed, so elapsed times come out the same on each run.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

struct DisplayCase {
    const char* name;
    ShowPhase phase;
    // Decides whether the interval label carries its number: with exactly 1 it reads "INTERVAL",
    // with 0 or 2 the number is shown.
    int intervalCount;
    const char* label;
    const char* timer;
    ShowStateDisplay::Accent accent;
    // Elapsed over planned time. It has no value without a planned length and passes 1 on an
    // overrun, as in 960 / 900.
    std::optional<double> progress;
    bool hidden;
};

}  // namespace

TEST(ShowStateDisplay, EachPhaseHasItsLabelClockAccentAndVisibility)
{
    using A = ShowStateDisplay::Accent;
    // From an hour on, the clock changes from minutes:seconds to hours:minutes: 65 s gives
    // "01:05", but 3725 s (1 h 2 min 5 s) gives "01:02". A finished show stays visible up to and
    // including 600 s after its end and is hidden at 601 s.
    const DisplayCase cases[] = {
        {"preshow", ShowPhase::preshow(), 1, "PRESHOW", "\u2014:\u2014", A::neutral, std::nullopt, false},
        {"act after 65 s", ShowPhase::act(1, kNow.addSecs(-65)), 1, "ACT 1", "01:05", A::neutral, std::nullopt, false},
        {"act past an hour", ShowPhase::act(2, kNow.addSecs(-3725)), 1, "ACT 2", "01:02", A::neutral, std::nullopt,
         false},
        {"the only interval", ShowPhase::interval(1, kNow.addSecs(-10), std::nullopt), 1, "INTERVAL", "\u2191 00:10",
         A::neutral, std::nullopt, false},
        {"second of two, 5 min left", ShowPhase::interval(2, kNow.addSecs(-600), 900), 2, "INTERVAL 2",
         "\u2193 05:00", A::green, 600.0 / 900.0, false},
        {"one second under 5 min", ShowPhase::interval(1, kNow.addSecs(-601), 900), 0, "INTERVAL 1", "\u2193 04:59",
         A::yellow, 601.0 / 900.0, false},
        {"overrun", ShowPhase::interval(1, kNow.addSecs(-960), 900), 1, "INTERVAL", "\u2212 01:00", A::red,
         960.0 / 900.0, false},
        {"finished recently", ShowPhase::finished(7384, kNow.addSecs(-600)), 1, "TOTAL", "02:03", A::neutral,
         std::nullopt, false},
        {"finished long ago", ShowPhase::finished(7384, kNow.addSecs(-601)), 1, "TOTAL", "02:03", A::neutral,
         std::nullopt, true},
    };
    for (const DisplayCase& c : cases) {
        const ShowStateDisplay d = ShowStateCalculator::display(c.phase, kNow, c.intervalCount);
        EXPECT_EQ(d.label, QString::fromUtf8(c.label)) << c.name;
        EXPECT_EQ(d.timerText, QString::fromUtf8(c.timer)) << c.name;
        EXPECT_EQ(d.accent, c.accent) << c.name;
        // Fatal on a mismatch, because the next step dereferences both values.
        ASSERT_EQ(d.progress.has_value(), c.progress.has_value()) << c.name;
        if (c.progress) {
            EXPECT_DOUBLE_EQ(*d.progress, *c.progress) << c.name;
        }
        EXPECT_EQ(d.hidden, c.hidden) << c.name;
    }
}

TEST(ShowStateDisplay, ClockTextsRoundDownAndCap)
{
    // 754.9 s is 12 min 34.9 s; the fraction is dropped, not rounded.
    EXPECT_EQ(ShowStateDisplay::elapsedText(754.9), QStringLiteral("12:34"));
    EXPECT_EQ(ShowStateDisplay::elapsedText(3725), QStringLiteral("01:02"));
    EXPECT_EQ(ShowStateDisplay::shortTimerText(125), QStringLiteral("02:05"));
    // This form has no hours: 120 minutes are capped at 99.
    EXPECT_EQ(ShowStateDisplay::shortTimerText(7200), QStringLiteral("99:00"));
    EXPECT_EQ(ShowStateDisplay::countdownText(59.5), QStringLiteral("00:59"));
    // A countdown of an hour or more gains an hours field instead of dropping its seconds.
    EXPECT_EQ(ShowStateDisplay::countdownText(5400), QStringLiteral("1:30:00"));
    EXPECT_EQ(ShowStateDisplay::countdownText(-5), QStringLiteral("00:00"));
    // Both ends are rounded down to whole seconds before subtracting.
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1'800'000'010'900, Qt::UTC);
    // Only 0.1 s passes, but it runs from second 10.9 to 11.0, so the whole seconds differ by 1.
    EXPECT_EQ(ShowStateCalculator::wholeSecondsBetween(base, base.addMSecs(100)), 1);
    // An end before the start gives 0, not -30.
    EXPECT_EQ(ShowStateCalculator::wholeSecondsBetween(base, base.addSecs(-30)), 0);
}

TEST(ShowStateDisplay, PlannedIntervalsCountDownThroughTheirAccents)
{
    using A = ShowStateDisplay::Accent;
    struct Case {
        qint64 elapsed;
        double planned;
        const char* timer;
        A accent;
        double progress;
    };
    // The accent is green while at least 300 s remain, yellow from 299 s down to 0, and red once
    // overrun: 965 s of 900 is 65 s over, shown as 01:05. A planned length of 0 counts as complete
    // at once, with progress 1 rather than 0 / 0.
    const Case cases[] = {
        {599, 900, "\u2193 05:01", A::green, 599.0 / 900.0}, {600, 900, "\u2193 05:00", A::green, 600.0 / 900.0},
        {601, 900, "\u2193 04:59", A::yellow, 601.0 / 900.0}, {900, 900, "\u2193 00:00", A::yellow, 1.0},
        {965, 900, "\u2212 01:05", A::red, 965.0 / 900.0},    {0, 0, "\u2193 00:00", A::yellow, 1.0},
    };
    for (const Case& c : cases) {
        const ShowStateDisplay d =
            ShowStateCalculator::display(ShowPhase::interval(1, kNow.addSecs(-c.elapsed), c.planned), kNow, 1);
        EXPECT_EQ(d.timerText, QString::fromUtf8(c.timer)) << c.elapsed;
        EXPECT_EQ(d.accent, c.accent) << c.elapsed;
        // The expected values here are positive, so the -1 makes a missing progress fail.
        EXPECT_NEAR(d.progress.value_or(-1), c.progress, 1e-9) << c.elapsed;
    }
    // Without a planned length the clock counts up, and three hours (180 minutes) hit the cap of
    // 99.
    const ShowStateDisplay unplanned =
        ShowStateCalculator::display(ShowPhase::interval(1, kNow.addSecs(-3 * 3600), std::nullopt), kNow, 2);
    EXPECT_EQ(unplanned.timerText, QStringLiteral("\u2191 99:00"));
    EXPECT_EQ(unplanned.subtitle, QStringLiteral("no duration set"));
    // An infinite length is treated like none at all.
    const ShowStateDisplay infinite = ShowStateCalculator::display(
        ShowPhase::interval(1, kNow, std::numeric_limits<double>::infinity()), kNow, 2);
    EXPECT_EQ(infinite.subtitle, QStringLiteral("no duration set"));
}

TEST(ShowStateDisplay, PreshowCountdownShowsTheCurtainWithinTwoHours)
{
    // Exactly 7200 s ahead is still inside the window; 7201 s is not.
    const ShowStateDisplay ahead = ShowStateCalculator::preshowCountdown(kNow.addSecs(7200), kNow);
    EXPECT_EQ(ahead.label, QStringLiteral("TOP OF SHOW"));
    EXPECT_EQ(ahead.timerText, QStringLiteral("2:00:00"));
    EXPECT_EQ(ahead.subtitle, ShowStateCalculator::curtainTimeText(kNow.addSecs(7200)));
    EXPECT_FALSE(ahead.hidden);
    // The curtain time is shown in the machine's own time zone, so the expected text is computed
    // rather than written out.
    EXPECT_EQ(ShowStateCalculator::curtainTimeText(kNow.addSecs(7200)),
              kNow.addSecs(7200).toLocalTime().toString(QStringLiteral("HH:mm")));
    // Too far ahead, already past, exactly now, and no curtain time at all give the same hidden
    // display.
    for (const std::optional<QDateTime>& curtain :
         {std::optional<QDateTime>(kNow.addSecs(7201)), std::optional<QDateTime>(kNow.addSecs(-1)),
          std::optional<QDateTime>(kNow), std::optional<QDateTime>()}) {
        const ShowStateDisplay d = ShowStateCalculator::preshowCountdown(curtain, kNow);
        EXPECT_EQ(d.label, QStringLiteral("PRESHOW"));
        EXPECT_TRUE(d.hidden);
    }
}

TEST(ShowStateDisplay, CacheKeyJoinsTheVisibleFields)
{
    // The order is label, timer, accent, subtitle, progress, hidden. Absent values leave an empty
    // field, so the separators stay in place.
    EXPECT_EQ(ShowStateCalculator::display(ShowPhase::act(1, kNow.addSecs(-65)), kNow, 1).cacheKey(),
              QStringLiteral("ACT 1|01:05|neutral|||false"));
    const ShowStateDisplay interval =
        ShowStateCalculator::display(ShowPhase::interval(2, kNow.addSecs(-600), 900), kNow, 2);
    // Progress is written with three decimals: 600 / 900 becomes 0.667.
    EXPECT_EQ(interval.cacheKey(), QString::fromUtf8("INTERVAL 2|\u2193 05:00|green||0.667|false"));
    ShowStateDisplay finished = ShowStateCalculator::display(ShowPhase::finished(60, kNow.addSecs(-700)), kNow, 1);
    EXPECT_EQ(finished.cacheKey(), QStringLiteral("TOTAL|01:00|neutral|Final||true"));
    for (auto accent : {ShowStateDisplay::Accent::neutral, ShowStateDisplay::Accent::green,
                        ShowStateDisplay::Accent::yellow, ShowStateDisplay::Accent::red})
        EXPECT_EQ(ShowStateDisplay::accentFromRawValue(ShowStateDisplay::accentRawValue(accent)), accent);
    EXPECT_FALSE(ShowStateDisplay::accentFromRawValue(QStringLiteral("Green")));
}

TEST(ShowStateCalculator, PhaseFollowsTheFiresOrTheOverride)
{
    ShowIntervalTiming one;
    one.startCue = 45;
    one.endCue = 46;
    one.durationSeconds = 900;
    ShowIntervalTiming two;
    two.endCue = 80;  // no start cue: still interval 2
    // Cue 80 both ends interval 2 and ends the show, which lets the cases check which meaning
    // wins.
    const auto markers = ShowStateCalculator::markers(1, {one, two}, 80);
    const auto at = [](qint64 s) { return kNow.addSecs(s); };
    using Fires = QList<ShowStateCalculator::CueFire>;
    struct Case {
        const char* name;
        bool autoAdvance;
        std::optional<ShowPhase> manual;
        Fires fires;
        ShowPhase expected;
    };
    // Cue numbers match within a small tolerance: 1.0004 counts as cue 1, 1.0006 does not. When
    // cue 80 fires, the show end wins over act 3, and the total runs from the show start, or is 0
    // if that never fired. With advance off the fires are ignored: the override applies, or
    // preshow if there is none.
    const Case cases[] = {
        {"nothing fired", true, std::nullopt, {}, ShowPhase::preshow()},
        {"within tolerance", true, std::nullopt, {{1.0004, at(0)}}, ShowPhase::act(1, at(0))},
        {"outside tolerance", true, std::nullopt, {{1.0006, at(0)}}, ShowPhase::preshow()},
        {"interval", true, std::nullopt, {{1, at(0)}, {45, at(10)}}, ShowPhase::interval(1, at(10), 900)},
        {"end cue doubles as show end", true, std::nullopt, {{1, at(0)}, {80, at(100)}},
         ShowPhase::finished(100, at(100))},
        {"end without start", true, std::nullopt, {{80, at(5)}}, ShowPhase::finished(0, at(5))},
        {"start again restarts act 1", true, std::nullopt, {{1, at(0)}, {80, at(50)}, {1, at(60)}},
         ShowPhase::act(1, at(60))},
        {"override with advance off", false, ShowPhase::interval(2, at(0), std::nullopt), {{80, at(5)}},
         ShowPhase::interval(2, at(0), std::nullopt)},
        {"advance off without override", false, std::nullopt, {{1, at(0)}}, ShowPhase::preshow()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShowStateCalculator::phase(c.autoAdvance, c.manual, markers, c.fires), c.expected) << c.name;
    // Without markers no fire can match, so the phase stays at preshow.
    EXPECT_EQ(ShowStateCalculator::phase(true, std::nullopt, {}, {{1, at(0)}}), ShowPhase::preshow());
    // Interval 2's end cue alone is the only marker on 80 but show end: ACT 3 needs its own cue.
    const auto onlyIntervals = ShowStateCalculator::markers(std::nullopt, {one, two}, std::nullopt);
    // The act number comes from the interval's place in the list, not from counting fires: this is
    // the first fire and it still opens act 3.
    EXPECT_EQ(ShowStateCalculator::phase(true, std::nullopt, onlyIntervals, {{80, at(0)}}), ShowPhase::act(3, at(0)));
}

}  // namespace ShowStateDisplayTest_cpp
