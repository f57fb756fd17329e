/*
 * Applies brightness, contrast and saturation to 32-bit pictures on the CPU. Both render()
 * overloads first turn down neutral or unsuitable input, then limit the adjustment once and pass
 * it to adjustRow() for each row. adjustRow() does no limiting of its own, so a direct caller has
 * to pass values that are already clamped.
 */
#include "video/ImageAdjustmentRenderer.h"

#include "platform/media/VideoFrame.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

std::uint8_t toAdjustedByte(float value)
{
    // Clamping comes before the conversion, as an out-of-range value would wrap in a byte. 0.5
    // becomes 127.5 and rounds to 128.
    return std::uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

void ImageAdjustmentRenderer::adjustRow(const std::uint8_t* source, std::uint8_t* destination, int width,
                                        const ImageAdjustment& limited)
{
    const float saturation = float(limited.saturation);
    const float brightness = float(limited.brightness);
    const float contrast = float(limited.contrast);
    constexpr float kScale = 1.0f / 255.0f;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* in = source + x * 4;
        std::uint8_t* out = destination + x * 4;
        const float b = in[0] * kScale;
        const float g = in[1] * kScale;
        const float r = in[2] * kScale;
        // The weights add up to 1, so a grey pixel's luma equals its channels and saturation
        // leaves it alone.
        const float luma = 0.2125f * r + 0.7154f * g + 0.0721f * b;
        const auto adjust = [&](float channel) {
            const float saturated = luma + (channel - luma) * saturation;
            // With saturation 1, brightness 0.1 and contrast 1.5, a channel of 0.8 gives (0.8 +
            // 0.1 - 0.5) * 1.5 + 0.5 = 1.1, which is later cut to 1.
            return (saturated + brightness - 0.5f) * contrast + 0.5f;
        };
        // b, g and r were read before this first write, which lets source and destination be the
        // same row.
        out[0] = toAdjustedByte(adjust(b));
        out[1] = toAdjustedByte(adjust(g));
        out[2] = toAdjustedByte(adjust(r));
        out[3] = in[3];
    }
}

bool ImageAdjustmentRenderer::render(const VideoFrame& source, VideoFrame& destination, QRect crop,
                                     const ImageAdjustment& adjustment)
{
    if (adjustment.isNeutral())
        return false;
    if (source.isNull() || destination.isNull() || source.pixelFormat() != VideoFrame::PixelFormat::bgra
        || destination.pixelFormat() != VideoFrame::PixelFormat::bgra)
        return false;
    if (crop.isEmpty() || !QRect(0, 0, source.width(), source.height()).contains(crop))
        return false;
    const ImageAdjustment limited = adjustment.clamped();
    // The smaller size wins; destination pixels beyond the crop's width or height keep their old
    // content.
    const int width = std::min(crop.width(), destination.width());
    const int height = std::min(crop.height(), destination.height());
    std::uint8_t* target = destination.mutableData(0);
    const int targetStride = destination.bytesPerLine(0);
    const std::uint8_t* pixels = source.constData(0);
    const int sourceStride = source.bytesPerLine(0);
    // For a crop at (10, 20) the first row starts 20 source strides plus 40 bytes into the
    // picture.
    for (int y = 0; y < height; ++y)
        adjustRow(pixels + std::size_t(crop.y() + y) * sourceStride + std::size_t(crop.x()) * 4,
                  target + std::size_t(y) * targetStride, width, limited);
    return true;
}

bool ImageAdjustmentRenderer::render(QImage& image, const ImageAdjustment& adjustment)
{
    // Depth 32 also admits formats with another byte order or premultiplied alpha; those are
    // converted below, and the caller's image stays ARGB32 afterwards.
    if (adjustment.isNeutral() || image.isNull() || image.depth() != 32)
        return false;
    // ARGB32 and RGB32 lie in memory as B, G, R, A on this little-endian platform.
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_ARGB32);
    const ImageAdjustment limited = adjustment.clamped();
    for (int y = 0; y < image.height(); ++y) {
        // scanLine() detaches shared pixel data, so other copies of this QImage keep their
        // picture.
        std::uint8_t* row = image.scanLine(y);
        adjustRow(row, row, image.width(), limited);
    }
    return true;
}

}  // namespace corvallet
