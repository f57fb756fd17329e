#pragma once

#include "platform/media/MediaTime.h"
#include "recording/VideoClockMapper.h"
#include "recording/VideoPTSGuard.h"

#include <optional>

namespace corvallet {

// The times of one take's programme frames: the first frame's capture time
// becomes output time 0; later frames keep their exact capture-time
// difference until the clock mapper starts scaling, then are mapped at
// 1/600 s. Refused (non-increasing) frames are counted and reported at most
// every 10 s. Writer queue only.
class TakeTiming {
public:
    struct Stamp {
        MediaTime output;
        double seconds = 0;
        // Set when this frame changed the mapper's scale: the measured rate.
        std::optional<double> changedRate;
    };

    void reset() { *this = TakeTiming(); }

    // Output time of a frame captured at `capture` and handed over at host
    // time `hostNow`; none when the guard refuses it (see takeDropReport).
    std::optional<Stamp> stamp(MediaTime capture, double hostNow);
    // After a refusal: the count to report, when one is due (the first at
    // once, then at most every 10 s of host time); resets the count.
    std::optional<int> takeDropReport(double hostNow);

    const std::optional<MediaTime>& startPTS() const { return m_startPTS; }
    double hostStartSecs() const { return m_hostStartSecs; }
    const VideoClockMapper& clockMapper() const { return m_clockMapper; }
    const VideoPTSGuard& ptsGuard() const { return m_ptsGuard; }

private:
    std::optional<MediaTime> m_startPTS;
    double m_hostStartSecs = 0;
    VideoClockMapper m_clockMapper;
    VideoPTSGuard m_ptsGuard;
};

}  // namespace corvallet
