// The cue progress pill: its percentage, fill and text size from the
// widget's rules, and its pixels: a circle at 0 %, a full capsule at the end.
#include "overlays/CueProgressPillView.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace CueProgressPillViewTest_cpp {

using namespace corvallet;

namespace {

TEST(CueProgressPillView, PercentFillAndTextSizeFollowTheRules)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double progress;
        int percent;
    } rows[] = {{0, 0}, {0.004, 0}, {0.005, 1}, {0.42, 42}, {0.999, 100}, {1.7, 100}, {-0.2, 0}, {nan, 0}, {inf, 100},
                {-inf, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(CueProgressPillView::percent(row.progress), row.percent) << row.progress;

    const QRectF wide(0, 0, 200, 20);
    EXPECT_EQ(CueProgressPillView::fillWidth(wide, 0), 20);
    EXPECT_EQ(CueProgressPillView::fillWidth(wide, 0.5), 100);
    EXPECT_EQ(CueProgressPillView::fillWidth(wide, 1.7), 200);
    EXPECT_EQ(CueProgressPillView::fillWidth(wide, nan), 20);
    // Taller than wide: the fill always covers the width.
    EXPECT_EQ(CueProgressPillView::fillWidth(QRectF(0, 0, 10, 40), 0.1), 10);

    EXPECT_NEAR(CueProgressPillView::textSize(1080, 1.5), 32.4, 1e-9);
    EXPECT_NEAR(CueProgressPillView::textSize(300, 1), 9, 1e-9);
}

TEST(CueProgressPillView, AtZeroOnlyACircleAtTheLeftIsFilled)
{
    QImage image(400, 60, QImage::Format_ARGB32_Premultiplied);
    const auto draw = [&image](double progress) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        CueProgressPillView::paint(painter, QRectF(0, 10, 400, 40), progress, 1080, 1, std::nullopt);
    };
    const QColor blue = QColor::fromRgbF(0.231f, 0.431f, 0.965f);
    const auto isBlue = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - blue.red()) < 20 && std::abs(c.green() - blue.green()) < 20
            && std::abs(c.blue() - blue.blue()) < 20;
    };
    draw(0);
    EXPECT_TRUE(isBlue(20, 14));  // inside the 40-point circle, above the text
    EXPECT_FALSE(isBlue(60, 14));
    // Outside the capsule's corner nothing is drawn.
    EXPECT_EQ(qAlpha(image.pixel(1, 11)), 0);
    draw(1.7);
    EXPECT_TRUE(isBlue(380, 14));
    EXPECT_TRUE(isBlue(200, 14));
}

}  // namespace

}  // namespace CueProgressPillViewTest_cpp
