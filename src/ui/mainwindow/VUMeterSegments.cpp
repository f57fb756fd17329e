/*
 * Maps levels to lit segments, colours and a peak marker by pure arithmetic, without any state.
 */
#include "VUMeterSegments.h"

#include "ToolbarColors.h"

#include <cmath>

namespace corvallet {

int VUMeterSegments::litSegments(float level, bool muted)
{
    if (muted || !(level > 0.0f))  // NaN fails the comparison
        return 0;
    if (level >= 1.0f)
        return kCount;
    // Rounds up, so any sound lights a segment: 0.5 gives 3, 0.51 gives 3.06 and so 4.
    return int(std::ceil(double(level) * kCount));
}

QColor VUMeterSegments::segmentColor(int segment, int count, double yellowStart, double redStart)
{
    // With the defaults, segment 4 (0.67) is green, 5 (0.83) yellow and 6 (1.0) red.
    const double f = count > 0 ? double(segment) / double(count) : 0.0;
    if (f >= redStart)
        return ToolbarColors::meterRed();
    if (f >= yellowStart)
        return ToolbarColors::meterYellow();
    return ToolbarColors::meterGreen();
}

int VUMeterSegments::peakMarkerSegment(float level, float peak, bool muted)
{
    const int lit = litSegments(level, muted);
    const int top = litSegments(peak, muted);
    // Level 0.5 lights 3 and peak 0.8 reaches 5, so 5 is marked. Muted, both are 0 and nothing is.
    return lit < top ? top : 0;
}

}  // namespace corvallet
