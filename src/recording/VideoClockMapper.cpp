/*
 * Turns pairs of camera and host times into a slowly adjusted scale. observe keeps the smallest
 * lag of a window and hands it to closeWindow, which compares it with the previous minimum and
 * bends the output line once three verdicts agree. State carries over between calls, so frames
 * must come in order.
 */
#include "recording/VideoClockMapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvallet {

std::optional<double> VideoClockMapper::observe(double cam, double host)
{
    // Negated so that a NaN camera time is refused too, along with repeated and earlier ones.
    if (!(lastCam < cam))
        return std::nullopt;
    lastCam = cam;
    const double lag = host - cam;
    if (!windowOpenCam) {
        windowOpenCam = cam;
        windowMinLag = lag;
        windowMinCam = cam;
        return std::nullopt;
    }
    if (lag < windowMinLag) {
        windowMinLag = lag;
        windowMinCam = cam;
    }
    if (cam - *windowOpenCam >= 30.0) {
        const double minLag = windowMinLag;
        // The closing frame belongs to this window; the next accepted one opens a new window.
        windowOpenCam.reset();
        windowMinLag = std::numeric_limits<double>::infinity();
        return closeWindow(windowMinCam, minLag);
    }
    return std::nullopt;
}

std::optional<double> VideoClockMapper::closeWindow(double cam, double lag)
{
    if (!previous || !(cam > previous->cam)) {
        previous = Minimum{cam, lag};
        return std::nullopt;
    }
    const Minimum before = *previous;
    previous = Minimum{cam, lag};
    // Minima this far apart straddle a gap in the video: no rate from them.
    if (cam - before.cam > 60.0)
        return std::nullopt;
    // Lag growing from 0.10 to 0.40 s over 30 camera seconds gives 0.3 / 30 + 1 = 1.01.
    const double rate = (lag - before.lag) / (cam - before.cam) + 1.0;
    double target = 0;
    double deadBand = 0;
    if (changes == 0) {
        target = std::clamp(rate, 0.9, 1.1);
        deadBand = 0.003;
    } else {
        // Also steer back the distance between the output timeline and the
        // host clock, spread over 120 s.
        const double drift = std::clamp((mappedSeconds(cam) - (cam + lag)) / -120.0, -0.01, 0.01);
        // An output 0.6 s ahead of the host gives a drift of -0.005.
        const double corrected = rate + drift;
        target = corrected <= 0.9 ? 0.9 : std::min(corrected, 1.1);
        deadBand = 0.001;
    }
    const double deviation = target - scale;
    if (std::abs(deviation) <= deadBand) {
        runSign = 0;
        runLength = 0;
        return std::nullopt;
    }
    const int sign = deviation > 0 ? 1 : -1;
    if (runSign != sign) {
        runSign = sign;
        runLength = 1;
        return std::nullopt;
    }
    runLength += 1;
    if (runLength < 3)
        return std::nullopt;
    // Continuous at the latest frame: the timeline bends, it never jumps.
    anchorOut = anchorOut + scale * (lastCam - anchorCam);
    // anchorOut needs the old anchorCam and scale, so both change after it. runLength stays, so a
    // fourth deviation the same way acts at once.
    anchorCam = lastCam;
    scale = scale + std::clamp(deviation, -0.05, 0.05);
    changes += 1;
    return rate;
}

QString VideoClockMapper::summary() const
{
    char text[128];
    std::snprintf(text, sizeof text, "scale=%.4f changes=%d anchor=%.3f@%.3f run=%d", scale, changes, anchorOut,
                  anchorCam, runLength);
    return QString::fromLatin1(text);
}

}  // namespace corvallet
