/*
 * Paints surfaces onto a black image and reads single pixels back, so a fill, a stroke or a light
 * shadow shows up as a difference from black. The shadow test counts entries in a cache that
 * outlives a single paint, which is why it empties the cache before it starts. The widget test
 * shows a SurfaceWidget instead, lets its layout run, then compares geometry and clicks with the
 * rectangle the widget reports.
 */
#include "ui/kit/Palette.h"
#include "ui/kit/Surface.h"
#include "ui/kit/SurfaceWidget.h"

#include "support/TestSupport.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace SurfaceTest_cpp {

using namespace corvallet;

namespace {
QImage paintOnBlack(const Surface::Style& style, const QRectF& shape, QSize canvas = QSize(200, 160))
{
    QImage img(canvas, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    Surface::paint(p, shape, style);
    return img;
}
}  // namespace

TEST(Surface, FillsTheRoundedShapeWithTheMaterialOverTheBackground)
{
    Surface::Style s;
    s.material = Surface::Material::Regular;
    s.cornerRadius = 16;
    const QImage img = paintOnBlack(s, QRectF(40, 30, 120, 80));
    const QColor m = Surface::materialColor(Surface::Material::Regular);
    const QColor inside = img.pixelColor(100, 70);
    EXPECT_NEAR(inside.red(), qRound(m.red() * m.alphaF()), 2);  // composited over black
    // Pixel (41, 31) is within the bounding rectangle that starts at (40, 30), but about 20 pixels
    // from the corner arc's centre at (56, 46), beyond the radius of 16.
    EXPECT_EQ(img.pixelColor(41, 31), QColor(Qt::black));        // the rounded corner stays empty
    EXPECT_EQ(img.pixelColor(20, 20), QColor(Qt::black));
}

TEST(Surface, StrokeStaysInsideTheShape)
{
    Surface::Style s;
    s.material = Surface::Material::None;
    s.cornerRadius = 0;
    s.stroke = Palette::red();
    s.strokeWidth = 2;
    const QImage img = paintOnBlack(s, QRectF(40, 30, 120, 80));
    // Two pixels of stroke drawn inwards cover rows 30 and 31; a stroke centred on the edge would
    // spill onto row 29.
    EXPECT_EQ(img.pixelColor(100, 30).rgb(), Palette::red().rgb());
    EXPECT_EQ(img.pixelColor(100, 29), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(100, 70), QColor(Qt::black));
}

TEST(Surface, ShadowFallsBelowWithItsOffsetAndIsCached)
{
    Surface::clearShadowCache();
    Surface::Style s = Surface::card();
    s.shadow->color = QColor(255, 255, 255, 200);  // white shadow on black: visible
    const QImage img = paintOnBlack(s, QRectF(40, 30, 120, 80));
    const int below = img.pixelColor(100, 30 + 80 + 10).red();
    const int above = img.pixelColor(100, 30 - 10).red();
    EXPECT_GT(below, 20);
    EXPECT_GT(below, above);  // offset (0, 10) pushes it down
    EXPECT_EQ(Surface::cachedShadowCount(), 1);
    paintOnBlack(s, QRectF(10, 10, 120, 80));  // same size elsewhere: the cached shadow
    EXPECT_EQ(Surface::cachedShadowCount(), 1);
    // A new width needs a shadow of its own, so the count goes to two.
    paintOnBlack(s, QRectF(10, 10, 100, 80));
    EXPECT_EQ(Surface::cachedShadowCount(), 2);
}

TEST(SurfaceWidget, ContentsSitOnTheShapeAndClicksOnTheShapeEmit)
{
    SurfaceWidget w(Surface::card());
    w.setPadding(QMargins(18, 18, 18, 18));
    auto* layout = new QVBoxLayout(&w);
    auto* label = new QLabel(QStringLiteral("Card"));
    layout->addWidget(label);
    w.resize(300, 150);
    // Has to be set before show(): the widget is then laid out as if visible, with no window
    // appearing on the screen.
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
    test::processEvents();
    const QRectF shape = w.surfaceRect();
    EXPECT_TRUE(shape.contains(QRectF(label->geometry())));
    EXPECT_EQ(label->geometry().top() - shape.top(), 18);
    EXPECT_EQ(w.shadowMargins().bottom(), 24 + 10);
    int clicks = 0;
    QObject::connect(&w, &SurfaceWidget::clicked, [&] { ++clicks; });
    QTest::mouseClick(&w, Qt::LeftButton, {}, shape.center().toPoint() + QPoint(0, 30));
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(2, 2));  // the shadow area
    EXPECT_EQ(clicks, 1);
}

}  // namespace SurfaceTest_cpp
