/*
 * Maps levels to colours and positions for painting. `zone` picks the zone whose colour the two
 * colour methods return, and the width and offset methods scale a fraction to the meter's length.
 */
#include "audio/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

LevelMeter::Zone LevelMeter::zone(float value) const
{
    // Red is tested first because its values also pass the yellow test. A NaN fails both and is
    // green.
    if (value >= redStart)
        return Zone::red;
    if (value >= yellowStart)
        return Zone::yellow;
    return Zone::green;
}

LevelMeter::Colour LevelMeter::barColour(Zone zone)
{
    switch (zone) {
    case Zone::green:
        return {0.12, 0.88, 0.25};
    case Zone::yellow:
        return {0.96, 0.82, 0.0};
    case Zone::red:
        return {0.96, 0.18, 0.12};
    }
    return {};
}

LevelMeter::Colour LevelMeter::markerColour(Zone zone)
{
    switch (zone) {
    case Zone::green:
        return {0.2, 1.0, 0.4};
    case Zone::yellow:
        return {1.0, 0.92, 0.1};
    case Zone::red:
        return {1.0, 0.2, 0.2};
    }
    return {};
}

double LevelMeter::barWidth(double width) const
{
    const double fraction = std::isnan(level) ? 0.0 : std::clamp(double(level), 0.0, 1.0);
    return std::max(width * fraction, 0.0);
}

double LevelMeter::markerOffset(double width, float peak)
{
    const double fraction = std::isnan(peak) ? 0.0 : std::clamp(double(peak), 0.0, 1.0);
    // Centres the marker on the peak: on a width of 100, 0.5 gives 49, and 1.0 is held at 98. The
    // inner maximum keeps the upper bound from falling below the lower one, which `std::clamp`
    // requires.
    return std::clamp(width * fraction - 1.0, 0.0, std::max(width - kMarkerWidth, 0.0));
}

}  // namespace corvallet
