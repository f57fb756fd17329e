#include "model/ShowStateCalculator.h"

#include <gtest/gtest.h>

namespace ShowStateDisplayTest_cpp {

using namespace corvallet;

namespace {

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

struct DisplayCase {
    const char* name;
    ShowPhase phase;
    int intervalCount;
    const char* label;
    const char* timer;
    ShowStateDisplay::Accent accent;
    std::optional<double> progress;
    bool hidden;
};

}  // namespace

TEST(ShowStateDisplay, EachPhaseHasItsLabelClockAccentAndVisibility)
{
    using A = ShowStateDisplay::Accent;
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
        ASSERT_EQ(d.progress.has_value(), c.progress.has_value()) << c.name;
        if (c.progress)
            EXPECT_DOUBLE_EQ(*d.progress, *c.progress) << c.name;
        EXPECT_EQ(d.hidden, c.hidden) << c.name;
    }
}

TEST(ShowStateDisplay, ClockTextsRoundDownAndCap)
{
    EXPECT_EQ(ShowStateDisplay::elapsedText(754.9), QStringLiteral("12:34"));
    EXPECT_EQ(ShowStateDisplay::elapsedText(3725), QStringLiteral("01:02"));
    EXPECT_EQ(ShowStateDisplay::shortTimerText(125), QStringLiteral("02:05"));
    EXPECT_EQ(ShowStateDisplay::shortTimerText(7200), QStringLiteral("99:00"));
}

}  // namespace ShowStateDisplayTest_cpp
