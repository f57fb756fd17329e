#pragma once

#include "overlays/OverlayState.h"
#include "overlays/QLabRunningCuesModel.h"

#include <QImage>
#include <QSize>

#include <functional>
#include <optional>

namespace corvallet {

// The whole recorded overlay: the active layout's visible widgets (video
// sources aside) laid out on a canvas of the recording's pixel size in layer
// order, each drawn by RecordingOverlayWidgetSnapshotView, into one
// transparent premultiplied image. Keeps no state; any thread.
class RecordingOverlayCanvasView {
public:
    // Loads an image widget's picture (none while it is not yet read).
    using PictureSource = std::function<std::optional<QImage>(const OverlayWidgetConfig& widget)>;

    // None for an empty size, or while a named picture is not yet read (a
    // canvas without it would stand for as long as the canvas is used).
    // `runningCues`: the renderer's memory of the running cues (see
    // RecordingOverlayWidgetSnapshotView::paint).
    static std::optional<QImage> renderImage(const OverlayState& state, QSize size, const PictureSource& png,
                                             const QLabRunningCuesModel* runningCues = nullptr);
};

}  // namespace corvallet
