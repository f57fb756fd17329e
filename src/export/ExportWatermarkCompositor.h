#pragma once

#include "export/ExportFrameOverlay.h"
#include "export/ExportWatermark.h"

namespace corvallet {

class VideoFrame;

// Lays one export's watermark over its decoded frames: the overlay is made
// once per frame size (ExportFrameOverlay) and blended into each frame's own
// planes. One export's video thread uses it; no lock.
class ExportWatermarkCompositor {
public:
    // `displayRotation`: how far players turn the frames counter-clockwise
    // for display; the mark is placed in the frame as it is shown.
    explicit ExportWatermarkCompositor(ExportWatermark mark, int displayRotation = 0);

    // Blends the mark into `frame` in place; a frame of another size first
    // rebuilds the overlay. Frames in other pixel formats pass unmarked.
    void composite(VideoFrame& frame);

    int cachedWidth() const { return m_width; }
    int cachedHeight() const { return m_height; }
    bool hasOverlay() const { return !m_overlay.isEmpty(); }
    // How many overlays were built so far.
    int overlayBuilds() const { return m_builds; }

private:
    void rebuild(int width, int height);

    ExportWatermark m_mark;
    int m_width = 0;
    int m_height = 0;
    int m_builds = 0;
    int m_displayRotation = 0;
    ExportFrameOverlay m_overlay;
};

}  // namespace corvallet
