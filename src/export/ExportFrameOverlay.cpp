/*
 * Converts a picture once into luma and chroma samples with blend weights, then mixes those into
 * one frame after another. The constructor does the colour work for a rectangle cut to the frame;
 * turned() first rotates the picture and its position onto the stored frame and then goes through
 * the same constructor. blend() only reads the prepared tables and changes nothing but the frame
 * it is given. The tables share one layout, row by row over the rectangle, with chroma at half
 * size both ways, so both sides must derive the same indices.
 */
#include "export/ExportFrameOverlay.h"

#include "platform/media/VideoFrame.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace corvallet {

int ExportFrameOverlay::quarterTurns(int displayRotation)
{
    // Rounding comes before the remainder, so 89 counts as 90. The remainder keeps its sign: -90
    // gives -1 and becomes 3, while 450 gives 5 and becomes 1.
    const int quarters = int(std::lround(displayRotation / 90.0)) % 4;
    return quarters < 0 ? quarters + 4 : quarters;
}

ExportFrameOverlay ExportFrameOverlay::turned(const QImage& image, int left, int top, int displayWidth,
                                              int displayHeight, int displayRotation)
{
    const int quarters = quarterTurns(displayRotation);
    if (quarters == 0 || image.isNull())
        return ExportFrameOverlay(image, left, top, displayWidth, displayHeight);
    // The stored frame is the shown one turned back, clockwise.
    const QImage stored = image.transformed(QTransform().rotate(90.0 * quarters));
    // Width and height are those of the picture before turning, because the positions below are
    // worked out in the shown frame.
    const int w = image.width();
    const int h = image.height();
    switch (quarters) {
    // With a shown frame of 1920 × 1080 and a 200 × 100 picture at (10, 20), the stored frame is
    // 1080 × 1920 and the picture lands at left 1080 - 20 - 100 = 960, top 10.
    case 1:
        return ExportFrameOverlay(stored, displayHeight - top - h, left, displayHeight, displayWidth);
    case 2:
        return ExportFrameOverlay(stored, displayWidth - left - w, displayHeight - top - h, displayWidth, displayHeight);
    default:
        return ExportFrameOverlay(stored, top, displayWidth - left - w, displayHeight, displayWidth);
    }
}

ExportFrameOverlay::ExportFrameOverlay(const QImage& source, int imageLeft, int imageTop, int width, int height)
    : m_frameWidth(width), m_frameHeight(height)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The rectangle on the chroma grid, so every chroma sample it touches is whole.
    const int left = std::max(0, imageLeft) & ~1;
    const int top = std::max(0, imageTop) & ~1;
    // The right and bottom edges are exclusive. Returning below before any rectangle member is set
    // leaves the overlay empty, which blend() tests first.
    const int right = std::min(width, imageLeft + image.width());
    const int bottom = std::min(height, imageTop + image.height());
    if (right <= left || bottom <= top || width <= 0 || height <= 0)
        return;
    m_left = left;
    m_top = top;
    // The size is rounded up to even: a picture 10 wide at 5 spans 4 to 15, and 11 becomes 12. The
    // added columns lie outside the picture and keep weight 0.
    m_rectWidth = ((right - left) + 1) & ~1;
    m_rectHeight = ((bottom - top) + 1) & ~1;
    // Rounding up can step one past the edge of a frame of odd size, so the rectangle is limited
    // again to keep blend() inside the planes.
    m_rectWidth = std::min(m_rectWidth, width - left);
    m_rectHeight = std::min(m_rectHeight, height - top);
    const size_t lumaCount = size_t(m_rectWidth) * size_t(m_rectHeight);
    m_lumaWeight.assign(lumaCount, 0);
    m_luma.assign(lumaCount, 16);
    std::vector<double> red(lumaCount, 0), green(lumaCount, 0), blue(lumaCount, 0), alpha(lumaCount, 0);
    for (int y = 0; y < m_rectHeight; ++y) {
        const int iy = top + y - imageTop;
        if (iy < 0 || iy >= image.height())
            continue;
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(iy));
        for (int x = 0; x < m_rectWidth; ++x) {
            // A picture starting left of the frame, at -3 say, is read from its column 3 on.
            const int ix = left + x - imageLeft;
            if (ix < 0 || ix >= image.width())
                continue;
            const QRgb c = row[ix];
            const size_t i = size_t(y) * m_rectWidth + x;
            alpha[i] = qAlpha(c) / 255.0;
            // These stay premultiplied, so the chroma step can add them up directly.
            red[i] = qRed(c) / 255.0;
            green[i] = qGreen(c) / 255.0;
            blue[i] = qBlue(c) / 255.0;
            if (alpha[i] <= 0)
                continue;
            // Unpremultiplied colour to BT.709 limited-range luma.
            const double r = red[i] / alpha[i], g = green[i] / alpha[i], b = blue[i] / alpha[i];
            const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            m_luma[i] = std::uint8_t(std::clamp(std::lround(16 + 219 * luma), 0L, 255L));
            m_lumaWeight[i] = std::uint16_t(std::lround(alpha[i] * 256));
        }
    }
    const int chromaWidth = m_rectWidth / 2;
    const int chromaHeight = m_rectHeight / 2;
    const size_t chromaCount = size_t(chromaWidth) * size_t(chromaHeight);
    m_chromaWeight.assign(chromaCount, 0);
    m_cb.assign(chromaCount, 128);
    m_cr.assign(chromaCount, 128);
    for (int cy = 0; cy < chromaHeight; ++cy) {
        for (int cx = 0; cx < chromaWidth; ++cx) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // Dividing the premultiplied sums by the summed alpha weights each pixel's
                    // colour by its opacity, so transparent neighbours do not darken the picture's
                    // edge.
                    const size_t i = size_t(2 * cy + dy) * m_rectWidth + size_t(2 * cx + dx);
                    r += red[i];
                    g += green[i];
                    b += blue[i];
                    a += alpha[i];
                }
            const size_t o = size_t(cy) * chromaWidth + cx;
            if (a <= 0)
                continue;
            r /= a;
            g /= a;
            b /= a;
            const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            // The divisors are 2 × (1 - 0.0722) and 2 × (1 - 0.2126), which bring both differences
            // into ±0.5. Pure red gives a cr of 0.5, stored as 128 + 112 = 240.
            const double cb = (b - luma) / 1.8556;
            const double cr = (r - luma) / 1.5748;
            m_cb[o] = std::uint8_t(std::clamp(std::lround(128 + 224 * cb), 0L, 255L));
            m_cr[o] = std::uint8_t(std::clamp(std::lround(128 + 224 * cr), 0L, 255L));
            // The weight is the mean alpha of the four pixels: one opaque pixel among three clear
            // ones gives 64.
            m_chromaWeight[o] = std::uint16_t(std::lround(a / 4.0 * 256));
        }
    }
}

namespace {

// Weights run from 0 to 256, not 255, so 256 yields exactly the picture's value and 0 the frame's.
// The 128 rounds to nearest: 16 under 235 at weight 128 gives 126.
inline std::uint8_t frameOverlayBlend(std::uint8_t under, std::uint8_t over, std::uint16_t weight)
{
    return std::uint8_t((int(under) * (256 - weight) + int(over) * weight + 128) >> 8);
}

}  // namespace

void ExportFrameOverlay::blend(VideoFrame& frame) const
{
    if (isEmpty() || frame.isNull() || frame.width() != m_frameWidth || frame.height() != m_frameHeight)
        return;
    const VideoFrame::PixelFormat format = frame.pixelFormat();
    if (format != VideoFrame::PixelFormat::yuv420p && format != VideoFrame::PixelFormat::nv12)
        return;
    std::uint8_t* lumaPlane = frame.mutableData(0);
    const int lumaStride = frame.bytesPerLine(0);
    if (!lumaPlane)
        return;
    for (int y = 0; y < m_rectHeight; ++y) {
        std::uint8_t* row = lumaPlane + size_t(m_top + y) * lumaStride + m_left;
        const size_t base = size_t(y) * m_rectWidth;
        for (int x = 0; x < m_rectWidth; ++x) {
            const std::uint16_t w = m_lumaWeight[base + x];
            if (w)
                row[x] = frameOverlayBlend(row[x], m_luma[base + x], w);
        }
    }
    const int chromaWidth = m_rectWidth / 2;
    const int chromaHeight = m_rectHeight / 2;
    // The rectangle starts on even coordinates, so halving them is exact.
    const int chromaLeft = m_left / 2;
    const int chromaTop = m_top / 2;
    if (format == VideoFrame::PixelFormat::nv12) {
        std::uint8_t* plane = frame.mutableData(1);
        const int stride = frame.bytesPerLine(1);
        for (int y = 0; y < chromaHeight; ++y) {
            // Cb and Cr alternate in one plane, so a chroma column takes two bytes.
            std::uint8_t* row = plane + size_t(chromaTop + y) * stride + 2 * chromaLeft;
            const size_t base = size_t(y) * chromaWidth;
            for (int x = 0; x < chromaWidth; ++x) {
                const std::uint16_t w = m_chromaWeight[base + x];
                if (!w)
                    continue;
                row[2 * x] = frameOverlayBlend(row[2 * x], m_cb[base + x], w);
                row[2 * x + 1] = frameOverlayBlend(row[2 * x + 1], m_cr[base + x], w);
            }
        }
        return;
    }
    std::uint8_t* cbPlane = frame.mutableData(1);
    std::uint8_t* crPlane = frame.mutableData(2);
    // Each plane is stepped by its own stride, as the two need not match.
    const int cbStride = frame.bytesPerLine(1);
    const int crStride = frame.bytesPerLine(2);
    for (int y = 0; y < chromaHeight; ++y) {
        std::uint8_t* cbRow = cbPlane + size_t(chromaTop + y) * cbStride + chromaLeft;
        std::uint8_t* crRow = crPlane + size_t(chromaTop + y) * crStride + chromaLeft;
        const size_t base = size_t(y) * chromaWidth;
        for (int x = 0; x < chromaWidth; ++x) {
            const std::uint16_t w = m_chromaWeight[base + x];
            if (!w)
                continue;
            cbRow[x] = frameOverlayBlend(cbRow[x], m_cb[base + x], w);
            crRow[x] = frameOverlayBlend(crRow[x], m_cr[base + x], w);
        }
    }
}

}  // namespace corvallet
