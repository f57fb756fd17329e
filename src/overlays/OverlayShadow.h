#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;

namespace corvallet {

// Blurred shadows and glows for overlay drawing: what `draw` paints inside
// `bounds` is painted once more beneath itself as an alpha mask, box-blurred
// (three passes, near a Gaussian of `blur` / 2), tinted with `colour` and
// moved by `offset`. With a blur of 0 the shadow is a sharp tinted copy.
// Any thread.
class OverlayShadow {
public:
    static void paint(QPainter& painter, const QRectF& bounds, const QColor& colour, double blur, QPointF offset,
                      const std::function<void(QPainter&)>& draw);
    // Only the tinted, blurred copy (the glow under a second, sharper pass).
    static void paintShadowOnly(QPainter& painter, const QRectF& bounds, const QColor& colour, double blur,
                                QPointF offset, const std::function<void(QPainter&)>& draw);
};

}  // namespace corvallet
