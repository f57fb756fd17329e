/*
 * Turns the requested range into start and end seconds inside the recording, swapping reversed
 * ends.
 */
#include "export/ExportRequest.h"

#include <algorithm>

namespace corvallet {

std::pair<double, double> ExportRequest::clipBounds(double duration) const
{
    const double d = duration > 0 ? duration : 0.0;
    if (range.kind == Range::Kind::whole)
        return {0.0, d};
    double lo = 0;
    double hi = 0;
    if (range.kind == Range::Kind::between) {
        lo = std::min(range.start, range.end);
        hi = std::max(range.start, range.end);
    } else {
        const double s = range.centre - std::max(range.before, 0.0);
        const double e = range.centre + std::max(range.after, 0.0);
        lo = std::min(s, e);
        hi = std::max(s, e);
    }
    lo = std::clamp(lo, 0.0, d);
    hi = std::clamp(hi, 0.0, d);
    // On 10 seconds, 9.8 to 10 is too short: the end cannot move past 10, so the start goes back
    // to 9.5.
    const double end = hi - lo >= 0.5 ? hi : std::min(lo + 0.5, d);
    const double start = std::min(lo, std::max(end - 0.5, 0.0));
    return {start, end};
}

}  // namespace corvallet
