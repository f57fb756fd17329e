#include "ui/director/DirectorCloudLivePanel.h"
#include "ui/director/DirectorParts.h"
#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "foundation/UserDefaults.h"
#include "foundation/Clock.h"
#include "support/TestSupport.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"

#include <QPushButton>

#include <limits>

#include <QImage>
#include <QPainter>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace DirectorPartsTest_cpp {

using namespace corvallet;
using Style = CloudDirectorStrip::Style;

namespace {

CloudLiveTiming::TimedBeat beat(double seconds, const QString& label = QStringLiteral("1"))
{
    return {label, QString(), seconds, false};
}

}  // namespace

// W = 1000 and position 100: the now line at 300, 25 points a second; a beat
// at 110 sits at 550; one exactly at the position is past, the first after it
// next (both of equal seconds), beats 100 points or more off the strip are
// not built.
TEST(CloudDirectorStrip, MarkersSitOnTheTimeScaleInTheirStyles)
{
    EXPECT_DOUBLE_EQ(CloudDirectorStrip::nowX(1000), 300);
    EXPECT_DOUBLE_EQ(CloudDirectorStrip::scale(1000), 25);
    CloudDirectorStrip::Inputs inputs;
    inputs.beats = {beat(80), beat(85), beat(100), beat(110), beat(110), beat(130), beat(132)};
    inputs.position = 100.0;
    const QList<CloudDirectorStrip::Marker> markers = CloudDirectorStrip::markers(inputs, 1000);
    QList<int> indices;
    for (const auto& m : markers)
        indices.append(m.index);
    // 80 lies at -200 and 132 at 1100: left out.
    EXPECT_EQ(indices, (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_DOUBLE_EQ(markers[2].x, 550);
    EXPECT_EQ(markers[1].style, Style::past);
    EXPECT_EQ(markers[2].style, Style::next);
    EXPECT_EQ(markers[3].style, Style::next);
    EXPECT_EQ(markers[4].style, Style::future);

    inputs.position.reset();
    inputs.lastLiveSeconds = 100.0;
    inputs.stale = true;
    for (const auto& m : CloudDirectorStrip::markers(inputs, 1000))
        EXPECT_EQ(m.style, Style::stale);
    inputs.lastLiveSeconds.reset();
    EXPECT_TRUE(CloudDirectorStrip::markers(inputs, 1000).isEmpty());
}

// The strip paints its now line at 30 % in the accent colour, grey while stale.
TEST(CloudDirectorStrip, TheNowLineIsPaintedWhereItBelongs)
{
    CloudDirectorStrip::Inputs inputs;
    inputs.beats = {beat(105)};
    inputs.position = 100.0;
    QImage image(1000, 140, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        CloudDirectorStrip::paint(painter, image.size(), inputs);
    }
    const QColor line = image.pixelColor(300, 60);
    EXPECT_GT(line.blue(), 150);
    EXPECT_GT(line.blue(), line.red() + 60);
    inputs.stale = true;
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        CloudDirectorStrip::paint(painter, image.size(), inputs);
    }
    const QColor grey = image.pixelColor(300, 60);
    EXPECT_LT(std::abs(grey.blue() - grey.red()), 20);
}

// The strip maps through its window: the whole take at zoom 1, a window
// round the playhead when zoomed; the ruler reuses the screen's cache.
TEST(DirectorTimeline, ZoomMovesTheWindowAndTheChipResetsIt)
{
    DirectorRulerCache cache;
    DirectorTimeline timeline(cache);
    timeline.resize(1000, 64);
    timeline.setDuration(100);
    timeline.setPlayhead(40);
    EXPECT_DOUBLE_EQ(timeline.timeAt(250), 25);
    EXPECT_DOUBLE_EQ(timeline.xFor(50), 500);
    EXPECT_DOUBLE_EQ(timeline.timeAt(-20), 0);
    EXPECT_DOUBLE_EQ(timeline.timeAt(5000), 100);
    EXPECT_TRUE(timeline.zoomChip()->isHidden());

    timeline.pinch(2);
    timeline.endPinch();
    EXPECT_DOUBLE_EQ(timeline.window().start, 15);
    EXPECT_DOUBLE_EQ(timeline.window().span, 50);
    EXPECT_DOUBLE_EQ(timeline.xFor(40), 500);
    EXPECT_FALSE(timeline.zoomChip()->isHidden());
    EXPECT_EQ(timeline.zoomChip()->text(), QStringLiteral("2.0\u00d7"));
    // A second pinch multiplies the zoom the first one left.
    timeline.pinch(40);
    EXPECT_DOUBLE_EQ(timeline.zoom(), 50);
    timeline.endPinch();
    timeline.pinch(0.01);
    EXPECT_DOUBLE_EQ(timeline.zoom(), 1);
    timeline.pinch(3);
    timeline.endPinch();

    // The ruler's ticks come from the cache: painting twice labels nothing anew.
    const int fills = cache.fills();
    timeline.rulerTicks();
    timeline.rulerTicks();
    EXPECT_EQ(cache.fills(), fills + 1);

    timeline.zoomChip()->click();
    EXPECT_TRUE(test::waitUntil([&] { return timeline.zoom() == 1; }));
    EXPECT_TRUE(timeline.zoomChip()->isHidden());
    EXPECT_DOUBLE_EQ(timeline.window().start, 0);
}

// Chips light for 1.5 s from their cuepoint and stay past after; the
// played part is drawn in the accent colour up to the playhead.
TEST(DirectorTimeline, CuepointChipsAndThePlayedPart)
{
    DirectorRulerCache cache;
    DirectorTimeline timeline(cache);
    timeline.resize(400, 64);
    timeline.setDuration(100);
    timeline.setCuepointChips({{10, QStringLiteral("Top")}, {50, QString()}});
    timeline.setPlayhead(11.4);
    QList<DirectorCuepointState> states = timeline.chipStates();
    EXPECT_TRUE(states[0].live);
    EXPECT_FALSE(states[1].past);
    timeline.setPlayhead(60);
    states = timeline.chipStates();
    EXPECT_FALSE(states[0].live);
    EXPECT_TRUE(states[0].past);

    QImage image(timeline.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    timeline.render(&image);
    // Left of the playhead (x 240) the played tint, right of it none.
    const QColor played = image.pixelColor(120, 30);
    const QColor ahead = image.pixelColor(330, 30);
    EXPECT_GT(played.blue(), ahead.blue());
}

// A chip turning live eases from its upcoming look into the green live one:
// the frame the change is first drawn shows the earlier look, the end of the
// ease the live one; without motion the live look comes at once.
TEST(DirectorTimeline, AChipTurningLiveEasesIntoItsLiveLook)
{
    const bool motion = Motion::isEnabled();
    // The greenest point of the chip row: the live chip is filled green, an
    // upcoming one a light grey.
    const auto greenness = [](DirectorTimeline& timeline) {
        QImage image(timeline.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        timeline.render(&image);
        int best = -255;
        for (int x = 20; x < 120; ++x)
            for (int y = 6; y < 22; ++y) {
                const QColor c = image.pixelColor(x, y);
                best = std::max(best, c.green() - std::max(c.red(), c.blue()));
            }
        return best;
    };
    for (const bool withMotion : {true, false}) {
        SCOPED_TRACE(withMotion ? "with motion" : "without motion");
        Motion::setEnabled(withMotion);
        DirectorRulerCache cache;
        DirectorTimeline timeline(cache);
        timeline.resize(400, 64);
        timeline.setDuration(100);
        timeline.setCuepointChips({{10, QStringLiteral("Top")}});
        timeline.setPlayhead(5);
        const int upcoming = greenness(timeline);
        timeline.setPlayhead(11);
        const int changed = greenness(timeline);
        if (withMotion) {
            EXPECT_EQ(timeline.chipFade()->state(), QAbstractAnimation::Running);
            EXPECT_LT(changed, upcoming + 40);
            timeline.chipFade()->setCurrentTime(timeline.chipFade()->duration());
        } else {
            EXPECT_NE(timeline.chipFade()->state(), QAbstractAnimation::Running);
        }
        const int live = greenness(timeline);
        EXPECT_GT(live, upcoming + 80);
    }
    Motion::setEnabled(motion);
}

// A change of the time left rolls its digits with motion on (the text reads
// the new time at once), and not at all without motion or into the idle text.
TEST(DirectorCountdownBand, TheTimeLeftRollsItsDigitsOnlyWithMotion)
{
    const bool motion = Motion::isEnabled();
    for (const bool withMotion : {true, false}) {
        SCOPED_TRACE(withMotion ? "with motion" : "without motion");
        Motion::setEnabled(withMotion);
        DirectorCountdownBand band;
        band.resize(600, 46);
        double picture = 10;
        band.setClock([&] { return picture; }, [] { return 0.0; });
        band.setBeat(QStringLiteral("12"), QStringLiteral("Blackout"), false, 75.9, QStringLiteral("No upcoming cue"));
        band.refresh();
        EXPECT_NE(band.digitRoll()->state(), QAbstractAnimation::Running);
        picture = 11;
        band.refresh();
        EXPECT_EQ(band.text(), QStringLiteral("STANDBY 12 Blackout 1:04"));
        EXPECT_EQ(band.digitRoll()->state() == QAbstractAnimation::Running, withMotion);
        QImage image(band.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        band.render(&image);  // mid-roll: both digits drawn, clipped to the time's place
        band.digitRoll()->setCurrentTime(band.digitRoll()->duration());
        EXPECT_NE(band.digitRoll()->state(), QAbstractAnimation::Running);
        band.setBeat(std::nullopt, QString(), false, std::nullopt, QStringLiteral("No upcoming cue"));
        band.refresh();
        EXPECT_NE(band.digitRoll()->state(), QAbstractAnimation::Running);
    }
    Motion::setEnabled(motion);
}

// The band: idle text without a beat; STANDBY with the time left that warms
// as it nears; GO at 0.5 s; its clock is the picture's time, else the
// published one.
TEST(DirectorCountdownBand, CountsDownOnThePlayersClock)
{
    DirectorCountdownBand band;
    double picture = std::numeric_limits<double>::quiet_NaN();
    double published = 10;
    band.setClock([&] { return picture; }, [&] { return published; });
    band.setBeat(std::nullopt, QString(), false, std::nullopt, QStringLiteral("No upcoming cue"));
    EXPECT_EQ(band.text(), QStringLiteral("No upcoming cue"));
    band.setBeat(QStringLiteral("12"), QStringLiteral("Blackout"), false, 75.9, QStringLiteral("No upcoming cue"));
    EXPECT_EQ(band.text(), QStringLiteral("STANDBY 12 Blackout 1:05"));
    EXPECT_EQ(band.bandColor(), Palette::accentBlue());
    picture = 73;
    band.refresh();
    EXPECT_EQ(band.text(), QStringLiteral("STANDBY 12 Blackout 0:02"));
    EXPECT_EQ(band.bandColor(), Palette::red());
    picture = 75.5;
    band.refresh();
    EXPECT_EQ(band.text(), QStringLiteral("GO 12 Blackout 0:00"));
    EXPECT_EQ(band.bandColor(), Palette::green());
    band.setBeat(QStringLiteral("12"), QString(), true, std::nullopt, QStringLiteral("No countdown across a timecode break"));
    EXPECT_EQ(band.text(), QStringLiteral("No countdown across a timecode break"));
}

// The chip: the reading, the rate and the source word while locked; the
// state word otherwise, in the state's colour.
TEST(DirectorTimecodeChip, ShowsTheSourceWhileLockedAndTheStateOtherwise)
{
    const QString folder = test::makeTempDir(QStringLiteral("director-chip"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    AppState state(defaults, scheduler);
    TimecodeClock clock;
    clock.setCurrentLTC(QStringLiteral("10:00:04:12"));
    state.setTimecodeSource(TimecodeSource::sacn);
    state.setDetectedFps(25.0);
    state.setLtcStatus(LTCStatus::locked);
    DirectorTimecodeChip chip(state, clock);
    EXPECT_EQ(chip.text(), QStringLiteral("10:00:04:12 25.00 sACN"));
    EXPECT_EQ(chip.dotColor(), QColor::fromRgbF(0.2, 0.9, 0.2));
    EXPECT_TRUE(chip.readingIsPrimary());
    state.setTimecodeSource(TimecodeSource::disguise);
    EXPECT_EQ(chip.text(), QStringLiteral("10:00:04:12 25.00 d3 TC"));
    state.setLtcStatus(LTCStatus::weakSignal);
    EXPECT_EQ(chip.text(), QStringLiteral("10:00:04:12 LTC WEAK"));
    EXPECT_FALSE(chip.readingIsPrimary());
    state.setLtcStatus(LTCStatus::noSignal);
    EXPECT_EQ(chip.text(), QStringLiteral("10:00:04:12 NO LTC"));
    EXPECT_EQ(chip.dotColor(), QColor::fromRgbF(0.95, 0.15, 0.15));

    // The follower reports each later change, never the reading it found.
    QStringList reports;
    DirectorTimecodeFollower follower(clock, [&reports](const QString& text) { reports << text; });
    EXPECT_TRUE(reports.isEmpty());
    clock.setCurrentLTC(QStringLiteral("10:00:04:13"));
    clock.setCurrentLTC(QStringLiteral("10:00:04:13"));
    clock.setCurrentLTC(QStringLiteral("10:00:04:14"));
    EXPECT_EQ(reports, (QStringList{QStringLiteral("10:00:04:13"), QStringLiteral("10:00:04:14")}));
}

}  // namespace DirectorPartsTest_cpp
