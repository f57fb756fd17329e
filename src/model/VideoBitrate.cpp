/*
 * Looks up a preset's figure by picture size: high gives 50 at 3840 x 2160 and 25 at 1920 x 1080.
 */
#include "model/VideoBitrate.h"

namespace corvallet {

int VideoBitrate::megabitsPerSecond(VideoQuality quality, int customMbps, int width, int height)
{
    const bool uhd = isUHD(width, height);
    switch (quality) {
    case VideoQuality::low:
        return uhd ? 15 : 8;
    case VideoQuality::medium:
        return uhd ? 28 : 12;
    case VideoQuality::high:
        return uhd ? 50 : 25;
    case VideoQuality::veryHigh:
        return uhd ? 90 : 45;
    case VideoQuality::custom:
        return customMbps;
    }
    // Taken by values outside the listed cases, with medium's figures.
    return uhd ? 28 : 12;
}

}  // namespace corvallet
