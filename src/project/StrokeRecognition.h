#pragma once

#include "model/AnnotationShape.h"

#include <QList>

namespace corvallet {

// Snaps a rough pen stroke (normalised 0 … 1 points, in drawing order) to a
// clean line, arrow, ellipse or rectangle; anything else stays freehand.
AnnotationShape recognizeStroke(const QList<AnnotationPoint>& points);

// Ramer–Douglas–Peucker simplification.
QList<AnnotationPoint> simplifyStroke(const QList<AnnotationPoint>& points, double tolerance);
// Path length over chord; 1 for fewer than two points, the largest double
// when the ends (nearly) coincide.
double strokeStraightness(const QList<AnnotationPoint>& points);
// Mean distance of the points from the ellipse inscribed in the box, in
// units of its radii; the largest double for a flat box.
double ellipseFitError(const QList<AnnotationPoint>& points, const AnnotationRect& box);
// Four corners (a closing fifth point on the first is dropped) at 90 ± 22°.
bool looksLikeRectangle(const QList<AnnotationPoint>& corners);

struct ArrowStroke {
    AnnotationPoint tail;
    AnnotationPoint tip;
};
// A straight shaft ending in a short hook; none otherwise.
std::optional<ArrowStroke> isArrowStroke(const QList<AnnotationPoint>& points, double diagonal);

}  // namespace corvallet
