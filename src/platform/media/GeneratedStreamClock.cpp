#include "platform/media/GeneratedStreamClock.h"

#include <cmath>
#include <cstdint>

namespace corvallet {

namespace {

// The first point of the host clock's frame grid at or after `t`: a picture
// is never placed before it was read.
std::chrono::nanoseconds generatedGridPoint(std::chrono::nanoseconds t, std::chrono::nanoseconds frame)
{
    const std::int64_t length = frame.count();
    if (length <= 0)
        return t;
    std::int64_t frames = t.count() / length;
    const std::int64_t rest = t.count() % length;
    if (rest > 0)
        ++frames;
    return std::chrono::nanoseconds(frames * length);
}

}  // namespace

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
        m_anchor = generatedGridPoint(readAt - offset, m_frameDuration);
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

GeneratedSoundClock::GeneratedSoundClock(std::chrono::nanoseconds tolerance) : m_tolerance(tolerance) {}

std::chrono::nanoseconds GeneratedSoundClock::stamp(double streamSeconds, std::chrono::nanoseconds readAt)
{
    if (!std::isfinite(streamSeconds))
        return readAt;
    const std::chrono::nanoseconds offset(std::llround(streamSeconds * 1e9));
    if (!m_anchor)
        m_anchor = readAt - offset;
    const std::chrono::nanoseconds at = *m_anchor + offset;
    const std::chrono::nanoseconds apart = at > readAt ? at - readAt : readAt - at;
    if (apart > m_tolerance)
        m_anchor = readAt - offset;
    return *m_anchor + offset;
}

}  // namespace corvallet
