#include "audio/HMeterPeak.h"

#include "foundation/Clock.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

HMeterPeak::HMeterPeak(const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_holdUntil(std::chrono::nanoseconds::min())
    , m_lastTick(clock.now())
{
}

void HMeterPeak::update(float level)
{
    const std::chrono::nanoseconds now = m_clock.now();
    double elapsed = Clock::toSeconds(now - m_lastTick);
    // At least a millisecond, at most a tenth of a second: one update never
    // lowers the peak by more than 0.028, however long the level stood still.
    elapsed = elapsed >= 0.001 ? std::min(elapsed, 0.1) : 0.001;
    m_lastTick = now;

    if (!(level > 0)) {  // also NaN
        m_holdUntil = std::chrono::nanoseconds::min();
        setPeak(0);
        return;
    }
    if (level > m_peak) {
        m_holdUntil = now + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(kHoldTime));
        setPeak(level);
        return;
    }
    if (now > m_holdUntil)
        setPeak(std::max(m_peak - kDecayPerSec * float(elapsed), level));
}

void HMeterPeak::setPeak(float peak)
{
    if (peak == m_peak)
        return;
    m_peak = peak;
    emit peakChanged();
}

}  // namespace corvallet
