/*
 * Decides which simple shape a drawn stroke is closest to. recognizeStroke first sorts strokes by
 * the gap between their ends: a closed one is tried as a rectangle, then an ellipse; an open one
 * as a line, then an arrow. simplifyStroke supplies the corners for the rectangle and arrow tests.
 * Past a minimum size, lengths are judged as fractions of the bounding box's diagonal, so the same
 * drawing gets the same answer at another size.
 */
#include "project/StrokeRecognition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvallet {

namespace {

constexpr double kCoincidence = 0.0001;
constexpr double kLargest = std::numeric_limits<double>::max();

double distance(const AnnotationPoint& a, const AnnotationPoint& b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

// Needs at least one point, because the first is read unchecked; recognizeStroke has turned away
// shorter strokes by then.
AnnotationRect boundingBox(const QList<AnnotationPoint>& points)
{
    double minX = points.first().x, maxX = minX, minY = points.first().y, maxY = minY;
    for (const AnnotationPoint& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return AnnotationRect{minX, minY, maxX - minX, maxY - minY};
}

}  // namespace

double strokeStraightness(const QList<AnnotationPoint>& points)
{
    if (points.size() < 2)
        return 1;
    double path = 0;
    for (qsizetype i = 1; i < points.size(); ++i)
        path += distance(points[i - 1], points[i]);
    const double chord = distance(points.first(), points.last());
    return chord > kCoincidence ? path / chord : kLargest;
}

double ellipseFitError(const QList<AnnotationPoint>& points, const AnnotationRect& box)
{
    const double rx = box.width / 2;
    const double ry = box.height / 2;
    // The negated comparisons also catch NaN radii, which a plain "<= 0" would let through.
    if (!(rx > 0) || !(ry > 0) || points.isEmpty())
        return kLargest;
    const double cx = box.x + rx;
    const double cy = box.y + ry;
    double sum = 0;
    // Dividing by the radii turns the ellipse into a unit circle, so a point on it adds 0, the
    // centre adds 1 and a corner of the box adds about 0.41.
    for (const AnnotationPoint& p : points)
        sum += std::fabs(std::hypot((p.x - cx) / rx, (p.y - cy) / ry) - 1);
    return sum / static_cast<double>(points.size());
}

QList<AnnotationPoint> simplifyStroke(const QList<AnnotationPoint>& points, double tolerance)
{
    if (points.size() < 3)
        return points;
    const AnnotationPoint& a = points.first();
    const AnnotationPoint& b = points.last();
    const double chord = distance(a, b);
    qsizetype farthest = 1;
    double greatest = -1;
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        const AnnotationPoint& p = points[i];
        // This is the distance from p to the line through both ends. Ends that coincide define no
        // line, so the distance from the first point is used, which lets a closed outline be split
        // at its far side.
        const double measure =
            chord > kCoincidence
                ? std::fabs((b.y - a.y) * p.x - (b.x - a.x) * p.y + b.x * a.y - b.y * a.x) / chord
                : distance(a, p);
        if (measure > greatest) {
            greatest = measure;
            farthest = i;
        }
    }
    if (greatest > tolerance) {
        // Both halves contain the farthest point, so the left one gives up its copy before they
        // are joined. That point is never an end, so each half is shorter than the input and the
        // recursion ends.
        QList<AnnotationPoint> left = simplifyStroke(points.mid(0, farthest + 1), tolerance);
        left.removeLast();
        return left + simplifyStroke(points.mid(farthest), tolerance);
    }
    return {a, b};
}

bool looksLikeRectangle(const QList<AnnotationPoint>& input)
{
    if (input.size() < 2)
        return false;
    QList<AnnotationPoint> corners = input;
    if (distance(corners.first(), corners.last()) <= kCoincidence)
        corners.removeLast();
    if (corners.size() != 4)
        return false;
    for (qsizetype i = 0; i < 4; ++i) {
        const AnnotationPoint& p = corners[i];
        const AnnotationPoint& next = corners[(i + 1) % 4];
        const AnnotationPoint& previous = corners[(i + 3) % 4];
        const double ux = next.x - p.x, uy = next.y - p.y;
        const double vx = previous.x - p.x, vy = previous.y - p.y;
        const double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
        // Two corners in the same place have no angle, and the division below would have a zero
        // divisor.
        if (!(lengths > 0))
            return false;
        // Rounding can push the cosine slightly past 1 or -1, where acos gives NaN; the comparison
        // below would then accept the corner.
        const double cosine = std::clamp((ux * vx + uy * vy) / lengths, -1.0, 1.0);
        const double degrees = std::acos(cosine) * 180.0 / M_PI;
        if (std::fabs(degrees - 90) > 22)
            return false;
    }
    return true;
}

std::optional<ArrowStroke> isArrowStroke(const QList<AnnotationPoint>& points, double diagonal)
{
    const double tolerance = 0.05 * diagonal;
    const QList<AnnotationPoint> simplified = simplifyStroke(points, tolerance);
    if (simplified.size() < 3)
        return std::nullopt;
    // The last simplified point ends the hook and the one before it is the tip. For (0,0),
    // (0.8,0), (0.7,0.1) the shaft is 0.8 long and the head about 0.14, which is under half the
    // shaft, so it is an arrow.
    const QList<AnnotationPoint> shaft = simplified.mid(0, simplified.size() - 1);
    const AnnotationPoint tail = shaft.first();
    const AnnotationPoint tip = shaft.last();
    const double shaftLength = distance(tail, tip);
    const double headLength = distance(tip, simplified.last());
    if (strokeStraightness(shaft) < 1.15 && shaftLength > 0.4 * diagonal && headLength > tolerance
        && headLength < shaftLength / 2)
        return ArrowStroke{tail, tip};
    return std::nullopt;
}

AnnotationShape recognizeStroke(const QList<AnnotationPoint>& points)
{
    if (points.size() < 4)
        return AnnotationShape::freehand(points);
    const AnnotationRect box = boundingBox(points);
    const double diagonal = std::hypot(box.width, box.height);
    if (diagonal <= 0.02)
        return AnnotationShape::freehand(points);

    if (distance(points.first(), points.last()) < 0.22 * diagonal) {
        const QList<AnnotationPoint> outline = simplifyStroke(points, 0.045 * diagonal);
        // A stroke drawn along a straight horizontal or vertical path and back is closed but
        // encloses no area.
        if (!(box.width * box.height > 0))
            return AnnotationShape::freehand(points);
        if (outline.size() == 5 && looksLikeRectangle(outline))
            return AnnotationShape::rect(box);
        if (ellipseFitError(points, box) < 0.085)
            return AnnotationShape::ellipse(box);
        return AnnotationShape::freehand(points);
    }

    // The line test comes first, so a hook that adds too little length to reach 1.12 is dropped
    // and the stroke becomes a plain line.
    if (strokeStraightness(points) < 1.12)
        return AnnotationShape::line(points.first(), points.last());
    if (const auto arrow = isArrowStroke(points, diagonal))
        return AnnotationShape::arrow(arrow->tail, arrow->tip);
    return AnnotationShape::freehand(points);
}

}  // namespace corvallet
