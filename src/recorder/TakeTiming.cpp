/*
 * Turns capture times into a take's output times. The first valid frame fixes the zero of both the
 * capture and the host clock, and later frames are measured from it. The clock mapper observes a
 * frame before the guard judges it, so refused frames still feed the mapper.
 */
#include "recorder/TakeTiming.h"

#include <cmath>

namespace corvallet {

std::optional<TakeTiming::Stamp> TakeTiming::stamp(MediaTime capture, double hostNow)
{
    if (!capture.isValid())
        return std::nullopt;
    if (!m_startPTS) {
        m_startPTS = capture;
        m_hostStartSecs = hostNow;
    }
    // Exact difference, in the finer of the two clocks' units.
    const std::int32_t scale = std::max(capture.scale, m_startPTS->scale);
    // A start of 300/600 and a capture of 90000/90000 meet at scale 90000: 90000 - 45000 gives 0.5
    // s.
    const MediaTime a = capture.convertedTo(scale);
    const MediaTime b = m_startPTS->convertedTo(scale);
    const MediaTime difference{a.value - b.value, scale};
    const double cam = difference.seconds();
    Stamp result;
    result.changedRate = m_clockMapper.observe(cam, hostNow - m_hostStartSecs);
    if (m_clockMapper.changes == 0)
        result.output = difference;
    else
        result.output = MediaTime::fromSeconds(m_clockMapper.mappedSeconds(cam), 600);
    result.seconds = result.output.seconds();
    if (!m_ptsGuard.accept(result.seconds))
        return std::nullopt;
    return result;
}

std::optional<int> TakeTiming::takeDropReport(double hostNow)
{
    if (m_ptsGuard.droppedSinceReport <= 0 || hostNow - m_ptsGuard.lastReportTime < 10.0)
        return std::nullopt;
    const int count = m_ptsGuard.droppedSinceReport;
    m_ptsGuard.droppedSinceReport = 0;
    m_ptsGuard.lastReportTime = hostNow;
    return count;
}

}  // namespace corvallet
