#include "platform/media/StillImageEncoder.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

QByteArray encode(const QImage& image, const char* format, int quality)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

}  // namespace

QImage StillImageEncoder::toImage(const VideoFrame& frame, int maxHeight, Downscale downscale)
{
    const AVFrame* source = frame.avFrame();
    if (!source || source->width <= 0 || source->height <= 0)
        return {};
    int width = source->width;
    int height = source->height;
    if (maxHeight > 0 && height > maxHeight) {
        width = std::max(1, static_cast<int>(std::lround(double(width) * maxHeight / height)));
        height = maxHeight;
    }
    SwsContext* scaler = sws_getContext(source->width, source->height, static_cast<AVPixelFormat>(source->format),
                                        width, height, AV_PIX_FMT_BGRA,
                                        downscale == Downscale::averaged ? SWS_AREA : SWS_BICUBIC, nullptr, nullptr,
                                        nullptr);
    if (!scaler)
        return {};
    // Untagged YUV from cameras and encoders is HD material here: read it as
    // BT.709, limited range unless the frame says full.
    const int space = source->colorspace == AVCOL_SPC_BT470BG || source->colorspace == AVCOL_SPC_SMPTE170M
                          ? SWS_CS_ITU601
                          : SWS_CS_ITU709;
    const int fullRange = source->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    int* inTable = nullptr;
    int* outTable = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(scaler, &inTable, &srcRange, &outTable, &dstRange, &brightness, &contrast,
                                 &saturation)
        >= 0) {
        sws_setColorspaceDetails(scaler, sws_getCoefficients(space), fullRange, outTable, 1, brightness, contrast,
                                 saturation);
    }
    // The scaler's vector code may write past the end of a row whose width is
    // no multiple of 16 pixels (a 360-wide portrait picture): it writes into
    // spare rows below the picture, never past the buffer.
    const int spareRows = 2 + 256 / std::max(1, width * 4);
    QImage padded(width, height + spareRows, QImage::Format_RGB32);
    if (padded.isNull()) {
        sws_freeContext(scaler);
        return {};
    }
    uint8_t* planes[4] = {padded.bits(), nullptr, nullptr, nullptr};
    int lines[4] = {static_cast<int>(padded.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(scaler, source->data, source->linesize, 0, source->height, planes, lines);
    sws_freeContext(scaler);
    if (rows <= 0)
        return {};
    // Format_RGB32 is 0xffRRGGBB: on little-endian machines BGRA bytes with
    // the alpha byte ignored, which is what the scaler wrote.
    return padded.copy(0, 0, width, height);
}

QByteArray StillImageEncoder::jpegData(const VideoFrame& frame, int maxHeight, double quality)
{
    const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));
    return encode(toImage(frame, maxHeight), "jpeg", q);
}

QByteArray StillImageEncoder::jpegData(const QImage& image, double quality)
{
    const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));
    return encode(image, "jpeg", q);
}

QByteArray StillImageEncoder::pngData(const VideoFrame& frame, int maxHeight)
{
    return encode(toImage(frame, maxHeight), "png", -1);
}

}  // namespace corvallet
