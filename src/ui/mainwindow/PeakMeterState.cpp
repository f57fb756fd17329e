/*
 * Keeps a peak and a hold deadline for each index in two parallel lists. A tick raises the peaks
 * that are exceeded and lets the others fall once their deadline has passed.
 */
#include "PeakMeterState.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

PeakMeterState::PeakMeterState(Time createdAt) : m_lastTick(createdAt) {}

float PeakMeterState::sanitizedLevel(float level)
{
    // NaN compares false with both bounds, so the clamp alone would let it through.
    if (std::isnan(level))
        return 0.0f;
    return std::clamp(level, 0.0f, 1.0f);
}

void PeakMeterState::ensureCount(qsizetype count)
{
    while (m_peaks.size() < count)
        m_peaks.append(0.0f);
    while (m_holdUntil.size() < count)
        m_holdUntil.append(kDistantPast);
}

void PeakMeterState::releaseHolds()
{
    // The earliest possible time lies before the next tick, which therefore lets every peak fall
    // that its level does not exceed.
    std::fill(m_holdUntil.begin(), m_holdUntil.end(), kDistantPast);
}

void PeakMeterState::tick(const QList<float>& levels, double holdSeconds, Time now)
{
    const double dt = std::chrono::duration<double>(now - m_lastTick).count();
    m_lastTick = now;
    ensureCount(levels.size());
    if (levels.isEmpty())
        return;
    // One update never decays by more than a tenth of a second's worth, so a
    // stall (hidden window, busy main thread) does not drop peaks at once.
    const double step = !(dt >= 0.001) ? 0.001 : std::min(dt, 0.1);
    // After 0.05 s a peak falls by 0.05 * 0.28 = 0.014; after 2 s only by 0.1 * 0.28 = 0.028.
    const float fall = float(step) * kDecayPerSecond;
    const double hold = std::isfinite(holdSeconds) ? std::clamp(holdSeconds, 0.0, 3600.0) : 0.0;
    const Time holdSpan = std::chrono::duration_cast<Time>(std::chrono::duration<double>(hold));
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const float level = sanitizedLevel(levels[i]);
        if (level > m_peaks[i]) {
            m_peaks[i] = level;
            m_holdUntil[i] = now + holdSpan;
        } else if (now > m_holdUntil[i]) {
            m_peaks[i] = std::max(level, m_peaks[i] - fall);
        }
    }
}

}  // namespace corvallet
