#pragma once

#include "overlays/OverlayWidgetConfig.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

namespace corvallet {

// The one drawing order of overlay widgets, shared by the live overlay, the
// recorded overlay and the layout editor: lower ranks are drawn first.
unsigned overlayWidgetLayerOrder(OverlayWidgetKind kind);

// The widgets sorted by layer order, stable (equal ranks keep the preset's
// order).
QList<OverlayWidgetConfig> sortedByLayerOrder(const QList<OverlayWidgetConfig>& widgets);

// A widget's rectangle in a picture of `size`: the normalised frame scaled,
// with a negative width or height taken as its size around the same centre.
QRectF overlayWidgetRect(const NormalizedRect& frame, QSizeF size);

}  // namespace corvallet
