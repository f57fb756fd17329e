#include "PulsePhase.h"

#include <cmath>

namespace corvallet {

double PulsePhase::value(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds halfPeriod)
{
    if (halfPeriod.count() <= 0 || elapsed.count() <= 0)
        return 0;
    const double t = std::fmod(double(elapsed.count()) / double(halfPeriod.count()), 2.0);
    const double x = t <= 1.0 ? t : 2.0 - t;
    // Ease in and out: a half cosine.
    return 0.5 - 0.5 * std::cos(x * M_PI);
}

}  // namespace corvallet
