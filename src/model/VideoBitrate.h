#pragma once

#include "model/AppStateTypes.h"

namespace corvallet {

// The video bitrate of a take's H.264 or HEVC picture, in megabits per second:
// the quality preset's figure for the picture size, or the custom figure at
// any size. One table for the take writer, the recording-time estimate and
// the quality picker.
class VideoBitrate {
public:
    // A picture wider than 3839 or taller than 2159 pixels counts as UHD.
    static bool isUHD(int width, int height) { return width > 3839 || height > 2159; }
    static int megabitsPerSecond(VideoQuality quality, int customMbps, int width, int height);
    // Below UHD: the figure the quality picker shows and the estimate uses.
    static int belowUHD(VideoQuality quality, int customMbps) { return megabitsPerSecond(quality, customMbps, 0, 0); }
};

}  // namespace corvallet
