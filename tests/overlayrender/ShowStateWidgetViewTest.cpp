// The show-state widget's drawing: its text sizes follow the box's height,
// the bar is limited to its track, and a hidden display draws nothing;
// checked by sampled pixels.
#include "overlays/ShowStateWidgetView.h"

#include "overlays/CueProgressPillView.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ShowStateWidgetViewTest_cpp {

using namespace corvallet;

namespace {

// Paints the display across an opaque (40, 40, 40) canvas, the known ground that the
// hidden-display test compares against. The box starts at 0, 0 and has the image's size, so sample
// areas can be given in the box's own coordinates.
QImage showStatePicture(const ShowStateDisplay& display, QSize size = {300, 144})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 40));
    QPainter painter(&image);
    ShowStateWidgetView::paint(painter, QRectF(0, 0, size.width(), size.height()), display, 1.0, std::nullopt);
    return image;
}

// Counts the pixels whose red, green and blue each lie within the tolerance; alpha is not
// compared. QRect's bottom() and right() are the last row and column inside it, hence the <= in
// both loops.
int showStatePixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance;
        }
    return count;
}

TEST(ShowStateWidgetView, TextSizesFollowTheBoxHeight)
{
    struct Row {
        double height;
        double scale;
        double label, timer, subtitle;
    };
    // The first row shows the shares of the height: 72 × 0.18, 0.55 and 0.12. At height 20 these
    // would give 3.6, 11 and 2.4, so the least sizes 8, 14 and 7 stand instead. The third row is
    // 18, 55 and 12 doubled by its scale.
    for (const Row& row : {Row{72, 1, 12.96, 39.6, 8.64}, Row{20, 1, 8, 14, 7}, Row{100, 2, 36, 110, 24}}) {
        const auto sizes = ShowStateWidgetView::sizes(row.height, row.scale);
        EXPECT_NEAR(sizes.label, row.label, 1e-9) << row.height;
        EXPECT_NEAR(sizes.timer, row.timer, 1e-9) << row.height;
        EXPECT_NEAR(sizes.subtitle, row.subtitle, 1e-9) << row.height;
    }
    EXPECT_EQ(overlayProgressShare(1.3), 1.0);
    EXPECT_EQ(overlayProgressShare(-0.2), 0.0);
    // NaN compares false with either limit, so a plain clamp could let it through; it has to count
    // as no progress.
    EXPECT_EQ(overlayProgressShare(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(overlayProgressShare(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ(ShowStateWidgetView::accentColor(ShowStateDisplay::Accent::red), QColor::fromRgbF(1.0f, 0.3f, 0.25f));
}

TEST(ShowStateWidgetView, DrawsTheTimerInTheAccentAndTheBarByItsShare)
{
    ShowStateDisplay display;
    display.label = QStringLiteral("INTERVAL");
    display.timerText = QStringLiteral("12:00");
    display.accent = ShowStateDisplay::Accent::yellow;
    display.progress = 0.5;
    const QImage picture = showStatePicture(display);
    const QColor yellow = ShowStateWidgetView::accentColor(ShowStateDisplay::Accent::yellow);
    // The timer's strokes in the accent colour in the middle band.
    EXPECT_GT(showStatePixelsNear(picture, QRect(20, 30, 260, 80), yellow, 40), 200);
    // The bar: 6 in from the sides and bottom, 5 high (y 133…137): the
    // accent over the left half of the 288-point track, the faint track after.
    EXPECT_GT(showStatePixelsNear(picture, QRect(12, 134, 120, 2), yellow, 50), 200);
    // Half of 288 from x 6 ends the accent at x 150. The samples, x 12…131 and 160…279, keep clear
    // of that edge and of the bar's ends, where colours may blend.
    EXPECT_EQ(showStatePixelsNear(picture, QRect(160, 134, 120, 2), yellow, 50), 0);

    display.progress = 1.3;
    const QImage full = showStatePicture(display);
    EXPECT_GT(showStatePixelsNear(full, QRect(160, 134, 120, 2), yellow, 50), 200);
    display.progress = -0.2;
    const QImage empty = showStatePicture(display);
    // The whole track is searched here, so a single accent pixel fails.
    EXPECT_EQ(showStatePixelsNear(empty, QRect(6, 133, 288, 5), yellow, 50), 0);
}

TEST(ShowStateWidgetView, AHiddenDisplayDrawsNothing)
{
    ShowStateDisplay display;
    display.label = QStringLiteral("PRESHOW");
    display.timerText = QStringLiteral("\u2014:\u2014");
    display.hidden = true;
    const QImage picture = showStatePicture(display);
    // Label and timer are set, so the blank picture is due to the hidden flag and not to an empty
    // display.
    EXPECT_EQ(showStatePixelsNear(picture, picture.rect(), QColor(40, 40, 40), 0), picture.width() * picture.height());
}

}  // namespace

}  // namespace ShowStateWidgetViewTest_cpp
