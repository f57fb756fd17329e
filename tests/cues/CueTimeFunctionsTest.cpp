/*
 * Pins the results of the functions that format elapsed time, split cue titles, find the cue
 * standing at a time, choose where a jump lands, and match a date or typed number. Apart from the
 * standing cue test, each test loops over a table of inputs and expected results. Where a function
 * returns an optional, no value means refused input or no match; the cue number lookup answers 0
 * instead. The tests share no state, so their order does not matter.
 */
#include "cues/BibleJump.h"
#include "cues/CueManager.h"
#include "cues/CueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace CueTimeFunctionsTest_cpp {

using namespace corvallet;

namespace {

// Time comes before number; both are doubles, so swapped arguments would still compile.
CueEvent cueAt(double time, double number)
{
    CueEvent cue;
    cue.videoTimestamp = time;
    cue.cueNumber = number;
    return cue;
}

}  // namespace

TEST(CueTimeFunctions, CompactDurationTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Below 60 the form has tenths, and it is chosen before rounding: 59.96 gives "60.0s", not
    // "1m". From 60 up the value is rounded to whole seconds first, so 3599.6 becomes 3600 and
    // gives "1h". Zero parts at the end are dropped, but a zero between hours and seconds stays,
    // as in "1h0m5s". Hours never roll into days: 90000 is "25h".
    const struct {
        double seconds;
        std::optional<QString> text;
    } cases[] = {
        {0, QStringLiteral("0.0s")},       {-0.0, QStringLiteral("0.0s")},    {4.5, QStringLiteral("4.5s")},
        {59.94, QStringLiteral("59.9s")},  {59.96, QStringLiteral("60.0s")},  {0.05, QStringLiteral("0.1s")},
        {60, QStringLiteral("1m")},        {90, QStringLiteral("1m30s")},     {120, QStringLiteral("2m")},
        {150, QStringLiteral("2m30s")},    {3599.6, QStringLiteral("1h")},    {3600, QStringLiteral("1h")},
        {3660, QStringLiteral("1h1m")},    {3725, QStringLiteral("1h2m5s")},  {3900, QStringLiteral("1h5m")},
        {3920, QStringLiteral("1h5m20s")}, {3605, QStringLiteral("1h0m5s")},  {90000, QStringLiteral("25h")},
        {-1, std::nullopt},                {nan, std::nullopt},               {inf, std::nullopt},
        {1e300, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatCompactDuration(c.seconds), c.text) << c.seconds;
}

TEST(CueTimeFunctions, TitleSplitTable)
{
    // A split needs a dash with space around it and text on both sides. The first such dash
    // counts, so later ones stay in the tail. Without a split the head is empty and the tail is
    // the whole text, trimmed.
    const struct {
        QString text;
        std::optional<QString> head;
        QString tail;
    } cases[] = {
        {QStringLiteral("12 - Blackout"), QStringLiteral("12"), QStringLiteral("Blackout")},
        {QStringLiteral("  12  -  Blackout - end \n"), QStringLiteral("12"), QStringLiteral("Blackout - end")},
        {QStringLiteral("12 -"), std::nullopt, QStringLiteral("12 -")},
        {QStringLiteral(" - Blackout"), std::nullopt, QStringLiteral("- Blackout")},
        {QStringLiteral("A-B"), std::nullopt, QStringLiteral("A-B")},
        {QStringLiteral(" \n "), std::nullopt, QString()},
    };
    for (const auto& c : cases) {
        const auto [head, tail] = splitTitleAtDash(c.text);
        // The head is an optional, so a missing head and an empty one would compare as different.
        EXPECT_EQ(head, c.head) << c.text.toStdString();
        EXPECT_EQ(tail, c.tail) << c.text.toStdString();
    }
}

TEST(CueTimeFunctions, StandingCueIndexAndNumber)
{
    const QList<CueEvent> cues{cueAt(10, 1), cueAt(20, 2), cueAt(20, 3)};
    EXPECT_EQ(lastCueIndexAtOrBefore({}, 5), std::nullopt);
    // A cue slightly ahead still counts: 10 is 0.00005 s after the asked time here, while the 0.1
    // s on the next line is too much.
    EXPECT_EQ(lastCueIndexAtOrBefore(cues, 9.99995), 0);
    EXPECT_EQ(lastCueIndexAtOrBefore(cues, 9.9), std::nullopt);
    EXPECT_EQ(lastCueIndexAtOrBefore(cues, 20), 2);  // last of equal times
    EXPECT_EQ(lastCueIndexAtOrBefore(cues, 25), 2);

    const QList<CueEvent> two{cueAt(10, 1), cueAt(20, 2)};
    EXPECT_EQ(cueNumberAtOrBefore(two, 15), 1);
    EXPECT_EQ(cueNumberAtOrBefore(two, 20), 2);
    // With no cue reached the number is 0, where the index lookup gives no value.
    EXPECT_EQ(cueNumberAtOrBefore(two, 5), 0);
    EXPECT_EQ(cueNumberAtOrBefore({}, 5), 0);
    // The walk goes from the end and needs no order; a NaN time qualifies.
    EXPECT_EQ(cueNumberAtOrBefore({cueAt(20, 2), cueAt(10, 1)}, 25), 1);
    // At time 0 the cue at 10 has not come yet, so 7 can only come from the NaN entry.
    EXPECT_EQ(cueNumberAtOrBefore({cueAt(10, 1), cueAt(std::nan(""), 7)}, 0), 7);
}

TEST(CueTimeFunctions, JumpLandingTimeTable)
{
    const QList<double> frames25{10.0, 10.04, 10.08, 10.12, 10.16};
    // Rows decided by the plain rule fit cue + min(0.2, 2.5 / rate): rate 20 gives 10 + 0.125, and
    // rates 1 and 0.5 stop at 0.2. Frame times can bring the landing closer, as in the 10.045 row.
    const struct {
        QList<double> times;
        double cue;
        double rate;
        double expected;
    } cases[] = {
        {{}, 10, 1, 10.2},
        {frames25, 10, 1, 10.2},
        {frames25, 10, 0.5, 10.2},
        {{}, 10, 20, 10.125},
        {{}, 10, 25, 10.1},
        // Rate 25: window 0.01, e = 0 (10.0); bound = (T2 + T3) / 2 = 10.1.
        {frames25, 10, 25, 10.1},
        // Rate 10: window 0.025, e = 0; bound (10.04 + 10.05) / 2 beats c + 0.2.
        {{10.0, 10.03, 10.04, 10.05}, 10, 10, 10.045},
        // Only T[e + 2] exists: bound is T[e + 2] + 0.001.
        {{10.0, 10.03, 10.04}, 10, 10, 10.041},
        // The frame two places on is not after the cue: the plain rule.
        {{9.9, 9.95, 9.99}, 10, 10, 10.2},
        // No frame at or before the window: the plain rule.
        {{10.5, 10.6, 10.7}, 10, 100, 10.025},
    };
    // The tolerance absorbs binary rounding of sums such as 10.045, far below the gap between
    // frames.
    for (const auto& c : cases)
        EXPECT_NEAR(cueJumpLandingTime(c.times, c.cue, c.rate), c.expected, 1e-9) << c.rate;
    // A NaN rate must not spread into the result; it lands at the 0.2 s cap.
    EXPECT_DOUBLE_EQ(cueJumpLandingTime({}, 10, std::nan("")), 10.2);
}

TEST(BibleJump, BestCandidateTable)
{
    // A fixed UTC time keeps the offsets free of the machine's time zone and clock changes.
    const QDateTime at = QDateTime(QDate(2025, 3, 1), QTime(19, 30, 0), Qt::UTC);
    // Offsets are in seconds, negative for before the date; the url serves as the row's label.
    const auto candidate = [&at](double offset, const QString& url) {
        return BibleJump::Candidate{at.addMSecs(qint64(offset * 1000)), url};
    };
    // Distance counts the same on both sides, and the limit is inclusive: 2.0 s matches, 2.1 s
    // does not. The nearer candidate wins in either list order; at an equal 1.5 s the first
    // listed, here also the earlier, is expected.
    const struct {
        std::optional<QDateTime> date;
        QList<BibleJump::Candidate> candidates;
        std::optional<QString> expected;
    } cases[] = {
        {at, {candidate(2.0, QStringLiteral("a"))}, QStringLiteral("a")},
        {at, {candidate(2.1, QStringLiteral("a"))}, std::nullopt},
        {at, {candidate(-1.5, QStringLiteral("before")), candidate(1.5, QStringLiteral("after"))},
         QStringLiteral("before")},
        {at, {candidate(1.9, QStringLiteral("far")), candidate(0.4, QStringLiteral("near"))}, QStringLiteral("near")},
        {at, {candidate(-0.4, QStringLiteral("near")), candidate(1.9, QStringLiteral("far"))}, QStringLiteral("near")},
        {std::nullopt, {candidate(0, QStringLiteral("a"))}, std::nullopt},
        {at, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BibleJump::bestCandidate(c.date, c.candidates, 2), c.expected);
}

TEST(BibleJump, CueNumberFromEditorText)
{
    // Spaces, tabs and no-break spaces around the number are ignored, but a line break is not. The
    // words "inf" and "nan" need their own rows because Qt's number parsing accepts them.
    const struct {
        QString text;
        std::optional<double> number;
    } cases[] = {
        {QStringLiteral("47"), 47},
        {QStringLiteral(" \t12.5\u00A0"), 12.5},
        {QStringLiteral("1e2"), 100},
        {QStringLiteral("-3"), -3},
        {QString(), std::nullopt},
        {QStringLiteral("  "), std::nullopt},
        {QStringLiteral("\n47"), std::nullopt},
        {QStringLiteral("47a"), std::nullopt},
        {QStringLiteral("4 7"), std::nullopt},
        {QStringLiteral("1,5"), std::nullopt},
        {QStringLiteral("inf"), std::nullopt},
        {QStringLiteral("nan"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bibleCueNumberFromText(c.text), c.number) << c.text.toStdString();
}

TEST(CompactDuration, TheStageScreensTimeSinceTheCue)
{
    // 7199.6 rounds up to 7200 and carries through both minutes and hours to "2h".
    const std::pair<double, const char*> rows[] = {
        {0, "0.0s"},     {5.04, "5.0s"},  {59.96, "60.0s"}, {75, "1m15s"},       {120, "2m"},
        {3600, "1h"},    {3660, "1h1m"},  {3725, "1h2m5s"}, {3630, "1h0m30s"},   {7199.6, "2h"},
    };
    for (const auto& [seconds, text] : rows)
        EXPECT_EQ(formatCompactDuration(seconds), QString::fromLatin1(text)) << seconds;
    // A negative time is refused, not clamped to "0.0s".
    EXPECT_FALSE(formatCompactDuration(-0.5).has_value());
    EXPECT_FALSE(formatCompactDuration(std::nan("")).has_value());
    EXPECT_FALSE(formatCompactDuration(INFINITY).has_value());
}

}  // namespace CueTimeFunctionsTest_cpp
