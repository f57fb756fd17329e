/*
 * Pins down two static helpers of DrillSettings with fixed tables: the score multiplier for the
 * video and hints switches, and the time span that typed cue numbers select.
 */
#include "trainer/DrillSettings.h"

#include <gtest/gtest.h>

#include <limits>

namespace DrillSettingsTest_cpp {

using namespace corvallet;

namespace {

CueEvent drillCue(double time, double number, CueSource source = CueSource::eos)
{
    CueEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = time;
    event.cueNumber = number;
    event.source = source;
    return event;
}

}  // namespace

TEST(DrillSettings, DifficultyMultiplierTable)
{
    struct Case {
        bool video, hints;
        double expected;
    };
    for (const Case& c : {Case{false, false, 1.0}, Case{false, true, 1.3}, Case{true, false, 1.5},
                          Case{true, true, 1.8}})
        EXPECT_DOUBLE_EQ(DrillSettings::difficultyMultiplier(c.video, c.hints), c.expected);
}

TEST(DrillSettings, CueRangeAgainstLightingCues)
{
    // The list is out of time order and holds cue 12 twice, as a qlab cue at 25 s and an eos cue
    // at 30 s. An end of 12 must give 30, so the qlab one is passed over.
    const QList<CueEvent> cues{drillCue(40, 30), drillCue(10, 5), drillCue(20, 10), drillCue(25, 12, CueSource::qlab),
                               drillCue(30, 12)};
    constexpr double open = std::numeric_limits<double>::max();
    using Range = std::pair<double, double>;
    EXPECT_EQ(DrillSettings::cueRange(cues, QString(), QStringLiteral("12")), (Range{0, 30}));
    // No cue 6 exists, so the start moves up to cue 10 at 20 s.
    EXPECT_EQ(DrillSettings::cueRange(cues, QStringLiteral("6"), QString()), (Range{20, open}));
    EXPECT_EQ(DrillSettings::cueRange(cues, QStringLiteral("10"), QStringLiteral("12.5")), (Range{20, 30}));
    EXPECT_EQ(DrillSettings::cueRange(cues, QStringLiteral("99"), QStringLiteral("x")), (Range{0, open}));
    // A number with a space around it counts as unreadable and leaves its side open.
    EXPECT_EQ(DrillSettings::cueRange(cues, QStringLiteral(" 5"), QStringLiteral("5 ")), (Range{0, open}));
    // End before start: the whole show.
    EXPECT_FALSE(DrillSettings::cueRange(cues, QStringLiteral("30"), QStringLiteral("10")));
}

}  // namespace DrillSettingsTest_cpp
