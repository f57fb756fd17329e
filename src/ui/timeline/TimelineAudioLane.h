#pragma once

#include <QList>
#include <QString>

namespace corvallet {

// One audio track of the take as the timeline shows it; row 0 is the
// programme sound. The host rebuilds the list when routing or peaks change.
struct TimelineAudioLane {
    int row = 0;
    QString name;
    bool shown = false;
    bool muted = false;
    bool solo = false;
    bool silenced = false;  // muted, or another track is soloed
    QList<float> bins;      // overview peaks over the whole take; empty until built
    QString routeText;
    bool operator==(const TimelineAudioLane&) const = default;
};

// How the time labels under the lanes read.
enum class PlaybackTimelineLabelMode { elapsed, wallClock };

QString rawValue(PlaybackTimelineLabelMode mode);
const QList<PlaybackTimelineLabelMode>& allPlaybackTimelineLabelModes();

}  // namespace corvallet
