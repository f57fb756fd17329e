#include "playback/PlaybackLoop.h"

#include <algorithm>

namespace corvallet {

namespace {

double playbackLoopClamp(double time, double duration)
{
    return std::clamp(time, 0.0, std::max(duration, 0.0));
}

}  // namespace

bool PlaybackLoop::setLoopIn(double time, double duration)
{
    const double at = playbackLoopClamp(time, duration);
    m_in = at;
    if (m_out && at > *m_out)
        m_out = at;
    return armIfValid();
}

bool PlaybackLoop::setLoopOut(double time, double duration)
{
    const double at = playbackLoopClamp(time, duration);
    m_out = at;
    if (m_in && at < *m_in)
        m_in = at;
    return armIfValid();
}

bool PlaybackLoop::armIfValid()
{
    // Points that no longer form a pair end the loop: left active, it would
    // keep jumping back at an out point that is gone.
    if (!hasValidLoop()) {
        m_looping = false;
        return false;
    }
    m_looping = true;
    return true;
}

bool PlaybackLoop::hasValidLoop() const
{
    return m_in && m_out && *m_in < *m_out;
}

bool PlaybackLoop::toggleLoop()
{
    if (!hasValidLoop())
        return false;
    m_looping = !m_looping;
    return true;
}

void PlaybackLoop::setLooping(bool on)
{
    m_looping = on && hasValidLoop();
}

void PlaybackLoop::clearLoop()
{
    m_looping = false;
    m_in.reset();
    m_out.reset();
}

bool PlaybackLoop::isOutside(double time) const
{
    return m_looping && hasValidLoop() && (time < *m_in || time >= *m_out);
}

}  // namespace corvallet
