/*
 * Holds a picture as a shared record around one AVFrame, so copying a VideoFrame copies a pointer
 * and no pixels. Sharing has two levels: copies may share the record, and separate records may
 * reference the same pixel buffers. The setters separate only the record, while mutableData()
 * separates the pixels too, through detach() and deepCopy(). Functions that make a frame fill a
 * new record first and hand it over only once every step has worked, so a failure yields a null
 * frame.
 */
#include "platform/media/VideoFrame.h"
#include "platform/media/VideoFramePixelFormat.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <atomic>
#include <cstdlib>
#include <vector>

namespace corvallet {

AVPixelFormat avPixelFormat(VideoFrame::PixelFormat format)
{
    switch (format) {
    case VideoFrame::PixelFormat::bgra:
        return AV_PIX_FMT_BGRA;
    case VideoFrame::PixelFormat::yuv420p:
        return AV_PIX_FMT_YUV420P;
    case VideoFrame::PixelFormat::nv12:
        return AV_PIX_FMT_NV12;
    case VideoFrame::PixelFormat::uyvy422:
        return AV_PIX_FMT_UYVY422;
    case VideoFrame::PixelFormat::other:
        break;
    }
    return AV_PIX_FMT_NONE;
}

// Not a full inverse of avPixelFormat: only the four named formats survive a round trip, and
// everything else becomes `other`, which allocate() refuses.
VideoFrame::PixelFormat pixelFormatFromAV(int format)
{
    switch (format) {
    case AV_PIX_FMT_BGRA:
        return VideoFrame::PixelFormat::bgra;
    case AV_PIX_FMT_YUV420P:
        return VideoFrame::PixelFormat::yuv420p;
    case AV_PIX_FMT_NV12:
        return VideoFrame::PixelFormat::nv12;
    case AV_PIX_FMT_UYVY422:
        return VideoFrame::PixelFormat::uyvy422;
    default:
        return VideoFrame::PixelFormat::other;
    }
}


namespace {

// Relaxed order is enough for these totals because no other data is published through them. They
// change one after the other, so a reader may briefly see a picture counted without its bytes.
std::atomic<std::int64_t> g_ownPictures{0};
std::atomic<std::int64_t> g_ownPictureBytes{0};

}  // namespace

struct VideoFrame::Data {
    AVFrame* frame = nullptr;
    MediaTime time;
    std::optional<int> fieldCount;
    std::int64_t ownBytes = 0;  // counted while this record's own picture lives
    // The consumers' places this record keeps (VideoFrame::claimedBy):
    // passed on to a record made of it for the same pixels, never to a copy
    // of the pixels.
    std::vector<std::shared_ptr<const void>> claims;

    Data() : frame(av_frame_alloc()) {}
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data()
    {
        // Zero for records that only reference another's pixels, so those never lower totals they
        // did not raise.
        if (ownBytes > 0) {
            g_ownPictures.fetch_sub(1, std::memory_order_relaxed);
            g_ownPictureBytes.fetch_sub(ownBytes, std::memory_order_relaxed);
        }
        // The members go after this body, so the pixel reference is dropped before the claims give
        // their places back.
        av_frame_free(&frame);
    }

    void countOwnPicture()
    {
        // Sums the real buffer sizes, padding included, so the total can exceed byteCount().
        for (AVBufferRef* buffer : frame->buf)
            if (buffer)
                ownBytes += std::int64_t(buffer->size);
        if (ownBytes > 0) {
            g_ownPictures.fetch_add(1, std::memory_order_relaxed);
            g_ownPictureBytes.fetch_add(ownBytes, std::memory_order_relaxed);
        }
    }
};

std::int64_t VideoFrame::ownPicturesInProcess()
{
    return g_ownPictures.load(std::memory_order_relaxed);
}

std::int64_t VideoFrame::ownPictureBytesInProcess()
{
    return g_ownPictureBytes.load(std::memory_order_relaxed);
}

VideoFrame VideoFrame::allocate(PixelFormat format, int width, int height)
{
    const AVPixelFormat avFormat = avPixelFormat(format);
    if (avFormat == AV_PIX_FMT_NONE || width <= 0 || height <= 0)
        return {};
    auto data = std::make_shared<Data>();
    if (!data->frame)
        return {};
    data->frame->format = avFormat;
    data->frame->width = width;
    data->frame->height = height;
    // Format and size must be set before this call, which derives the planes from them. Alignment
    // 0 lets FFmpeg choose, so rows may be wider than the pixels need: step by bytesPerLine(), not
    // by width.
    if (av_frame_get_buffer(data->frame, 0) < 0)
        return {};
    data->countOwnPicture();
    VideoFrame out;
    out.m_d = std::move(data);
    return out;
}

VideoFrame VideoFrame::fromAVFrame(const AVFrame* frame)
{
    if (!frame)
        return {};
    auto data = std::make_shared<Data>();
    // References the source's buffers; if it has none that are counted, av_frame_ref copies the
    // pixels instead. The record's time and field count are not read from the source.
    if (!data->frame || av_frame_ref(data->frame, frame) < 0)
        return {};
    VideoFrame out;
    out.m_d = std::move(data);
    return out;
}

int VideoFrame::width() const
{
    return m_d ? m_d->frame->width : 0;
}

int VideoFrame::height() const
{
    return m_d ? m_d->frame->height : 0;
}

VideoFrame::PixelFormat VideoFrame::pixelFormat() const
{
    return m_d ? pixelFormatFromAV(m_d->frame->format) : PixelFormat::other;
}

int VideoFrame::planeCount() const
{
    if (!m_d)
        return 0;
    const int count = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(m_d->frame->format));
    // An unknown format gives a negative error code; as 0 it makes the plane accessors refuse
    // every index.
    return count > 0 ? count : 0;
}

int VideoFrame::planeHeight(int plane) const
{
    if (!m_d || plane < 0 || plane >= planeCount())
        return 0;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(m_d->frame->format));
    // Only planes 1 and 2 of a non-RGB format are subsampled; an alpha plane 3 keeps the full
    // height.
    const bool chroma = descriptor && plane > 0 && plane < 3 && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB);
    const int shift = chroma ? descriptor->log2_chroma_h : 0;
    // Negating around the shift rounds up, so an odd last row keeps its chroma: 1081 rows with
    // shift 1 give -(-1081 >> 1) = 541, not 540.
    return -((-m_d->frame->height) >> shift);
}

std::int64_t VideoFrame::byteCount() const
{
    std::int64_t bytes = 0;
    // A bottom-up picture has a negative line size, hence the absolute value. NV12 at 1920x1080
    // with 1920-byte rows gives 1920 * 1080 + 1920 * 540 = 3110400.
    for (int plane = 0; plane < planeCount(); ++plane)
        bytes += std::int64_t(std::abs(bytesPerLine(plane))) * planeHeight(plane);
    return bytes;
}

int VideoFrame::bytesPerLine(int plane) const
{
    if (!m_d || plane < 0 || plane >= planeCount())
        return 0;
    return m_d->frame->linesize[plane];
}

const std::uint8_t* VideoFrame::constData(int plane) const
{
    if (!m_d || plane < 0 || plane >= planeCount())
        return nullptr;
    return m_d->frame->data[plane];
}

// May move this frame to new pixels, so pointers taken earlier can be stale. Ask again before
// writing if the frame has been copied since. Null when the copy could not be made, and the frame
// itself is then null too.
std::uint8_t* VideoFrame::mutableData(int plane)
{
    if (!m_d || plane < 0 || plane >= planeCount())
        return nullptr;
    detach();
    return m_d ? m_d->frame->data[plane] : nullptr;
}

void VideoFrame::detach()
{
    if (!m_d)
        return;
    // Both levels must be unshared: a sole record can still reference buffers that another record,
    // such as one from claimedBy(), also holds.
    if (m_d.use_count() == 1 && av_frame_is_writable(m_d->frame))
        return;
    *this = deepCopy();
}

MediaTime VideoFrame::presentationTime() const
{
    return m_d ? m_d->time : MediaTime::invalid();
}

// Called before an attachment is changed. On failure the old record stays in place, so the setters
// leave the frame as it was.
bool VideoFrame::ownRecord()
{
    if (!m_d)
        return false;
    if (m_d.use_count() > 1) {
        // Attachments are per copy: share the pixels, not the record.
        auto data = std::make_shared<Data>();
        if (!data->frame || av_frame_ref(data->frame, m_d->frame) < 0)
            return false;
        data->time = m_d->time;
        data->fieldCount = m_d->fieldCount;
        data->claims = m_d->claims;
        m_d = std::move(data);
    }
    return true;
}

VideoFrame VideoFrame::claimedBy(std::shared_ptr<const void> claim) const
{
    if (!m_d)
        return {};
    // Makes a new record even when this frame is the only holder, so the claim never attaches to
    // the original. On failure the claim is released on return, which gives a pool share its place
    // back.
    auto data = std::make_shared<Data>();
    if (!data->frame || av_frame_ref(data->frame, m_d->frame) < 0)
        return {};
    data->time = m_d->time;
    data->fieldCount = m_d->fieldCount;
    data->claims = m_d->claims;
    if (claim)
        data->claims.push_back(std::move(claim));
    VideoFrame out;
    out.m_d = std::move(data);
    return out;
}

void VideoFrame::setPresentationTime(MediaTime time)
{
    if (ownRecord())
        m_d->time = time;
}

std::optional<int> VideoFrame::fieldCount() const
{
    return m_d ? m_d->fieldCount : std::nullopt;
}

void VideoFrame::setFieldCount(std::optional<int> count)
{
    if (ownRecord())
        m_d->fieldCount = count;
}

VideoFrame VideoFrame::deepCopy() const
{
    if (!m_d)
        return {};
    auto data = std::make_shared<Data>();
    if (!data->frame)
        return {};
    const AVFrame* source = m_d->frame;
    data->frame->format = source->format;
    data->frame->width = source->width;
    data->frame->height = source->height;
    // The destination needs its own buffers before the pixels can be copied. The properties carry
    // what the pixels alone do not, such as colour tags.
    if (av_frame_get_buffer(data->frame, 0) < 0 || av_frame_copy(data->frame, source) < 0
        || av_frame_copy_props(data->frame, source) < 0)
        return {};
    data->countOwnPicture();
    data->time = m_d->time;
    data->fieldCount = m_d->fieldCount;
    VideoFrame out;
    out.m_d = std::move(data);
    return out;
}

// Borrowed: valid only while a frame holds this record, and a setter or mutableData() may replace
// it.
const AVFrame* VideoFrame::avFrame() const
{
    return m_d ? m_d->frame : nullptr;
}

}  // namespace corvallet
