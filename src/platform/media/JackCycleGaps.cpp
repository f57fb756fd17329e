#include "platform/media/JackCycleGaps.h"

#include <algorithm>
#include <limits>

namespace corvallet {

std::optional<std::int64_t> JackCycleGaps::add(std::int64_t stampNs, std::int64_t frames, std::int64_t skippedFrames)
{
    const std::int64_t late = m_end ? stampNs - *m_end : 0;
    m_end = stampNs + frames * 1'000'000'000 / m_rate;
    if (!m_held.empty())
        m_framesAfterOldest += frames;
    m_held.push_back(Held{late, skippedFrames, frames});
    if (m_held.size() < 2 || m_framesAfterOldest * 1'000'000'000 < kLookAheadNs * m_rate)
        return std::nullopt;
    return sayOldest();
}

std::int64_t JackCycleGaps::release()
{
    return m_held.empty() ? 0 : sayOldest();
}

std::int64_t JackCycleGaps::sayOldest()
{
    // The least lateness of the oldest and of every cycle after it, each
    // counted from the end of the cycle before the oldest.
    std::int64_t running = 0;
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    for (const Held& cycle : m_held) {
        running += cycle.lateNs;
        least = std::min(least, running);
    }
    const std::int64_t late = least >= kLeastLostNs ? least : 0;
    // The frames missed before it, less what the cycle after it repeated.
    const Held oldest = m_held.front();
    m_held.pop_front();
    const std::int64_t repeated = m_held.empty() ? 0 : std::min<std::int64_t>(0, m_held.front().skipped);
    m_framesAfterOldest = m_held.empty() ? 0 : m_framesAfterOldest - m_held.front().frames;
    const std::int64_t missed = std::max<std::int64_t>(0, oldest.skipped + repeated);
    m_missedFrames += missed;
    return std::max(late, missed * 1'000'000'000 / m_rate);
}

}  // namespace corvallet
