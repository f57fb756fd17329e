// Read-only lookups for the trainer, the director view and the player: show
// timecode at a video time, and the first cue at or after a time. None
// touches a manager's state.

#include "cues/CueManager.h"

#include "model/Timecode.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

qsizetype firstCueIndexAtOrAfter(const QList<CueEvent>& sorted, double x)
{
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), x,
                                     [](const CueEvent& cue, double value) { return cue.videoTimestamp < value; });
    return qsizetype(it - sorted.begin());
}

std::optional<QString> timecodeTextAtVideoTime(const QList<TimecodeSegment>& segments, bool dropFrame, double t,
                                               double frameRate)
{
    if (!std::isfinite(t))
        return std::nullopt;
    for (const TimecodeSegment& s : segments) {
        if (!(s.startTime <= t && t <= s.startTime + s.duration))
            continue;
        const auto start = Timecode::parse(s.startLTC, dropFrame, frameRate);
        if (!start)
            continue;
        const double offset = std::round(frameRate * (t - s.startTime));
        const double frames = double(start->totalFrames()) + offset;
        // Beyond 64-bit frame counts a label means nothing; say none.
        if (frames < 0 || !std::isfinite(frames) || frames > 9.0e18)
            return std::nullopt;
        return Timecode::fromFrameCount(std::int64_t(frames), dropFrame, frameRate).description();
    }
    return std::nullopt;
}

}  // namespace corvallet
