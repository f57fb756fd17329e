#include "platform/media/VideoFramePool.h"
#include "platform/media/VideoFramePixelFormat.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace corvallet {

namespace {

constexpr int kPoolAlignment = 64;

}  // namespace

struct VideoFramePool::Impl {
    AVBufferPool* pool = nullptr;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;

    // Buffers still out keep the pool's memory until they come back.
    ~Impl() { av_buffer_pool_uninit(&pool); }
};

VideoFramePool::VideoFramePool() = default;
VideoFramePool::~VideoFramePool() = default;

VideoFrame VideoFramePool::take(VideoFrame::PixelFormat format, int width, int height)
{
    const AVPixelFormat avFormat = avPixelFormat(format);
    if (avFormat == AV_PIX_FMT_NONE || width <= 0 || height <= 0)
        return {};
    const int size = av_image_get_buffer_size(avFormat, width, height, kPoolAlignment);
    if (size <= 0)
        return {};

    AVBufferRef* buffer = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (!m_impl || m_impl->format != avFormat || m_impl->width != width || m_impl->height != height) {
            m_impl.reset();
            auto impl = std::make_unique<Impl>();
            impl->pool = av_buffer_pool_init(size_t(size), nullptr);
            if (!impl->pool)
                return {};
            impl->format = avFormat;
            impl->width = width;
            impl->height = height;
            m_impl = std::move(impl);
        }
        buffer = av_buffer_pool_get(m_impl->pool);
    }
    if (!buffer)
        return {};

    AVFrame* frame = av_frame_alloc();
    if (!frame) {
        av_buffer_unref(&buffer);
        return {};
    }
    frame->format = avFormat;
    frame->width = width;
    frame->height = height;
    frame->buf[0] = buffer;
    VideoFrame out;
    if (av_image_fill_arrays(frame->data, frame->linesize, buffer->data, avFormat, width, height, kPoolAlignment) >= 0)
        out = VideoFrame::fromAVFrame(frame);
    av_frame_free(&frame);
    return out;
}

}  // namespace corvallet
