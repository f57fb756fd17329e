/*
 * Checks the level meter by rendering it to an image and counting pixels near an expected colour
 * in chosen rectangles. Time comes from a manual clock, so how long a peak has been held is exact.
 */
#include "ui/audio/LevelMeterWidget.h"

#include "foundation/Clock.h"
#include "support/WidgetGrab.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace LevelMeterWidgetTest_cpp {

using namespace corvallet;

namespace {

const QColor kGreen = QColor::fromRgbF(0.12f, 0.88f, 0.25f);
const QColor kYellow = QColor::fromRgbF(0.96f, 0.82f, 0.0f);
const QColor kRed = QColor::fromRgbF(0.96f, 0.18f, 0.12f);

// The unlit scale colour: the full colour at 18 % opacity over the given background.
QColor dim(const QColor& colour, const QColor& background)
{
    QColor ink = colour;
    ink.setAlphaF(0.18f);
    return test::composited(ink, background);
}

// A strip one pixel wide at a fraction of the width, leaving out 3 pixels at the top and bottom.
// In a 200 by 12 picture, 0.72 gives x = 144 and 6 rows.
QRect column(const QImage& picture, double fraction)
{
    const int x = int(picture.width() * fraction);
    return QRect(x, 3, 1, picture.height() - 6);
}

// A level of 0.75: green to 0.7, yellow to 0.75, the rest of the scale dim.
TEST(LevelMeterWidget, DrawsTheBarOverTheDimScale)
{
    ManualClock clock;
    LevelMeterWidget meter(clock, nullptr);
    meter.setLevel(0.75f);
    const QImage picture = test::grabToPng(meter, QStringLiteral("level-meter-075"), QSize(200, 12));
    // Taken from the widget's own palette, so the dim colours match under any theme.
    const QColor background = meter.palette().color(QPalette::Window);
    const int h = picture.height() - 6;
    EXPECT_EQ(test::pixelsNear(picture, column(picture, 0.35), kGreen, 6), h);
    EXPECT_EQ(test::pixelsNear(picture, column(picture, 0.72), kYellow, 6), h);
    EXPECT_EQ(test::pixelsNear(picture, column(picture, 0.80), dim(kYellow, background), 6), h);
    EXPECT_EQ(test::pixelsNear(picture, column(picture, 0.95), dim(kRed, background), 6), h);
    EXPECT_EQ(test::pixelsNear(picture, column(picture, 0.95), kRed, 40), 0);
}

// 0.9 after silence puts a red marker at 90 % of the width and holds it
// while lower levels arrive; the first level given moves no peak.
TEST(LevelMeterWidget, HoldsARedPeakMarker)
{
    ManualClock clock;
    LevelMeterWidget meter(clock, nullptr);
    meter.setLevel(0.95f);
    // Had the first level counted, 0.95 would stay as the peak and hide the 0.9 set below.
    EXPECT_EQ(meter.peak(), 0);
    meter.setLevel(0.0f);
    meter.setLevel(0.9f);
    clock.advance(std::chrono::milliseconds(500));
    meter.setLevel(0.3f);
    EXPECT_EQ(meter.peak(), 0.9f);
    const QImage picture = test::grabToPng(meter, QStringLiteral("level-meter-peak"), QSize(200, 12));
    const QColor marker = QColor::fromRgbF(1.0f, 0.2f, 0.2f);
    // 90 % of 200 is 180, so the marker covers columns 179 and 180: 2 by 6 rows makes 12 pixels.
    EXPECT_EQ(test::pixelsNear(picture, QRect(179, 3, 2, 6), marker, 6), 12);
    EXPECT_EQ(test::pixelsNear(picture, QRect(170, 3, 5, 6), marker, 6), 0);

    // Level 0 clears the marker at once.
    meter.setLevel(0.0f);
    const QImage cleared = test::grabToPng(meter, QStringLiteral("level-meter-cleared"), QSize(200, 12));
    EXPECT_EQ(test::pixelsNear(cleared, QRect(179, 3, 2, 6), marker, 6), 0);
}

TEST(LevelMeterWidget, SmallPeakGivesAGreenMarkerAtTheLeadingEdge)
{
    ManualClock clock;
    LevelMeterWidget meter(clock, nullptr);
    meter.setLevel(0.0f);
    // 0.016 of 60 pixels is 0.96, less than one pixel from the left edge, where a marker could be
    // cut off. The level of 0 before it uses up the first reading, which moves no peak.
    meter.setLevel(0.016f);
    clock.advance(std::chrono::milliseconds(10));
    // Close to silence but not 0, because a level of exactly 0 would clear the marker.
    meter.setLevel(0.0001f);
    const QImage picture = test::grabToPng(meter, QStringLiteral("level-meter-small-peak"), QSize(60, 7));
    const QColor marker = QColor::fromRgbF(0.2f, 1.0f, 0.4f);
    EXPECT_GE(test::pixelsNear(picture, QRect(0, 2, 2, 3), marker, 10), 4);
}

}  // namespace

}  // namespace LevelMeterWidgetTest_cpp
