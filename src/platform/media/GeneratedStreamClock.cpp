#include "platform/media/GeneratedStreamClock.h"

#include <cmath>

namespace corvallet {

GeneratedStreamClock::GeneratedStreamClock(std::chrono::nanoseconds frameDuration, std::chrono::nanoseconds tolerance)
    : m_frameDuration(frameDuration), m_tolerance(tolerance)
{
}

std::optional<std::chrono::nanoseconds> GeneratedStreamClock::stamp(double streamSeconds,
                                                                    std::chrono::nanoseconds readAt)
{
    if (!std::isfinite(streamSeconds))
        return std::nullopt;
    const std::chrono::nanoseconds offset(std::llround(streamSeconds * 1e9));
    if (!m_anchor)
        m_anchor = readAt - offset;
    std::chrono::nanoseconds at = *m_anchor + offset;
    const std::chrono::nanoseconds apart = at > readAt ? at - readAt : readAt - at;
    if (apart > m_tolerance && m_frameDuration.count() > 0) {
        // Moved by whole frames: every picture stays on the take's frame
        // grid, so no two land in one frame of a reader's frame rate.
        const double frames = double((readAt - at).count()) / double(m_frameDuration.count());
        const std::chrono::nanoseconds shift = std::llround(frames) * m_frameDuration;
        *m_anchor += shift;
        at += shift;
    }
    if (m_last && at < *m_last + m_frameDuration / 2)
        return std::nullopt;
    m_last = at;
    return at;
}

}  // namespace corvallet
