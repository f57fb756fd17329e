#include "ui/director/DirectorCloudLivePanel.h"
#include "ui/director/DirectorParts.h"

#include <QImage>
#include <QPainter>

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

TEST(DirectorTimeline, ARoundRulerStepAndTimesUnderThePointer)
{
    EXPECT_DOUBLE_EQ(DirectorTimeline::rulerStep(7200, 900), 900);
    EXPECT_DOUBLE_EQ(DirectorTimeline::rulerStep(60, 900), 10);
    DirectorTimeline timeline;
    timeline.resize(1000, 64);
    timeline.setDuration(100);
    EXPECT_DOUBLE_EQ(timeline.timeAt(250), 25);
    EXPECT_DOUBLE_EQ(timeline.xFor(50), 500);
    EXPECT_DOUBLE_EQ(timeline.timeAt(-20), 0);
}

}  // namespace DirectorPartsTest_cpp
