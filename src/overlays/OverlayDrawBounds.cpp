/*
 * Limits widget values for drawing; finiteness is tested first because std::clamp lets NaN
 * through, and infinity becomes 1, not the upper limit.
 */
#include "overlays/OverlayDrawBounds.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

double drawnFontScale(double fontScale)
{
    return std::isfinite(fontScale) ? std::clamp(fontScale, 0.4, 4.0) : 1.0;
}

double drawnOpacity(double opacity)
{
    return std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
}

double drawnZoom(double zoom)
{
    return std::isfinite(zoom) ? std::clamp(zoom, 1.0, 8.0) : 1.0;
}

}  // namespace corvallet
