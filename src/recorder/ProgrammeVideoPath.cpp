/*
 * Turns a source picture into the one that is recorded. cropRect() picks the part; compose() gets
 * a buffer of that size, has it counted against the bound, then fills it through the renderer or,
 * failing that, through copyPixels(). The copy does not check the crop's origin, so callers must
 * pass a rectangle that lies inside the source.
 */
#include "recorder/ProgrammeVideoPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvallet {

namespace {

// Rounds to the nearest integer, then steps an odd result down by one: 1476.9 becomes 1477, then
// 1476.
int evenRounded(double value)
{
    const int rounded = static_cast<int>(std::lround(value));
    return rounded % 2 ? rounded - 1 : rounded;
}

}  // namespace

QRect ProgrammeVideoPath::cropRect(int width, int height, double zoomFactor, QPointF center)
{
    // Written as a negation so that a NaN zoom also records the whole picture.
    if (!(zoomFactor > 1.0001))
        return QRect(0, 0, width, height);
    int cw = std::min(evenRounded(width / zoomFactor), width);
    int ch = std::min(evenRounded(height / zoomFactor), height);
    if (cw < 3)
        cw = 2;
    if (ch < 3)
        ch = 2;
    // At zoom 1.3 a 1920 x 1080 source gives a 1476 x 830 crop with 444 and 250 pixels of free
    // travel; a centre of 0.5, 0.5 places it at x 222 and y 124 (125 stepped down).
    const int x = std::max(0, std::min(evenRounded(center.x() * (width - cw)), width - cw));
    const int y = std::max(0, std::min(evenRounded(center.y() * (height - ch)), height - ch));
    return QRect(x, y, cw, ch);
}

void ProgrammeVideoPath::copyPixels(const VideoFrame& source, VideoFrame& destination, QRect crop)
{
    if (source.isNull() || destination.isNull())
        return;
    const std::uint8_t* from = source.constData(0);
    std::uint8_t* to = destination.mutableData(0);
    if (!from || !to)
        return;
    const int fromStride = source.bytesPerLine(0);
    const int toStride = destination.bytesPerLine(0);
    const bool whole = crop.isEmpty() || (crop.width() >= source.width() && crop.height() >= source.height());
    if (whole) {
        const int rows = std::min(source.height(), destination.height());
        if (fromStride == toStride) {
            std::memcpy(to, from, std::size_t(rows) * std::size_t(fromStride));
        } else {
            // With different strides, the shorter one keeps each row's copy within both buffers.
            const int length = std::min(fromStride, toStride);
            for (int row = 0; row < rows; ++row)
                std::memcpy(to + std::size_t(row) * toStride, from + std::size_t(row) * fromStride, length);
        }
        return;
    }
    const int rows = std::min(destination.height(), crop.height());
    const int length = std::min(toStride, 4 * crop.width());
    for (int row = 0; row < rows; ++row)
        std::memcpy(to + std::size_t(row) * toStride,
                    from + std::size_t(crop.y() + row) * fromStride + std::size_t(4) * crop.x(), length);
}

VideoFrame ProgrammeVideoPath::compose(const VideoFrame& source, QRect crop, const ImageAdjustment& adjustment)
{
    VideoFrame destination = m_pool.take(VideoFrame::PixelFormat::bgra, crop.width(), crop.height());
    if (destination.isNull())
        destination = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, crop.width(), crop.height());
    if (destination.isNull())
        return {};
    // Its place is taken before the work: one past the bound is never drawn.
    destination = m_out.take(destination);
    // The caller tells this null from a failed allocation by whether refused() has grown.
    if (destination.isNull())
        return {};
    // When the renderer returns false, the picture is kept without its adjustment rather than
    // lost.
    if (!m_renderer.render(source, destination, crop, adjustment))
        copyPixels(source, destination, crop);
    // copyPixels() moves only pixel bytes, so time and field count are carried over here for both
    // ways of filling.
    destination.setPresentationTime(source.presentationTime());
    destination.setFieldCount(source.fieldCount());
    return destination;
}

}  // namespace corvallet
