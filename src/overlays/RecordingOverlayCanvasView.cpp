/*
 * Flattens one overlay state into a single image, or gives none at all rather than an incomplete
 * one. Every check comes before the canvas is created, and the drawing itself is left to the
 * widget view.
 */
#include "overlays/RecordingOverlayCanvasView.h"

#include "overlays/OverlayLayerOrder.h"
#include "overlays/RecordingOverlayWidgetSnapshotView.h"

#include <QPainter>

namespace corvallet {

std::optional<QImage> RecordingOverlayCanvasView::renderImage(const OverlayState& state, QSize size,
                                                              const PictureSource& png,
                                                              const QLabRunningCuesModel* runningCues)
{
    using WidgetView = RecordingOverlayWidgetSnapshotView;
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    // Only visible image widgets that name a picture can hold the canvas back; one that names none
    // does not.
    for (const OverlayWidgetConfig& widget : state.layoutPreset.widgets) {
        if (widget.isVisible && widget.kind == OverlayWidgetKind::pngImage && WidgetView::namesPicture(widget)
            && !png(widget))
            return std::nullopt;
    }
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    for (const OverlayWidgetConfig& widget : sortedByLayerOrder(state.layoutPreset.widgets)) {
        if (!widget.isVisible || widget.kind == OverlayWidgetKind::videoSource)
            continue;
        WidgetView::paint(painter, widget, state, WidgetView::frame(widget, QSizeF(size)), QSizeF(size),
                          [&] { return png(widget); }, runningCues);
    }
    // The painter must let go of the canvas before it is moved into the result.
    painter.end();
    return canvas;
}

}  // namespace corvallet
