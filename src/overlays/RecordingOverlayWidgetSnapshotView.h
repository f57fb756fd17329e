#pragma once

#include "overlays/OverlayState.h"
#include "overlays/QLabRunningCuesModel.h"

#include <QImage>
#include <QMarginsF>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <functional>
#include <optional>

namespace corvallet {

// What one overlay widget shows in a recorded frame, from the widget, one
// state and the picture's size (sizes scale with the picture, not the
// widget), and for the running cues the memory its renderer keeps. It draws
// through the live overlay's painter (OverlayWidgetPainter), so a take shows
// what the live picture and the layout editor show; what it adds is the
// snapshot a frame gives that painter, the widget images and their place.
// Keeps no state; any thread.
class RecordingOverlayWidgetSnapshotView {
public:
    // Loads an image widget's picture (none while it is not yet read).
    using PictureSource = std::function<std::optional<QImage>()>;

    // Draws the widget into `rect` of a picture of `canvas` size.
    // `runningCues` is the memory a renderer keeps of the running cues (the
    // ones that stopped in the last 3 s linger, as live); without it the
    // running-cues widget lists the state's running cues alone.
    static void paint(QPainter& painter, const OverlayWidgetConfig& widget, const OverlayState& state,
                      const QRectF& rect, QSizeF canvas, const PictureSource& png = {},
                      const QLabRunningCuesModel* runningCues = nullptr);
    // Draws only the kinds a frame draws directly when it has no image of the
    // widget (the others wait for their image); leaves the painter's hints.
    static void paintFrameKinds(QPainter& painter, const OverlayWidgetConfig& widget, const OverlayState& state,
                                const QRectF& rect, QSizeF canvas, const PictureSource& png);
    // The widget's image: its whole-pixel rectangle on a canvas of `canvas`
    // grown by its insets; none for an empty rectangle or a picture not yet read.
    static std::optional<QImage> renderImage(const OverlayWidgetConfig& widget, const OverlayState& state,
                                             QSize canvas, const PictureSource& png,
                                             const QLabRunningCuesModel* runningCues = nullptr);
    // The rows the running-cues widget draws for `state` at its date, with
    // the memory `runningCues` when given.
    static QList<QLabRunningCuesModel::RenderItem> runningCueItems(const OverlayWidgetConfig& widget,
                                                                  const OverlayState& state,
                                                                  const QLabRunningCuesModel* runningCues);

    // The widget's rectangle on a canvas of `canvas` size.
    static QRectF frame(const OverlayWidgetConfig& widget, QSizeF canvas);
    // Where the widget's image lies on a canvas of `canvas` size (whole
    // pixels: the image is drawn unscaled).
    static QRect imageFrame(const OverlayWidgetConfig& widget, QSize canvas);
    // Growth of a widget's image around its rectangle (QMarginsF: left, top,
    // right, bottom).
    static QMarginsF insets(OverlayWidgetKind kind, double frameHeight);
    // The widget names a picture file (a path in the show folder or a bookmark).
    static bool namesPicture(const OverlayWidgetConfig& widget);
    static QPainter::RenderHints renderHints();
};

}  // namespace corvallet
