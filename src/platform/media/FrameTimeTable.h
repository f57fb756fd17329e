#pragma once

#include "platform/media/MediaTime.h"

#include <cstdint>
#include <vector>

struct AVStream;

namespace corvallet {

// The presentation times of a video track's frames, in presentation order,
// for stepping from a time to the frames around it (the sample cursor of the
// player's frame-time lookup). Built once from the demuxer's sample index;
// where the index stops short of the track (a fragmented take whose later
// fragments were not read yet) the nominal frame grid continues it. Immutable
// once built, so any thread may read it.
class FrameTimeTable {
public:
    FrameTimeTable() = default;
    // `times` in units of 1/`scale` s, sorted; `frameDuration` in the same
    // units continues the table up to `end` (0: no continuation).
    FrameTimeTable(std::vector<std::int64_t> times, std::int32_t scale, std::int64_t frameDuration, std::int64_t end);

    // From the stream's index, shifted so that the first entry lands on
    // `firstPresentation` (the first decoded frame's time; index entries are
    // decode times), continued at `framesPerSecond` up to `end` (both times
    // in the stream's time base). Empty when the stream has no index.
    static FrameTimeTable fromStream(const AVStream* stream, std::int64_t firstPresentation, std::int64_t end,
                                     double framesPerSecond);

    bool isEmpty() const { return m_times.empty(); }
    std::size_t size() const { return m_times.size(); }
    std::int32_t scale() const { return m_scale; }

    // The frame shown at `time` (the last one starting at or before it, the
    // first frame for a time before it) followed by up to `count` - 1 frames
    // after it, in presentation order. Empty for an empty table or an invalid
    // time.
    std::vector<MediaTime> timesNear(MediaTime time, int count = 5) const;

private:
    std::int64_t timeAt(std::size_t index) const;
    std::size_t totalCount() const;

    std::vector<std::int64_t> m_times;
    std::int32_t m_scale = 0;
    std::int64_t m_frameDuration = 0;
    std::int64_t m_end = 0;
};

}  // namespace corvallet
