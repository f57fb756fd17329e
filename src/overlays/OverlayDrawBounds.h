#pragma once

#include "overlays/OverlayWidgetConfig.h"

namespace corvallet {

// The ranges the layout editor offers, applied where a widget is drawn, so a
// value only a hand-edited layout file can carry (a font scale of 1e9, a NaN
// opacity) draws like the nearest one the editor could have set.
// A font scale: 0.4 … 4, 1 when not finite.
double drawnFontScale(double fontScale);
// An opacity: 0 … 1, 1 when not finite.
double drawnOpacity(double opacity);
// A picture-in-picture zoom: 1 … 8 (below 1 counts as 1), 1 when not finite.
double drawnZoom(double zoom);

}  // namespace corvallet
