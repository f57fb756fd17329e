#pragma once

#include <QString>

#include <limits>
#include <optional>

namespace corvallet {

// Follows how fast the camera's clock runs against this computer's monotonic
// clock and, once they drift apart steadily, scales camera times so that the
// recorded picture keeps pace with the host clock (and so with the audio).
// Camera and host seconds are both counted from the take's first frame. The
// least-delayed frame of each 30 s window is the best sample of the relation;
// a change needs three window minima in a row deviating the same way, so a
// single late burst of frames never moves the timeline. Writer queue only.
struct VideoClockMapper {
    struct Minimum {
        double cam = 0;
        double lag = 0;
    };

    double scale = 1.0;
    int changes = 0;
    double anchorCam = 0;
    double anchorOut = 0;
    double lastCam = -std::numeric_limits<double>::infinity();
    std::optional<double> windowOpenCam;
    double windowMinLag = std::numeric_limits<double>::infinity();
    double windowMinCam = 0;
    std::optional<Minimum> previous;
    int runSign = 0;
    int runLength = 0;

    // Feeds one frame; the measured rate (host seconds per camera second)
    // when this frame changed the scale, else none.
    std::optional<double> observe(double cam, double host);
    // Output seconds of a camera time once the scale has changed.
    double mappedSeconds(double cam) const { return anchorOut + scale * (cam - anchorCam); }
    // "scale=1.0000 changes=0 anchor=0.000@0.000 run=0", for fault reports.
    QString summary() const;

private:
    std::optional<double> closeWindow(double cam, double lag);
};

}  // namespace corvallet
