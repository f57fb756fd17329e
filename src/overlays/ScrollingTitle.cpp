/*
 * Keeps the start time of a title's scroll and derives the shift from elapsed time, so skipped
 * frames cause no drift.
 */
#include "overlays/ScrollingTitle.h"

#include <cmath>

namespace corvallet {

void ScrollingTitle::setCycle(double cycleWidth, double speed, double now)
{
    if (cycleWidth == m_cycleWidth && speed == m_speed)
        return;
    m_cycleWidth = cycleWidth;
    m_speed = speed;
    m_start = now;
}

double ScrollingTitle::shift(double now) const
{
    return shiftAfter(now - m_start, m_cycleWidth, m_speed);
}

double ScrollingTitle::shiftAfter(double seconds, double cycleWidth, double speed)
{
    // The negated comparisons also catch NaN. Otherwise 25 s at speed 40 over a cycle of 300 gives
    // 1000 mod 300 = 100.
    if (!(cycleWidth > 0) || !(speed > 0) || !(seconds > 0) || !std::isfinite(cycleWidth) || !std::isfinite(speed)
        || !std::isfinite(seconds))
        return 0;
    return std::fmod(seconds * speed, cycleWidth);
}

}  // namespace corvallet
