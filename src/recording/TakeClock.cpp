#include "recording/TakeClock.h"

#include "foundation/Clock.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

TakeClock::TakeClock(const Clock& host) : m_host(host) {}

std::uint64_t TakeClock::arm()
{
    std::lock_guard guard(m_lock);
    m_state = State::armed;
    ++m_take;
    ++m_changes;
    m_capture = std::chrono::nanoseconds(0);
    m_movieSeconds = 0;
    m_rate = 1.0;
    m_endSeconds = 0;
    return m_take;
}

void TakeClock::begin(std::uint64_t take, std::chrono::nanoseconds capture)
{
    std::lock_guard guard(m_lock);
    if (take != m_take || m_state != State::armed)
        return;
    m_state = State::running;
    ++m_changes;
    m_capture = capture;
    m_movieSeconds = 0;
    m_rate = 1.0;
}

void TakeClock::frameWritten(std::uint64_t take, std::chrono::nanoseconds capture, double movieSeconds, double rate)
{
    if (!std::isfinite(movieSeconds) || !(rate > 0) || !std::isfinite(rate))
        return;
    std::lock_guard guard(m_lock);
    if (take != m_take || (m_state != State::armed && m_state != State::running))
        return;
    if (m_state == State::armed) {
        m_state = State::running;
        ++m_changes;
    }
    m_capture = capture;
    m_movieSeconds = movieSeconds;
    m_rate = rate;
}

void TakeClock::end(std::chrono::nanoseconds at)
{
    std::lock_guard guard(m_lock);
    if (m_state != State::armed && m_state != State::running)
        return;
    m_endSeconds = secondsAtLocked(at).value_or(0);
    m_state = State::ended;
    ++m_changes;
}

std::optional<double> TakeClock::secondsAtLocked(std::chrono::nanoseconds hostTime) const
{
    switch (m_state) {
    case State::idle:
        return std::nullopt;
    case State::armed:
        return 0.0;
    case State::ended:
        return m_endSeconds;
    case State::running:
        break;
    }
    const double since = Clock::toSeconds(hostTime - m_capture);
    return std::max(0.0, m_movieSeconds + m_rate * since);
}

std::optional<double> TakeClock::secondsAt(std::chrono::nanoseconds hostTime) const
{
    std::lock_guard guard(m_lock);
    return secondsAtLocked(hostTime);
}

std::optional<std::chrono::nanoseconds> TakeClock::hostTimeAt(double movieSeconds) const
{
    if (!std::isfinite(movieSeconds))
        return std::nullopt;
    std::lock_guard guard(m_lock);
    if (m_state != State::running)
        return std::nullopt;
    const double since = (movieSeconds - m_movieSeconds) / m_rate;
    return m_capture + std::chrono::nanoseconds(std::llround(since * 1e9));
}

std::optional<double> TakeClock::now() const
{
    return secondsAt(m_host.now());
}

bool TakeClock::isRunning() const
{
    std::lock_guard guard(m_lock);
    return m_state == State::running;
}

std::uint64_t TakeClock::stateChanges() const
{
    std::lock_guard guard(m_lock);
    return m_changes;
}

}  // namespace corvallet
