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
#include <cstdint>
#include <cstring>
#include <vector>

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

// What each picture of one size needs to be averaged down to another along
// one direction: for each target pixel, the source pixels it covers and how
// much of it each covers, in 256ths that add up to 256 (a flat colour stays
// exactly that colour).
struct AreaTaps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int> offset;
    std::vector<std::uint16_t> weights;
};

AreaTaps areaTaps(int from, int to)
{
    AreaTaps taps;
    taps.first.reserve(std::size_t(to));
    taps.count.reserve(std::size_t(to));
    taps.offset.reserve(std::size_t(to));
    const double step = double(from) / to;
    std::vector<double> cover;
    for (int target = 0; target < to; ++target) {
        const double begin = target * step;
        const double end = std::min(double(from), (target + 1) * step);
        int first = std::clamp(int(std::floor(begin)), 0, from - 1);
        const int last = std::clamp(int(std::ceil(end)) - 1, first, from - 1);
        cover.clear();
        for (int source = first; source <= last; ++source)
            cover.push_back(std::min(end, source + 1.0) - std::max(begin, double(source)));
        // Slivers the rounding of the bounds leaves at either end cover nothing.
        while (cover.size() > 1 && cover.back() < 1e-9)
            cover.pop_back();
        while (cover.size() > 1 && cover.front() < 1e-9) {
            cover.erase(cover.begin());
            ++first;
        }
        // Each weight is what the covered share so far rounds to, less what
        // the shares before it did: none below 0, 256 in all.
        const std::size_t start = taps.weights.size();
        double covered = 0;
        int given = 0;
        for (std::size_t k = 0; k < cover.size(); ++k) {
            covered += cover[k];
            const int upTo = k + 1 == cover.size()
                                 ? 256
                                 : std::clamp(int(std::lround(covered / (end - begin) * 256.0)), given, 256);
            taps.weights.push_back(std::uint16_t(upTo - given));
            given = upTo;
        }
        taps.first.push_back(first);
        taps.count.push_back(int(cover.size()));
        taps.offset.push_back(int(start));
    }
    return taps;
}

// Weights in 256ths hold a target pixel's mean within a level while it
// covers at most this many source pixels along each direction; a smaller
// picture (a view squeezed to a few lines) goes through libswscale.
constexpr int kMostAveraged = 4;

// A source row times its weight, into the row (the first row a target row
// covers) or added to the sum of the rows before (each row after it):
// sixteen values a step, which the compiler turns into vector code.
template <bool kAdded>
void weighRow(const std::uint8_t* __restrict from, std::uint16_t* __restrict row, int values, std::uint16_t weight)
{
    int i = 0;
    for (; i + 16 <= values; i += 16)
        for (int j = 0; j < 16; ++j)
            row[i + j] = std::uint16_t((kAdded ? row[i + j] : 0) + from[i + j] * weight);
    for (; i < values; ++i)
        row[i] = std::uint16_t((kAdded ? row[i] : 0) + from[i] * weight);
}

// A four-byte B, G, R, x picture averaged down into an opaque BGRA one: each
// target row first (the source rows it covers, weighted, summed at full
// width), then each pixel of it. A third of the time libswscale's own
// average (SWS_AREA) takes, which reads RGB through YUV and writes it back without
// vector code, with the same picture (within a level).
void averageDown(const AVFrame* source, std::uint8_t* target, int bytesPerLine, int width, int height,
                 const AreaTaps& columns, const AreaTaps& rows, std::uint16_t* row)
{
    const int values = source->width * 4;
    const std::ptrdiff_t sourceLine = source->linesize[0];
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = source->data[0] + std::ptrdiff_t(rows.first[std::size_t(y)]) * sourceLine;
        const std::uint16_t* weights = rows.weights.data() + rows.offset[std::size_t(y)];
        weighRow<false>(from, row, values, weights[0]);
        for (int k = 1; k < rows.count[std::size_t(y)]; ++k)
            weighRow<true>(from + k * sourceLine, row, values, weights[k]);
        std::uint8_t* out = target + std::ptrdiff_t(y) * bytesPerLine;
        for (int x = 0; x < width; ++x) {
            const std::uint16_t* pixel = row + std::ptrdiff_t(columns.first[std::size_t(x)]) * 4;
            const std::uint16_t* across = columns.weights.data() + columns.offset[std::size_t(x)];
            std::uint32_t blue = 0, green = 0, red = 0;
            for (int k = 0; k < columns.count[std::size_t(x)]; ++k) {
                blue += std::uint32_t(pixel[k * 4]) * across[k];
                green += std::uint32_t(pixel[k * 4 + 1]) * across[k];
                red += std::uint32_t(pixel[k * 4 + 2]) * across[k];
            }
            out[x * 4] = std::uint8_t((blue + 32768) >> 16);
            out[x * 4 + 1] = std::uint8_t((green + 32768) >> 16);
            out[x * 4 + 2] = std::uint8_t((red + 32768) >> 16);
            out[x * 4 + 3] = 255;
        }
    }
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
    // A BGRA picture averaged down goes through these instead of a context.
    bool averagesBGRA = false;
    AreaTaps columns;
    AreaTaps rows;
    std::vector<std::uint16_t> row;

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
    // Camera pictures (BGRA) scaled down for a view are averaged here.
    const bool averagesBGRA = downscale == StillImageEncoder::Downscale::averaged
                              && (source->format == AV_PIX_FMT_BGRA || source->format == AV_PIX_FMT_BGR0)
                              && height < source->height && width <= source->width
                              && source->height <= height * kMostAveraged && source->width <= width * kMostAveraged
                              && source->data[0]
                              && source->linesize[0] >= source->width * 4;
    if (averagesBGRA)
        flags = 0;
    Scaler* scaler = m_scaler.get();
    if (!scaler || scaler->averagesBGRA != averagesBGRA || scaler->sourceWidth != source->width || scaler->sourceHeight != source->height
        || scaler->sourceFormat != source->format || scaler->space != space || scaler->fullRange != fullRange
        || scaler->width != width || scaler->height != height || scaler->flags != flags) {
        m_scaler.reset();
        auto made = std::make_unique<Scaler>();
        made->averagesBGRA = averagesBGRA;
        if (averagesBGRA) {
            made->columns = areaTaps(source->width, width);
            made->rows = areaTaps(source->height, height);
            made->row.resize(std::size_t(source->width) * 4);
        } else {
            made->context = sws_getContext(source->width, source->height, static_cast<AVPixelFormat>(source->format),
                                           width, height, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
            if (!made->context)
                return {};
        }
        int* inTable = nullptr;
        int* outTable = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        // Only YUV is read through a matrix and a range: an RGB picture's
        // colours go through as they are.
        const bool rgb = described && (described->flags & AV_PIX_FMT_FLAG_RGB);
        if (!rgb && made->context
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
    if (scaler->averagesBGRA) {
        averageDown(source, buffer->data, bytesPerLine, width, height, scaler->columns, scaler->rows,
                    scaler->row.data());
    } else if (sws_scale(scaler->context, source->data, source->linesize, 0, source->height, planes, lines) <= 0) {
        return {};
    }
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
