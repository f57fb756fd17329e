/*
 * Counts waiting frames and their bytes under one lock, pairing each admit with a later left.
 */
#include "recorder/VideoBacklog.h"


namespace corvallet {

VideoBacklog::VideoBacklog(int maxFrames, std::int64_t maxBytes) : m_maxFrames(maxFrames), m_maxBytes(maxBytes) {}

bool VideoBacklog::admit(std::int64_t bytes)
{
    std::lock_guard guard(m_lock);
    // The m_frames test lets a frame bigger than m_maxBytes through when alone; otherwise it could
    // never be queued.
    if (m_frames > 0 && (m_frames >= m_maxFrames || m_bytes + bytes > m_maxBytes))
        return false;
    ++m_frames;
    m_bytes += bytes;
    return true;
}

void VideoBacklog::left(std::int64_t bytes)
{
    std::lock_guard guard(m_lock);
    if (m_frames > 0)
        --m_frames;
    m_bytes = m_bytes > bytes ? m_bytes - bytes : 0;
}

std::int64_t VideoBacklog::bytes() const
{
    std::lock_guard guard(m_lock);
    return m_bytes;
}

}  // namespace corvallet
