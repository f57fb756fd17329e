/*
 * Checks which upcoming cuepoint is picked, how it is worded and coloured, and when the bar
 * disappears. Most tests call NextCueBarModel::shown directly with a lock status, a timecode text
 * and a list of cuepoints, so they need no widget. The last one drives a real bar, which takes the
 * lock from AppState, the time from TimecodeClock and the cuepoints from a callback, with a manual
 * scheduler in place of real waiting. Cuepoint times are seconds since midnight, so 01:00:00 is
 * 3600.
 */
#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/kit/Palette.h"
#include "ui/live/NextCueBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvallet {
namespace NextCueBarTest_cpp {

namespace {

using namespace std::chrono_literals;
using Cuepoint = NextCueBarModel::Cuepoint;

TEST(NextCueBarModelTest, PhaseColourAndTimeLeftByRemainingTime)
{
    struct Row {
        double at;  // seconds after 01:00:00
        QColor color;
        const char* phase;
        const char* left;
    };
    const Row rows[] = {
        {12.4, QColor(59, 110, 246), "STANDBY", "0:12"},
        {9.9, Palette::orange(), "STANDBY", "0:09"},
        {2.9, Palette::red(), "STANDBY", "0:02"},
        {0.4, Palette::green(), "GO", "0:00"},
        {125, QColor(59, 110, 246), "STANDBY", "2:05"},
    };
    // The frames of the timecode are not counted and the remaining time is rounded down. A
    // cuepoint 125 s after 01:00:00 shows 2:05 although the clock stands 12 frames later, and 9.9
    // s shows 0:09.
    for (const Row& row : rows) {
        const auto s = NextCueBarModel::shown(LTCStatus::locked, QStringLiteral("01:00:00:12"),
                                              {{QStringLiteral("Past"), 3590}, {QStringLiteral("House out"), 3600 + row.at}});
        ASSERT_TRUE(s.has_value()) << row.at;
        EXPECT_EQ(s->color, row.color) << row.at;
        EXPECT_EQ(s->phaseText, QString::fromLatin1(row.phase));
        EXPECT_EQ(s->timeLeft, QString::fromLatin1(row.left));
        EXPECT_EQ(s->name, QStringLiteral("House out"));
        EXPECT_DOUBLE_EQ(s->backgroundOpacity, row.at <= 0.5 ? 0.22 : 0.08);
    }
    const auto first = NextCueBarModel::shown(LTCStatus::locked, QStringLiteral("01:00:00:00"), {{QString(), 3612.4}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->atText, QStringLiteral("@ 01:00:12"));
    EXPECT_EQ(first->name, QStringLiteral("Cuepoint"));
}

TEST(NextCueBarModelTest, NothingToShow)
{
    const QList<Cuepoint> one{{QStringLiteral("A"), 3700}};
    EXPECT_FALSE(NextCueBarModel::shown(LTCStatus::weakSignal, QStringLiteral("01:00:00:00"), one));
    EXPECT_FALSE(NextCueBarModel::shown(LTCStatus::noSignal, QStringLiteral("01:00:00:00"), one));
    EXPECT_FALSE(NextCueBarModel::shown(LTCStatus::locked, QStringLiteral("01:00:00:00"), {}));
    EXPECT_FALSE(NextCueBarModel::shown(LTCStatus::locked, QStringLiteral("--:--:--:--"), one));
    // 02:00:00 is 7200 s, past the only cuepoint at 3700. In the cases above that cuepoint lies
    // 100 s ahead, so the status, the empty list or the unreadable time must hide it.
    EXPECT_FALSE(NextCueBarModel::shown(LTCStatus::locked, QStringLiteral("02:00:00:00"), one));
}

TEST(NextCueBarModelTest, ACuepointAtNowIsPassedAndBadTimesAreSkipped)
{
    // Only a finite time later than now qualifies: 3600 equals the clock and is passed, and the
    // next three can't be shown as a time of day.
    const QList<Cuepoint> cuepoints{{QStringLiteral("Now"), 3600},
                                    {QStringLiteral("NaN"), std::nan("")},
                                    {QStringLiteral("Inf"), std::numeric_limits<double>::infinity()},
                                    {QStringLiteral("Huge"), 1e300},
                                    {QStringLiteral("Next"), 3605}};
    const auto s = NextCueBarModel::shown(LTCStatus::locked, QStringLiteral("01:00:00;29"), cuepoints);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, QStringLiteral("Next"));
    EXPECT_EQ(s->timeLeft, QStringLiteral("0:05"));
}

TEST(NextCueBarTest, HidesWithoutLockAndRedrawsFromTheClock)
{
    const QString folder = test::makeTempDir(QStringLiteral("next-cue-bar"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    AppState state(defaults, scheduler);
    TimecodeClock clock;
    NextCueBar bar(state, clock, &scheduler);
    QList<Cuepoint> cuepoints{{QStringLiteral("<b>Storm</b>"), 3610}};
    // The source is asked again at each redraw, so changing the local list is enough.
    bar.setCuepointSource([&cuepoints] { return cuepoints; });
    state.setLtcStatus(LTCStatus::locked);
    clock.setCurrentLTC(QStringLiteral("01:00:00:00"));
    ASSERT_TRUE(bar.current());
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.current()->timeLeft, QStringLiteral("0:10"));
    EXPECT_EQ(bar.current()->name, QStringLiteral("<b>Storm</b>"));
    const QImage picture = test::grabToPng(bar, QStringLiteral("next-cue-bar"), QSize(480, 28));
    // The time left at the trailing edge in the status colour (accent blue, ten seconds or more).
    EXPECT_GT(test::pixelsNear(picture, QRect(400, 0, 80, 28), Palette::accentBlue(), 40), 5);
    // Exactly ten seconds still counts as blue; orange starts below that.
    EXPECT_EQ(test::pixelsNear(picture, QRect(400, 0, 80, 28), Palette::orange(), 40), 0);

    cuepoints.append({QStringLiteral("Later"), 3700});
    // The clock reaches 3610, so the first cuepoint is passed and the one at 3700 takes over
    // without the scheduler moving.
    clock.setCurrentLTC(QStringLiteral("01:00:10:00"));
    EXPECT_EQ(bar.current()->name, QStringLiteral("Later"));
    // Nothing announces this change and the clock stands still, so only the timed redraw can
    // notice it.
    cuepoints = {};
    scheduler.advance(250ms);  // the periodic redraw reads the cuepoints again
    EXPECT_FALSE(bar.current());
    EXPECT_TRUE(bar.isHidden());
}

}  // namespace

}  // namespace NextCueBarTest_cpp
}  // namespace corvallet
