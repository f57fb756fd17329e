/*
 * Does the arithmetic of a zoomable time window, held as a start time and a magnification from
 * which the visible span is derived. Zooming changes the magnification first and then places the
 * start again, because the limit maxViewStart() depends on the new span. Wheel moves stamp
 * lastManualPan, which makes follow() leave the window alone for a while.
 */
#include "ui/timeline/TimelineViewport.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

double TimelineViewport::visibleSpan() const
{
    if (zoomLevel >= 1)
        return std::max(duration / zoomLevel, 0.1);
    return std::max(duration, 0.1);
}

double TimelineViewport::maxViewStart() const
{
    return std::max(0.0, duration - visibleSpan());
}

double TimelineViewport::xForTime(double t, double width) const
{
    if (!(duration > 0))
        return 0;
    return width * (t - viewStart) / visibleSpan();
}

double TimelineViewport::timeForX(double x, double width) const
{
    const double t = viewStart + x / std::max(width, 1.0) * visibleSpan();
    return std::clamp(t, 0.0, std::max(duration, 0.0));
}

void TimelineViewport::centerOn(double t)
{
    viewStart = std::min(maxViewStart(), std::max(0.0, t - visibleSpan() / 2));
}

void TimelineViewport::zoomBy(double factor, double currentTime)
{
    zoomLevel = std::min(std::max(zoomLevel * factor, 1.0), 50.0);
    // Keeps the base of the next pinch in step, so that it goes on from this magnification.
    zoomAtGestureStart = zoomLevel;
    if (zoomLevel <= 1)
        viewStart = 0;
    else
        centerOn(currentTime);
}

void TimelineViewport::fit()
{
    zoomLevel = 1;
    viewStart = 0;
    zoomAtGestureStart = 1;
}

void TimelineViewport::pinchChanged(double magnification, double currentTime)
{
    // The magnification counts from the start of the pinch, so it multiplies the stored base: from
    // 2, reports of 1.5 and then 2 give 3 and then 4, not 6.
    zoomLevel = std::min(std::max(zoomAtGestureStart * magnification, 1.0), 50.0);
    centerOn(currentTime);
}

void TimelineViewport::zoomInStep(double currentTime)
{
    zoomLevel = std::min(zoomLevel * 1.25, 50.0);
    centerOn(currentTime);
    zoomAtGestureStart = zoomLevel;
}

void TimelineViewport::zoomOutStep(double currentTime)
{
    zoomLevel = std::max(zoomLevel / 1.25, 1.0);
    centerOn(currentTime);
    zoomAtGestureStart = zoomLevel;
}

bool TimelineViewport::handleWheel(const Wheel& wheel, bool isHovering, double hoverX, double hoverW, double now)
{
    if (!isHovering || !(duration > 0))
        return false;
    double dx = wheel.dx;
    double dy = wheel.dy;
    if (!wheel.precise) {
        dx *= 8;
        dy *= 8;
    }
    const double w = std::max(hoverW, 1.0);
    if (wheel.commandOrOption) {
        // Still consumed, but without a stamp, so follow() is not held off by an event that moved
        // nothing.
        if (dy == 0)
            return true;
        const double f = hoverX / w;
        const double anchor = std::clamp(viewStart + f * visibleSpan(), 0.0, duration);
        zoomLevel = std::min(std::max(zoomLevel * std::exp(dy * 0.01), 1.0), 50.0);
        zoomAtGestureStart = zoomLevel;
        // Keeps the time under the pointer in place. With a take of 100 s, start 0 and the pointer
        // at a quarter, the anchor is 25; zooming from 1 to 2 makes the span 50 and the start 25 -
        // 12.5 = 12.5.
        viewStart = std::min(maxViewStart(), std::max(0.0, anchor - f * visibleSpan()));
    } else {
        const double d = std::abs(dy) <= std::abs(dx) ? dx : dy;
        if (d == 0 || zoomLevel <= 1)
            return false;
        // A positive delta moves towards earlier times: 8 points on an 800 point track showing 100
        // s is 1 s.
        viewStart = std::min(maxViewStart(), std::max(0.0, viewStart - d / w * visibleSpan()));
    }
    lastManualPan = now;
    return true;
}

bool TimelineViewport::follow(double t, bool scrubbing, double now)
{
    if (!(zoomLevel > 1) || !(duration > 0) || scrubbing)
        return false;
    if (lastManualPan && !(now - *lastManualPan > 3))
        return false;
    const double margin = visibleSpan() * 0.15;
    // A window of 40 to 60 s has a margin of 3, so a playhead at 58 re-centres it to start at 48.
    // Near the ends of the take the start may be clamped to where it was, and the result is then
    // false.
    if (t < viewStart + margin || t > viewEnd() - margin) {
        const double before = viewStart;
        centerOn(t);
        return viewStart != before;
    }
    return false;
}

TimelineViewport::Thumb TimelineViewport::thumb(double stripWidth) const
{
    const double w = std::max(stripWidth, 1.0);
    if (!isScrollable())
        return {w, 0, 0};
    Thumb th;
    // At magnification 4 a 200 point strip gets a 50 point thumb with 150 of travel. The lower
    // limit of 18 can exceed a tiny strip; the travel is then 0.
    th.width = std::clamp(w * visibleSpan() / duration, 18.0, 80.0);
    th.travel = std::max(w - th.width, 0.0);
    th.position = th.travel * viewStart / maxViewStart();
    return th;
}

void TimelineViewport::dragStrip(double x, double stripWidth)
{
    if (!isScrollable())
        return;
    const Thumb th = thumb(stripWidth);
    const double clampedX = std::clamp(x, 0.0, th.travel);
    viewStart = std::clamp(maxViewStart() * clampedX / std::max(th.travel, 0.0001), 0.0, maxViewStart());
}

}  // namespace corvallet
