/*
 * Accepts a finite time later than the last accepted one; a refusal changes nothing but the count
 * of dropped frames.
 */
#include "recording/VideoPTSGuard.h"

#include <cmath>

namespace corvallet {

bool VideoPTSGuard::accept(double seconds)
{
    if (!std::isfinite(seconds) || (last && !(seconds > *last))) {
        ++droppedSinceReport;
        return false;
    }
    last = seconds;
    recent.append(seconds);
    if (recent.size() > 5)
        recent.removeFirst();
    return true;
}

}  // namespace corvallet
