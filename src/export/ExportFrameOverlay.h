#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace corvallet {

class VideoFrame;

// A premultiplied picture laid over decoded 4:2:0 frames (planar or
// bi-planar) of one size: converted once into BT.709 limited-range luma and
// chroma with their weights, so each frame costs one blend inside the
// picture's rectangle, written into the frame's own planes. Frames of other
// sizes or pixel formats pass unchanged.
class ExportFrameOverlay {
public:
    ExportFrameOverlay() = default;
    // `image` (premultiplied ARGB) with its top-left corner at (left, top) of
    // a frame of frameWidth × frameHeight; what lies outside is cut off.
    ExportFrameOverlay(const QImage& image, int left, int top, int frameWidth, int frameHeight);

    // A picture placed at (left, top) of the frame as it is shown, over the
    // frames of a track that players turn `displayRotation` degrees
    // counter-clockwise for display (the reader hands frames as stored):
    // the picture and its place are turned back onto the stored frames.
    static ExportFrameOverlay turned(const QImage& image, int left, int top, int displayWidth, int displayHeight,
                                     int displayRotation);
    // Quarter turns (0 … 3) counter-clockwise of a rotation in degrees.
    static int quarterTurns(int displayRotation);

    bool isEmpty() const { return m_rectWidth <= 0 || m_rectHeight <= 0; }
    void blend(VideoFrame& frame) const;

private:
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_left = 0;
    int m_top = 0;
    int m_rectWidth = 0;
    int m_rectHeight = 0;
    std::vector<std::uint16_t> m_lumaWeight;
    std::vector<std::uint8_t> m_luma;
    std::vector<std::uint16_t> m_chromaWeight;
    std::vector<std::uint8_t> m_cb;
    std::vector<std::uint8_t> m_cr;
};

}  // namespace corvallet
