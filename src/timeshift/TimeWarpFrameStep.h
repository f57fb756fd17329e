#pragma once

#include "platform/media/MediaTime.h"

#include <QList>

#include <optional>

namespace corvallet {

// The size of one frame step while scrubbing back.
enum class FrameStepSize { frame, tenFrames, second };

// Frame arithmetic over the preview ring as if its segments were one movie:
// positions, the frame layout of each segment and stepping that stops at both
// ends of the ring. Pure functions.
namespace TimeWarpFrameStep {

// A frame in the ring: index into the writer's segment list (oldest first)
// and frame inside that segment, from 0.
struct Position {
    int segment = 0;
    int frame = 0;
    bool operator==(const Position&) const = default;
};

// The frame layout of one segment.
struct Span {
    int frameCount = 1;  // at least 1
    MediaTime frameDuration;
    // Durations compare as times (1/30 equals 2/60).
    bool operator==(const Span& other) const
    {
        return frameCount == other.frameCount && frameDuration == other.frameDuration;
    }
};

// Mean frame interval of `frameCount` frames whose last one lies `span` after
// the first, kept exact by multiplying the scale by frameCount - 1; none
// below two frames, for an invalid or non-positive span, or when that scale
// leaves the 32-bit range.
std::optional<MediaTime> frameDuration(MediaTime span, int frameCount);
// 1000 / round(rate * 1000): 25 fps when the rate is not finite, at least 1,
// at most 240.
MediaTime defaultFrameDuration(double nominalFrameRate);
// Frames of one step; a second is the frames per second rounded, halves up.
int framesPerStep(FrameStepSize size, MediaTime frameDuration);
// The frame on show `time` into a segment: the frame whose start lies at
// or before time + a quarter frame, clamped to the segment's frames; 0 for
// a time or duration that is not positive. Exact in 128-bit arithmetic for
// every 64-bit time value and 32-bit scale.
int frameAt(MediaTime time, const Span& span);
// Moves `frames` frames (negative: backwards) over the spans, clamped to the
// first frame of the oldest and the last frame of the newest segment.
Position advance(Position from, int frames, const QList<Span>& spans);

}  // namespace TimeWarpFrameStep

}  // namespace corvallet
