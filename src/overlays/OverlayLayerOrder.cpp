/*
 * Ranks widget kinds for drawing, sorts widget lists by that rank and turns normalised frames into
 * rectangles of a picture. The three steps hold no state and work on copies, so a preset's stored
 * order is left as it was.
 */
#include "overlays/OverlayLayerOrder.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

unsigned overlayWidgetLayerOrder(OverlayWidgetKind kind)
{
    // There is no default label, so a compiler that checks enum switches can report a new kind
    // that has no rank yet.
    switch (kind) {
    case OverlayWidgetKind::showName: return 0;
    case OverlayWidgetKind::showType: return 1;
    case OverlayWidgetKind::showNumber: return 2;
    case OverlayWidgetKind::ltc: return 3;
    case OverlayWidgetKind::timecodeSource: return 4;
    case OverlayWidgetKind::recordingStatus: return 5;
    case OverlayWidgetKind::cueNumber: return 6;
    case OverlayWidgetKind::cueLabel: return 7;
    case OverlayWidgetKind::cueElapsed: return 8;
    case OverlayWidgetKind::prevCueDuration: return 9;
    case OverlayWidgetKind::cueLine: return 10;
    // Shares rank 10 with cueLine, so whichever of the two comes first in the preset is drawn
    // first.
    case OverlayWidgetKind::secondaryCueLine: return 10;
    case OverlayWidgetKind::customText: return 11;
    case OverlayWidgetKind::pngImage: return 12;
    case OverlayWidgetKind::wallClock: return 13;
    case OverlayWidgetKind::numberLine: return 14;
    case OverlayWidgetKind::qlabRunningCues: return 15;
    case OverlayWidgetKind::showState: return 16;
    case OverlayWidgetKind::theatremixCue: return 17;
    case OverlayWidgetKind::cueProgress: return 18;
    case OverlayWidgetKind::videoSource: return 19;
    case OverlayWidgetKind::audioScene: return 20;
    case OverlayWidgetKind::positionData: return 21;
    }
    // Reached by a value outside the enumerators; it ranks with showName.
    return 0;
}

QList<OverlayWidgetConfig> sortedByLayerOrder(const QList<OverlayWidgetConfig>& widgets)
{
    QList<OverlayWidgetConfig> sorted = widgets;
    std::stable_sort(sorted.begin(), sorted.end(), [](const OverlayWidgetConfig& a, const OverlayWidgetConfig& b) {
        return overlayWidgetLayerOrder(a.kind) < overlayWidgetLayerOrder(b.kind);
    });
    return sorted;
}

QRectF overlayWidgetRect(const NormalizedRect& frame, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    // A frame only a hand-edited file can carry (NaN, 1e9) is drawn within
    // reach of the picture: sizes up to twice it, origins up to two pictures
    // away from it.
    const auto bounded = [](double v) { return std::isfinite(v) ? std::clamp(v, -2.0, 2.0) : 0.0; };
    const double fx = bounded(frame.x);
    const double fy = bounded(frame.y);
    const double fw = bounded(frame.width);
    const double fh = bounded(frame.height);
    // A negative extent moves the centre, then loses its sign. With w 1000, x 0.5 and width -0.2
    // the centre is 500 - 100 = 400 and the width 200, so the rectangle runs from 300 to 500.
    const double width = std::abs(w * fw);
    const double height = std::abs(h * fh);
    const QPointF centre(w * fx + w * fw / 2.0, h * fy + h * fh / 2.0);
    return QRectF(centre.x() - width / 2.0, centre.y() - height / 2.0, width, height);
}

}  // namespace corvallet
