// The number line's layout from its rules (font size, mark width, gaps,
// uniform or hugging pills, a row wider than its frame) and its two looks
// by sampled pixels.
#include "overlays/RecordingNumberLineWidgetSnapshotView.h"

#include "overlays/OverlayFont.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace RecordingNumberLineWidgetSnapshotViewTest_cpp {

using namespace corvallet;

namespace {

TEST(RecordingNumberLineWidgetSnapshotView, SizesAndGapsFollowTheCanvasAndTheLabels)
{
    NumberLineConfiguration config;
    config.marksPerSide = 5;
    const QRectF frame(0, 0, 1000, 80);
    RecordingNumberLineWidgetSnapshotView::Layout laid = RecordingNumberLineWidgetSnapshotView::layout(config, frame, 1080, 1, std::nullopt);
    ASSERT_EQ(laid.marks.size(), 11);
    EXPECT_NEAR(laid.fontSize, 32.4, 1e-9);
    EXPECT_NEAR(laid.markWidth, 59.616, 1e-9);
    EXPECT_NEAR(laid.gap, 34.4224, 1e-9);

    config.units = NumberLineConfiguration::Units::meters;
    EXPECT_NEAR(RecordingNumberLineWidgetSnapshotView::fontSize(config, 1080, 1), 30.24, 1e-9);
    EXPECT_NEAR(RecordingNumberLineWidgetSnapshotView::fontSize(config, 200, 1), 8, 1e-9);

    // Stage sides: every pill the common width, no side padding.
    NumberLineConfiguration sides;
    sides.labelStyle = NumberLineConfiguration::LabelStyle::stageSides;
    laid = RecordingNumberLineWidgetSnapshotView::layout(sides, frame, 1080, 1, std::nullopt);
    ASSERT_FALSE(laid.marks.isEmpty());
    EXPECT_NEAR(laid.markWidth, 67.392, 1e-9);
    for (const RecordingNumberLineWidgetSnapshotView::Mark& mark : laid.marks)
        EXPECT_NEAR(mark.rect.width(), 67.392, 1e-9) << mark.text.toStdString();

    // Numbers on a background: each pill hugs its own text.
    NumberLineConfiguration numbers;
    laid = RecordingNumberLineWidgetSnapshotView::layout(numbers, frame, 1080, 1, std::nullopt);
    const QFont font = overlayWidgetFont(std::nullopt, 32.4, QFont::Bold);
    for (const RecordingNumberLineWidgetSnapshotView::Mark& mark : laid.marks)
        EXPECT_NEAR(mark.rect.width(), overlayTextWidth(mark.text, font) + 2 * 13.608, 1e-9) << mark.text.toStdString();

    // Marks that do not fit: the gap stays 2 × spacing and the row spills
    // evenly over both edges.
    NumberLineConfiguration crowded;
    crowded.marksPerSide = 12;
    crowded.spacing = 1.5;
    const QRectF narrow(100, 0, 300, 40);
    laid = RecordingNumberLineWidgetSnapshotView::layout(crowded, narrow, 1080, 1, std::nullopt);
    EXPECT_NEAR(laid.gap, 3, 1e-9);
    const double left = narrow.left() - laid.marks.first().rect.left();
    const double right = laid.marks.last().rect.right() - narrow.right();
    EXPECT_GT(left, 0);
    EXPECT_NEAR(left, right, 1e-6);

    // One or two labels: the leftover width is not divided.
    NumberLineConfiguration one;
    one.marksPerSide = 1;
    one.showCenter = false;
    laid = RecordingNumberLineWidgetSnapshotView::layout(one, frame, 1080, 1, std::nullopt);
    ASSERT_EQ(laid.marks.size(), 2);
    EXPECT_NEAR(laid.gap, 1000 - 2 * laid.markWidth, 1e-9);
}

TEST(RecordingNumberLineWidgetSnapshotView, TheBackgroundGivesDarkPillsWithoutItBareText)
{
    NumberLineConfiguration config;
    QImage image(800, 100, QImage::Format_ARGB32_Premultiplied);
    const auto draw = [&](bool background) {
        config.showBackground = background;
        image.fill(Qt::white);
        QPainter painter(&image);
        RecordingNumberLineWidgetSnapshotView::paint(painter, config, QRectF(0, 0, 800, 100), 1080, 1, std::nullopt);
    };
    const RecordingNumberLineWidgetSnapshotView::Layout laid =
        RecordingNumberLineWidgetSnapshotView::layout(config, QRectF(0, 0, 800, 100), 1080, 1, std::nullopt);
    ASSERT_FALSE(laid.marks.isEmpty());
    // Inside the first pill, in its side padding (no text there).
    const QRectF pill = laid.marks.first().rect;
    const QPoint padding(int(pill.left() + 6), int(pill.center().y()));
    draw(true);
    // Black at 48 % over white.
    EXPECT_NEAR(qGray(image.pixel(padding)), 133, 12);
    draw(false);
    EXPECT_GT(qGray(image.pixel(padding)), 240);
}

}  // namespace

}  // namespace RecordingNumberLineWidgetSnapshotViewTest_cpp
