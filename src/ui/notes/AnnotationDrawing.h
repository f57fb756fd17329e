#pragma once

#include "model/AnnotationShape.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <utility>

class QPainter;

namespace corvallet {

// The one drawing rule for notes' annotations: shapes in picture fractions
// mapped onto a target rectangle, stroked in the system red with a width of
// one 320th of the target (at least 2), so a drawing looks alike on a
// thumbnail, a sheet and a page. Pure functions; the path builders are safe
// on any thread.

// max(width / 320, 2).
double annotationStrokeWidth(double targetWidth);

// The two barb ends of an arrow head at `tip`, in target coordinates.
std::pair<QPointF, QPointF> arrowHeadPoints(QPointF tail, QPointF tip, double strokeWidth);

// The path of one shape, or of every shape in one path; nothing is stroked.
QPainterPath annotationShapePath(const AnnotationShape& shape, const QRectF& target, double strokeWidth);
QPainterPath annotationPath(const QList<AnnotationShape>& shapes, const QRectF& target, double strokeWidth);

// Strokes each shape on its own, in list order, so later ones lie on top.
void drawAnnotationShapes(const QList<AnnotationShape>& shapes, QPainter& painter, const QRectF& target);

}  // namespace corvallet
