#pragma once

#include <QPainter>
#include <QRectF>

namespace corvallet {

// The darkened edges of the idle preview: a radial fall-off to black over
// the picture's rectangle. The live screen's picture layer lays it over the
// preview only while no take records and none is being finalised.
struct LiveVignetteOverlay {
    static void paint(QPainter& p, const QRectF& picture);
};

}  // namespace corvallet
