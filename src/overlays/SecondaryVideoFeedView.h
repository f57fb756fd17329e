#pragma once

#include "overlays/OverlayWidgetConfig.h"

#include <QImage>
#include <QRectF>

#include <optional>

class QPainter;

namespace corvallet {

// The second video feed widget: the feed's latest picture placed by its
// aspect ratio (or filling the frame), cut by the crops, zoomed and mirrored
// about its centre, on a dark rounded plate with an optional light border;
// "NO SIGNAL" (a source but no picture yet) or "NO SOURCE" (none chosen)
// in its place. Keeps no state; any thread.
class SecondaryVideoFeedView {
public:
    struct Geometry {
        QRectF picture;  // where the whole picture goes
        QRectF visible;  // what shows of it
        double cornerRadius = 0;
        double borderWidth = 0;
    };
    static Geometry geometry(const OverlayWidgetConfig& widget, const QRectF& frame, std::optional<double> aspect);
    // The placeholder's text: "NO SIGNAL" with a source key, "NO SOURCE" without.
    static QString placeholderText(const OverlayWidgetConfig& widget);
    // The size the picture is drawn at (filling its place, zoomed).
    static QSizeF drawnSize(const OverlayWidgetConfig& widget, const QRectF& frame, QSize pictureSize);
    // `scaled`: the picture already scaled to drawnSize (rounded), drawn
    // as it is; the host makes it once per new frame.
    static void paint(QPainter& painter, const QRectF& frame, const OverlayWidgetConfig& widget,
                      const std::optional<QImage>& picture, const std::optional<QImage>& scaled = std::nullopt);
};

}  // namespace corvallet
