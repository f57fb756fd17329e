#pragma once

#include "export/ExportWatermark.h"

#include <cstdint>
#include <vector>

namespace corvallet {

class VideoFrame;

// Lays one export's watermark over its decoded frames. The overlay is made
// once per frame size and kept as BT.709 limited-range luma and chroma with
// their weights, so each frame costs one blend inside the mark's rectangle,
// written into the frame's own planes (planar or bi-planar 4:2:0). One
// export's video thread uses it; no lock.
class ExportWatermarkCompositor {
public:
    explicit ExportWatermarkCompositor(ExportWatermark mark);

    // Blends the mark into `frame` in place; a frame of another size first
    // rebuilds the overlay. Frames in other pixel formats pass unmarked.
    void composite(VideoFrame& frame);

    int cachedWidth() const { return m_width; }
    int cachedHeight() const { return m_height; }
    bool hasOverlay() const { return m_hasOverlay; }
    // How many overlays were built so far.
    int overlayBuilds() const { return m_builds; }

private:
    void rebuild(int width, int height);

    ExportWatermark m_mark;
    int m_width = 0;
    int m_height = 0;
    int m_builds = 0;
    bool m_hasOverlay = false;
    // The overlay's rectangle clipped to the frame, in luma pixels (even left and top).
    int m_left = 0;
    int m_top = 0;
    int m_rectWidth = 0;
    int m_rectHeight = 0;
    // Per luma pixel: weight 0..256 and the mark's luma; per chroma pixel:
    // weight and Cb, Cr.
    std::vector<std::uint16_t> m_lumaWeight;
    std::vector<std::uint8_t> m_luma;
    std::vector<std::uint16_t> m_chromaWeight;
    std::vector<std::uint8_t> m_cb;
    std::vector<std::uint8_t> m_cr;
};

}  // namespace corvallet
