/*
 * Computes how the black, the line and the bloom look at a given moment, from the elapsed time
 * alone. The collapse is filled in first and later phases overwrite its values, so the checks must
 * stay in time order.
 */
#include "ui/mainwindow/TVTurnOnFrame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvallet {

namespace {
double tvTurnOnProgress(double seconds, double start, double length)
{
    return std::clamp((seconds - start) / length, 0.0, 1.0);
}

double tvTurnOnEaseIn(double t)
{
    return t * t * t;
}

double tvTurnOnEaseOut(double t)
{
    const double u = 1.0 - t;
    return 1.0 - u * u * u;
}

// An under-damped spring (response 0.3 s, damping fraction 0.62) from 1 to 0.
double tvTurnOnSpring(double t)
{
    if (t <= 0)
        return 1;
    constexpr double response = 0.3;
    constexpr double damping = 0.62;
    const double omega = 2 * std::numbers::pi / response;
    const double decay = damping * omega;
    const double ringing = omega * std::sqrt(1 - damping * damping);
    return std::exp(-decay * t) * (std::cos(ringing * t) + decay / ringing * std::sin(ringing * t));
}
}  // namespace

std::optional<TVTurnOnFrame> TVTurnOnFrame::at(double seconds)
{
    // Not-a-number needs its own test, since both comparisons are false for it.
    if (std::isnan(seconds) || seconds < 0 || seconds >= durationSeconds)
        return std::nullopt;
    TVTurnOnFrame frame;
    frame.visible = true;
    // 0 to 0.1 s, ease-in: the black to a sliver, the line up.
    const double collapse = tvTurnOnEaseIn(tvTurnOnProgress(seconds, 0, 0.1));
    // Halfway, at 0.05 s, collapse is 0.125 and the black still has about 0.876 of its height.
    frame.blackScaleY = 1 + (0.006 - 1) * collapse;
    frame.lineOpacity = collapse;
    if (seconds >= 0.2) {
        // The spring may overshoot below 0; a scale never goes negative.
        frame.blackScaleY = std::max(0.0, 0.006 * tvTurnOnSpring(seconds - 0.2));
        // At 0.26 s flash is 0.875, which leaves the line at 0.125 and the bloom at 0.1925.
        const double flash = tvTurnOnEaseOut(tvTurnOnProgress(seconds, 0.2, 0.12));
        frame.lineOpacity = 1 - flash;
        frame.bloomOpacity = 0.22 * flash;
    }
    // The flash is complete by 0.32 s, so this fade starts from the full 0.22 without a jump.
    if (seconds >= 0.34)
        frame.bloomOpacity = 0.22 * (1 - tvTurnOnEaseOut(tvTurnOnProgress(seconds, 0.34, 0.4)));
    return frame;
}

}  // namespace corvallet
