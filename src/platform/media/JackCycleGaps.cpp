#include "platform/media/JackCycleGaps.h"

#include <algorithm>

namespace corvallet {

std::optional<std::int64_t> JackCycleGaps::add(std::int64_t stampNs, std::int64_t frames, std::int64_t skippedFrames)
{
    const std::int64_t late = m_end ? stampNs - *m_end : 0;
    m_end = stampNs + frames * 1'000'000'000 / m_rate;
    std::optional<std::int64_t> said;
    if (m_held)
        said = std::max(lostBefore(*m_held, late), missedBefore(std::min<std::int64_t>(0, skippedFrames)));
    m_held = late;
    m_heldSkipped = skippedFrames;
    return said;
}

std::int64_t JackCycleGaps::release()
{
    const std::int64_t said = m_held ? std::max(lostBefore(*m_held, std::nullopt), missedBefore(0)) : 0;
    m_held.reset();
    m_heldSkipped = 0;
    return said;
}

std::int64_t JackCycleGaps::missedBefore(std::int64_t repeatedAfter)
{
    const std::int64_t missed = std::max<std::int64_t>(0, m_heldSkipped + repeatedAfter);
    m_missedFrames += missed;
    return missed * 1'000'000'000 / m_rate;
}

std::int64_t JackCycleGaps::lostBefore(std::int64_t beforeNs, std::optional<std::int64_t> afterNs)
{
    const std::int64_t lost = beforeNs + std::min<std::int64_t>(0, afterNs.value_or(0));
    return lost >= kLeastLostNs ? lost : 0;
}

}  // namespace corvallet
