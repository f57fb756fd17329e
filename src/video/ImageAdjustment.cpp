/*
 * Limits the three picture controls to their ranges and tells whether the limited result would
 * leave the picture unchanged.
 */
#include "video/ImageAdjustment.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

double limitAdjustment(double value, double neutral, double low, double high)
{
    // The finite check comes first because std::clamp passes NaN through. Infinity becomes neutral
    // too, not the nearest limit.
    return std::isfinite(value) ? std::clamp(value, low, high) : neutral;
}

}  // namespace

ImageAdjustment ImageAdjustment::clamped(double brightness, double contrast, double saturation)
{
    return ImageAdjustment{limitAdjustment(brightness, 0.0, -0.5, 0.5), limitAdjustment(contrast, 1.0, 0.5, 1.5),
                           limitAdjustment(saturation, 1.0, 0.0, 2.0)};
}

bool ImageAdjustment::isNeutral(double brightness, double contrast, double saturation)
{
    // Limiting first makes NaN count as neutral.
    const ImageAdjustment limited = clamped(brightness, contrast, saturation);
    return std::abs(limited.brightness) < 0.001 && std::abs(limited.contrast - 1.0) < 0.001
           && std::abs(limited.saturation - 1.0) < 0.001;
}

}  // namespace corvallet
