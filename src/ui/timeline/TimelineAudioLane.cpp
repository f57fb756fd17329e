/*
 * Gives the label modes their string values and a fixed order, elapsed first; a mode other than
 * wallClock reads as "elapsed".
 */
#include "ui/timeline/TimelineAudioLane.h"

namespace corvallet {

QString rawValue(PlaybackTimelineLabelMode mode)
{
    return mode == PlaybackTimelineLabelMode::wallClock ? QStringLiteral("wallClock") : QStringLiteral("elapsed");
}

const QList<PlaybackTimelineLabelMode>& allPlaybackTimelineLabelModes()
{
    static const QList<PlaybackTimelineLabelMode> modes{PlaybackTimelineLabelMode::elapsed,
                                                         PlaybackTimelineLabelMode::wallClock};
    return modes;
}

}  // namespace corvallet
