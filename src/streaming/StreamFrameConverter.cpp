/*
 * Copies each source frame into a pooled NV12 buffer, building the pool and the session on first
 * use. Both are touched by the converting thread alone; other threads leave a reset request or
 * read the atomics that mirror their state.
 */
#include "streaming/StreamFrameConverter.h"

#include "platform/media/PixelTransferSession.h"
#include "platform/media/VideoFramePool.h"

namespace corvallet {

StreamFrameConverter::StreamFrameConverter() = default;
StreamFrameConverter::~StreamFrameConverter() = default;

std::optional<VideoFrame> StreamFrameConverter::convert(const VideoFrame& source)
{
    // The exchange takes the request exactly once, so several resets before a conversion cost one
    // rebuild.
    if (m_resetPending.exchange(false)) {
        m_session.reset();
        m_pool.reset();
        m_hasSession = false;
        m_poolWidth = 0;
        m_poolHeight = 0;
    }
    if (source.isNull())
        return std::nullopt;
    const int width = source.width();
    const int height = source.height();
    if (!m_pool || width != m_poolWidth.load() || height != m_poolHeight.load()) {
        // The old pool and its size go before the new size is checked, so a refused size reads as
        // no pool. The session survives a size change.
        m_pool.reset();
        m_poolWidth = 0;
        m_poolHeight = 0;
        if (width <= 0 || height <= 0)
            return std::nullopt;
        m_pool = std::make_unique<VideoFramePool>();
        ++m_poolsCreated;
        m_poolWidth = width;
        m_poolHeight = height;
    }
    VideoFrame buffer = m_pool->take(VideoFrame::PixelFormat::nv12, width, height);
    if (buffer.isNull())
        return std::nullopt;
    if (!m_session) {
        m_session = std::make_unique<PixelTransferSession>();
        ++m_sessionsCreated;
        m_hasSession = true;
    }
    if (!m_session->transfer(source, buffer))
        return std::nullopt;
    // The buffer comes from the pool, so the time is taken over from the source explicitly.
    buffer.setPresentationTime(source.presentationTime());
    return buffer;
}

void StreamFrameConverter::reset()
{
    m_resetPending = true;
}

bool StreamFrameConverter::hasTransferSession() const
{
    return !m_resetPending.load() && m_hasSession.load();
}

QSize StreamFrameConverter::poolSize() const
{
    if (m_resetPending.load())
        return {};
    return QSize(m_poolWidth.load(), m_poolHeight.load());
}

}  // namespace corvallet
