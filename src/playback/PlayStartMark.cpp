/*
 * Formats a playback time as non-drop timecode by counting whole frames at the nominal rate.
 */
#include "playback/PlayStartMark.h"

#include "model/Timecode.h"

namespace corvallet {

QString PlayStartMark::timeLabel(double seconds, double fps)
{
    const std::int64_t n = Timecode::nominalFrameRate(fps);
    // The cast drops a part frame: 1.5 s at 25 fps is 37.5, so 37 frames, giving 1 s and 12
    // frames.
    const auto frames = static_cast<std::int64_t>(seconds * static_cast<double>(n));
    Timecode label;
    label.hours = (frames / n) / 3600;
    label.minutes = (frames / n) / 60 - label.hours * 60;
    label.seconds = (frames / n) % 60;
    label.frames = frames % n;
    label.fps = fps;
    label.dropFrame = false;
    return label.description();
}

}  // namespace corvallet
