#pragma once

#include <optional>

namespace corvallet {

// The visible window of the playback timeline and every way it moves: the
// mapping between time and x, zoom (buttons, pinch, notification, wheel
// around the pointer), wheel panning, following the playhead and the
// overview strip of the control bar. Plain arithmetic on the view state;
// the widget owns one and calls it.
//
// Times are seconds of the take; lengths points. The window never spans
// less than 0.1 s and the magnification stays within 1 ... 50, so nothing
// here divides by zero.
struct TimelineViewport {
    double duration = 0;
    double zoomLevel = 1;
    double viewStart = 0;
    double zoomAtGestureStart = 1;
    // Monotonic seconds of the last wheel pan or zoom; none is the distant past.
    std::optional<double> lastManualPan;

    double visibleSpan() const;
    double viewEnd() const { return viewStart + visibleSpan(); }
    double maxViewStart() const;
    // Not clamped: callers clip. 0 while no take is loaded.
    double xForTime(double t, double width) const;
    // Clamped to 0 ... duration.
    double timeForX(double x, double width) const;

    void centerOn(double t);
    // Multiplies the magnification (notification "in" 1.5, "out" 2/3); then
    // back to the start at 1, else centred on `currentTime`.
    void zoomBy(double factor, double currentTime);
    void fit();
    // A pinch multiplies the magnification it started from and stays centred
    // on the current time.
    void pinchChanged(double magnification, double currentTime);
    void pinchEnded() { zoomAtGestureStart = zoomLevel; }
    // The control bar's own steps of 1.25.
    void zoomInStep(double currentTime);
    void zoomOutStep(double currentTime);

    // A wheel event over the timeline: deltas as the event gives them.
    struct Wheel {
        double dx = 0;
        double dy = 0;
        bool precise = false;
        bool commandOrOption = false;
    };
    // True when the event is consumed. `hoverX`/`hoverW` are the pointer's x
    // and the track width the hover handler last saw; `now` is monotonic.
    bool handleWheel(const Wheel& wheel, bool isHovering, double hoverX, double hoverW, double now);

    // Keeps a zoomed window on a moving playhead: re-centres when it leaves
    // the middle 70 percent, unless a drag runs or the wheel moved the
    // window less than 3 s ago. True when the window moved.
    bool follow(double t, bool scrubbing, double now);

    // The overview strip of the control bar, `stripWidth` points wide.
    bool isScrollable() const { return maxViewStart() > 0.001; }
    struct Thumb {
        double width = 0;
        double travel = 0;
        double position = 0;
    };
    Thumb thumb(double stripWidth) const;
    // The thumb's leading edge follows the pointer; nothing else changes.
    void dragStrip(double x, double stripWidth);
};

}  // namespace corvallet
