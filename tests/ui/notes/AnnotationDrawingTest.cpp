// The one drawing rule for annotations and the canvas that shows it over a
// frame, checked by sampled pixels.
#include "support/WidgetGrab.h"
#include "ui/kit/Palette.h"
#include "ui/notes/AnnotationDrawing.h"
#include "ui/notes/AnnotationDrawingCanvas.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace AnnotationDrawingTest_cpp {

using namespace corvallet;

namespace {

TEST(AnnotationDrawing, StrokeWidthAndArrowHeadFollowTheTarget)
{
    EXPECT_DOUBLE_EQ(annotationStrokeWidth(1280), 4.0);
    EXPECT_DOUBLE_EQ(annotationStrokeWidth(200), 2.0);
    // A shaft pointing right: barbs 10 back (4 × 2 is under the floor), π/7 either side.
    const auto [first, second] = arrowHeadPoints(QPointF(0, 0), QPointF(100, 0), 2);
    EXPECT_NEAR(first.x(), 100 - 10 * 0.9009688679024191, 1e-9);
    EXPECT_NEAR(first.y(), -10 * 0.4338837391175581, 1e-9);
    EXPECT_NEAR(second.x(), 100 - 10 * 0.9009688679024191, 1e-9);
    EXPECT_NEAR(second.y(), 10 * 0.4338837391175581, 1e-9);
    // A shaft of no length aims along x, as one of 0.0001 would.
    const auto still = arrowHeadPoints(QPointF(5, 5), QPointF(5, 5), 4);
    EXPECT_NEAR(still.first.x(), 5.0, 1e-9);

    EXPECT_TRUE(annotationShapePath(AnnotationShape::freehand({{0.5, 0.5}}), QRectF(0, 0, 100, 100), 2).isEmpty());
    const QPainterPath rect =
        annotationPath({AnnotationShape::rect({0.25, 0.5, 0.5, 0.25})}, QRectF(10, 20, 200, 100), 2);
    EXPECT_EQ(rect.boundingRect(), QRectF(60, 70, 100, 25));
}

TEST(AnnotationDrawing, ARectangleIsStrokedInRedOverTheFrameAndItsInsideStaysThePicture)
{
    QImage frame(320, 180, QImage::Format_RGB32);
    frame.fill(QColor(0, 0, 255));
    QList<AnnotationShape> shapes = {AnnotationShape::rect({0.25, 0.25, 0.5, 0.5})};
    AnnotationDrawingCanvas canvas(Binding<QList<AnnotationShape>>([&] { return shapes; },
                                                                   [&](const QList<AnnotationShape>& v) { shapes = v; }));
    canvas.setImage(frame);
    // A wider widget than the picture: black bars left and right.
    const QImage picture = test::grabToPng(canvas, QStringLiteral("annotation-canvas"), QSize(480, 180));
    const QRectF drawn = canvas.drawingRect();
    EXPECT_EQ(drawn, QRectF(80, 0, 320, 180));
    const double scale = picture.width() / 480.0;
    const auto at = [&](double x, double y) { return picture.pixelColor(int(x * scale), int(y * scale)); };

    const QColor red = Palette::red();
    // On the rectangle's left edge (x = 80 + 0.25 × 320), halfway down.
    const QColor edge = at(160, 90);
    EXPECT_NEAR(edge.red(), red.red(), 30);
    EXPECT_NEAR(edge.green(), red.green(), 30);
    EXPECT_NEAR(edge.blue(), red.blue(), 30);
    // Inside and outside the rectangle: the frame; beside the picture: black.
    EXPECT_EQ(at(240, 90), QColor(0, 0, 255));
    EXPECT_EQ(at(100, 20), QColor(0, 0, 255));
    EXPECT_EQ(at(40, 90), QColor(0, 0, 0));
    EXPECT_EQ(at(440, 90), QColor(0, 0, 0));
}

TEST(AnnotationDrawing, WithoutShapesTheFrameIsLeftAlone)
{
    QImage target(64, 64, QImage::Format_RGB32);
    target.fill(Qt::green);
    QPainter p(&target);
    drawAnnotationShapes({}, p, QRectF(0, 0, 64, 64));
    drawAnnotationShapes({AnnotationShape::freehand({{0.1, 0.1}})}, p, QRectF(0, 0, 64, 64));
    p.end();
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 64; x += 7)
            ASSERT_EQ(target.pixelColor(x, y), QColor(Qt::green));
}

}  // namespace

}  // namespace AnnotationDrawingTest_cpp
