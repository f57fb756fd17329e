/*
 * Thins a stream of playhead times into single scheduled publishes. A value returned by report()
 * is a ticket: beginPublish() trades it for the newest queued time, and finishPublish() then tells
 * whether a different time needs another run. One mutex guards the times, the flag and the
 * generation they share.
 */
#include "playback/PlayheadPublisher.h"

#include <cmath>

namespace corvallet {

std::optional<std::uint64_t> PlayheadPublisher::report(double time)
{
    if (!std::isfinite(time))
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    // A jump back is due at once: after 10.0 was published, 9.9 passes without waiting for the
    // interval.
    const bool due = m_lastPublished == kNothingPublished || time < m_lastPublished
                     || time - m_lastPublished >= kUpdateInterval;
    if (!due)
        return std::nullopt;
    m_queued = time;
    // The run already scheduled will pick up the time just stored.
    if (m_scheduled)
        return std::nullopt;
    m_scheduled = true;
    return m_generation;
}

std::optional<double> PlayheadPublisher::beginPublish(std::uint64_t generation)
{
    std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return std::nullopt;
    m_scheduled = false;
    if (m_queued == kNothingPublished || !std::isfinite(m_queued))
        return std::nullopt;
    return m_queued;
}

bool PlayheadPublisher::finishPublish(std::uint64_t generation, double time)
{
    std::lock_guard lock(m_mutex);
    if (generation != m_generation || m_queued == time || m_scheduled)
        return false;
    m_scheduled = true;
    return true;
}

void PlayheadPublisher::setLastPublished(double time)
{
    std::lock_guard lock(m_mutex);
    m_lastPublished = time;
}

void PlayheadPublisher::setPublishedAndQueued(double time)
{
    std::lock_guard lock(m_mutex);
    m_lastPublished = time;
    m_queued = time;
}

void PlayheadPublisher::reset(bool forgetPublished)
{
    std::lock_guard lock(m_mutex);
    if (forgetPublished)
        m_lastPublished = kNothingPublished;
    m_queued = kNothingPublished;
    m_scheduled = false;
    // Tickets handed out before the reset no longer match, so a late publish is dropped.
    ++m_generation;
}

double PlayheadPublisher::lastPublished() const
{
    std::lock_guard lock(m_mutex);
    return m_lastPublished;
}

double PlayheadPublisher::queued() const
{
    std::lock_guard lock(m_mutex);
    return m_queued;
}

bool PlayheadPublisher::isScheduled() const
{
    std::lock_guard lock(m_mutex);
    return m_scheduled;
}

std::uint64_t PlayheadPublisher::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

}  // namespace corvallet
