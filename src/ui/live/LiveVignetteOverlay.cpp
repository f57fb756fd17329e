/*
 * Lays a single gradient fill over the picture that stays clear in the middle and darkens towards
 * the corners.
 */
#include "ui/live/LiveVignetteOverlay.h"

#include <QRadialGradient>

#include <cmath>

namespace corvallet {

void LiveVignetteOverlay::paint(QPainter& p, const QRectF& picture)
{
    if (picture.isEmpty())
        return;
    // Half the diagonal puts the last stop exactly on the corners: about 1101 for a 1920 by 1080
    // picture.
    const double radius = std::hypot(picture.width(), picture.height()) / 2.0;
    QRadialGradient gradient(picture.center(), radius);
    gradient.setColorAt(0.0, QColor(0, 0, 0, 0));
    gradient.setColorAt(0.55, QColor(0, 0, 0, 0));
    gradient.setColorAt(1.0, QColor(0, 0, 0, 115));
    p.fillRect(picture, gradient);
}

}  // namespace corvallet
