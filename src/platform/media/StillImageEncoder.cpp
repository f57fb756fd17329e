#include "platform/media/StillImageEncoder.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <atomic>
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
    // One picture: its memory goes with the image.
    return StillImageConverter(0).convert(frame, maxHeight, downscale);
}

// A picture's memory, held by the converter that made it and by every image
// made in it.
struct StillImageConverter::Buffer {
    std::uint8_t* data = nullptr;
    std::size_t bytes = 0;

    explicit Buffer(std::size_t size) : data(static_cast<std::uint8_t*>(av_malloc(size))), bytes(data ? size : 0) {}
    ~Buffer() { av_free(data); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
};

struct StillImageConverter::Scaler {
    SwsContext* context = nullptr;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int sourceFormat = AV_PIX_FMT_NONE;
    int space = 0;
    int fullRange = 0;
    int width = 0;
    int height = 0;
    int flags = 0;

    ~Scaler() { sws_freeContext(context); }
};

StillImageConverter::StillImageConverter(int keepBuffers) : m_keepBuffers(std::max(0, keepBuffers)) {}

StillImageConverter::~StillImageConverter() = default;

std::shared_ptr<StillImageConverter::Buffer> StillImageConverter::freeBuffer(std::size_t bytes)
{
    // A buffer no image holds any more (only this list does) is used again;
    // one of another size (the target changed) makes way for a new one.
    for (std::shared_ptr<Buffer>& held : m_buffers) {
        if (held.use_count() != 1)
            continue;
        // The last image let go on another thread (a paint): what it did
        // with the pixels comes before they are written again.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (held->bytes != bytes) {
            held = std::make_shared<Buffer>(bytes);
            ++m_buffersMade;
        }
        return held->data ? held : nullptr;
    }
    auto made = std::make_shared<Buffer>(bytes);
    if (!made->data)
        return nullptr;
    ++m_buffersMade;
    if (int(m_buffers.size()) < m_keepBuffers)
        m_buffers.push_back(made);
    return made;
}

void StillImageConverter::releaseIdle()
{
    // The images still out hold their memory themselves.
    m_buffers.clear();
}

QImage StillImageConverter::convert(const VideoFrame& frame, int maxHeight, StillImageEncoder::Downscale downscale)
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
    // Untagged YUV from cameras and encoders is HD material here: read it as
    // BT.709, limited range unless the frame says full.
    const int space = source->colorspace == AVCOL_SPC_BT470BG || source->colorspace == AVCOL_SPC_SMPTE170M
                          ? SWS_CS_ITU601
                          : SWS_CS_ITU709;
    const int fullRange = source->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    int flags = downscale == StillImageEncoder::Downscale::averaged ? SWS_AREA : SWS_BICUBIC;
    // An RGB picture averaged with its colour read and written at full width
    // is the same picture (within a step of one level) and, at an exact
    // ratio (1080 lines to 540), takes three quarters of the time; at other
    // ratios the scaler works that way already.
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source->format));
    if (downscale == StillImageEncoder::Downscale::averaged && described && (described->flags & AV_PIX_FMT_FLAG_RGB))
        flags |= SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT;
    Scaler* scaler = m_scaler.get();
    if (!scaler || scaler->sourceWidth != source->width || scaler->sourceHeight != source->height
        || scaler->sourceFormat != source->format || scaler->space != space || scaler->fullRange != fullRange
        || scaler->width != width || scaler->height != height || scaler->flags != flags) {
        m_scaler.reset();
        auto made = std::make_unique<Scaler>();
        made->context = sws_getContext(source->width, source->height, static_cast<AVPixelFormat>(source->format), width,
                                       height, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
        if (!made->context)
            return {};
        int* inTable = nullptr;
        int* outTable = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        // Only YUV is read through a matrix and a range: an RGB picture's
        // colours go through as they are.
        const bool rgb = described && (described->flags & AV_PIX_FMT_FLAG_RGB);
        if (!rgb
            && sws_getColorspaceDetails(made->context, &inTable, &srcRange, &outTable, &dstRange, &brightness,
                                        &contrast, &saturation)
                   >= 0) {
            sws_setColorspaceDetails(made->context, sws_getCoefficients(space), fullRange, outTable, 1, brightness,
                                     contrast, saturation);
        }
        made->sourceWidth = source->width;
        made->sourceHeight = source->height;
        made->sourceFormat = source->format;
        made->space = space;
        made->fullRange = fullRange;
        made->width = width;
        made->height = height;
        made->flags = flags;
        m_scaler = std::move(made);
        scaler = m_scaler.get();
        ++m_scalersMade;
    }
    // The scaler's vector code may write past the end of a row whose width is
    // no multiple of 16 pixels (a 360-wide portrait picture): it writes into
    // spare rows below the picture, never past the buffer. The image is
    // made over the picture's rows alone.
    const int bytesPerLine = width * 4;
    const int spareRows = 2 + 256 / std::max(1, bytesPerLine);
    std::shared_ptr<Buffer> buffer = freeBuffer(std::size_t(bytesPerLine) * std::size_t(height + spareRows));
    if (!buffer)
        return {};
    uint8_t* planes[4] = {buffer->data, nullptr, nullptr, nullptr};
    int lines[4] = {bytesPerLine, 0, 0, 0};
    const int rows = sws_scale(scaler->context, source->data, source->linesize, 0, source->height, planes, lines);
    if (rows <= 0)
        return {};
    // Format_RGB32 is 0xffRRGGBB: on little-endian machines BGRA bytes with
    // the alpha byte ignored, which is what the scaler wrote.
    auto* holder = new std::shared_ptr<Buffer>(std::move(buffer));
    QImage image((*holder)->data, width, height, bytesPerLine, QImage::Format_RGB32,
                 [](void* held) { delete static_cast<std::shared_ptr<Buffer>*>(held); }, holder);
    if (image.isNull())
        delete holder;
    return image;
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
