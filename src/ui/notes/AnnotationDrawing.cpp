/*
 * Maps annotation shapes, stored as fractions of a target rectangle, to painter paths and strokes
 * them in red. Drawing derives one stroke width from the target's width and strokes a separate
 * path per shape, while annotationPath gathers a whole list into one path. Both build their
 * geometry through addAnnotationShape, so the two agree for equal stroke widths.
 */
#include "ui/notes/AnnotationDrawing.h"

#include "ui/kit/Palette.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

QPointF annotationMapped(const AnnotationPoint& p, const QRectF& r)
{
    // Point (0.5, 0.25) in an 800 by 400 target at (100, 50) lands at (500, 150). Nothing is
    // clamped, so values outside 0 to 1 land outside the target.
    return {r.left() + p.x * r.width(), r.top() + p.y * r.height()};
}

QRectF annotationMapped(const AnnotationRect& a, const QRectF& r)
{
    return {r.left() + a.x * r.width(), r.top() + a.y * r.height(), a.width * r.width(), a.height * r.height()};
}

void addAnnotationShape(QPainterPath& path, const AnnotationShape& shape, const QRectF& target, double strokeWidth)
{
    const QList<AnnotationPoint>& points = shape.points();
    switch (shape.kind()) {
    case AnnotationShape::Kind::freehand:
        // A single point has no segment to stroke, so it adds nothing to the path.
        if (points.size() < 2)
            return;
        path.moveTo(annotationMapped(points.first(), target));
        for (qsizetype i = 1; i < points.size(); ++i)
            path.lineTo(annotationMapped(points.at(i), target));
        return;
    case AnnotationShape::Kind::line:
    case AnnotationShape::Kind::arrow: {
        if (points.size() < 2)
            return;
        const QPointF a = annotationMapped(points.at(0), target);
        const QPointF b = annotationMapped(points.at(1), target);
        path.moveTo(a);
        path.lineTo(b);
        if (shape.kind() == AnnotationShape::Kind::arrow) {
            const auto [first, second] = arrowHeadPoints(a, b, strokeWidth);
            // Each barb starts again at the tip, which leaves the head open: two strokes, not a
            // triangle.
            path.moveTo(b);
            path.lineTo(first);
            path.moveTo(b);
            path.lineTo(second);
        }
        return;
    }
    case AnnotationShape::Kind::ellipse:
        path.addEllipse(annotationMapped(shape.rectangle(), target));
        return;
    case AnnotationShape::Kind::rect:
        path.addRect(annotationMapped(shape.rectangle(), target));
        return;
    }
}

}  // namespace

double annotationStrokeWidth(double targetWidth)
{
    // A target 1920 wide gives 6; below 640 the minimum of 2 holds.
    return std::max(targetWidth / 320.0, 2.0);
}

std::pair<QPointF, QPointF> arrowHeadPoints(QPointF tail, QPointF tip, double strokeWidth)
{
    // Cosine and sine of one angle (their squares sum to 1), so turning a unit vector by them
    // keeps its length.
    constexpr double kCos = 0.9009688679024191;
    constexpr double kSin = 0.4338837391175581;
    const QPointF d = tip - tail;
    // Keeps the division defined when tail and tip coincide: the direction is then zero and both
    // barb ends fall on the tip.
    const double length = std::max(std::hypot(d.x(), d.y()), 0.0001);
    const QPointF u = d / length;
    // A stroke of 6 gives barbs 24 long; below 2.5 the minimum of 10 holds.
    const double barb = std::max(4.0 * strokeWidth, 10.0);
    // The direction is turned by the angle one way here and the other way for the second barb;
    // subtracting it from the tip points both back towards the tail.
    const QPointF first = tip - barb * QPointF(u.x() * kCos - u.y() * kSin, u.y() * kCos + u.x() * kSin);
    const QPointF second = tip - barb * QPointF(u.x() * kCos + u.y() * kSin, u.y() * kCos - u.x() * kSin);
    return {first, second};
}

QPainterPath annotationShapePath(const AnnotationShape& shape, const QRectF& target, double strokeWidth)
{
    QPainterPath path;
    addAnnotationShape(path, shape, target, strokeWidth);
    return path;
}

QPainterPath annotationPath(const QList<AnnotationShape>& shapes, const QRectF& target, double strokeWidth)
{
    QPainterPath path;
    for (const AnnotationShape& shape : shapes)
        addAnnotationShape(path, shape, target, strokeWidth);
    return path;
}

void drawAnnotationShapes(const QList<AnnotationShape>& shapes, QPainter& painter, const QRectF& target)
{
    if (shapes.isEmpty())
        return;
    // One width serves both the pen and the arrow barbs, so heads grow with their lines.
    const double width = annotationStrokeWidth(target.width());
    QPen pen(Palette::red(), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    // The caller gets its own pen, brush and render hints back at the restore.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const AnnotationShape& shape : shapes)
        painter.drawPath(annotationShapePath(shape, target, width));
    painter.restore();
}

}  // namespace corvallet
