#pragma once

#include "model/AppStateTypes.h"

#include <QList>

namespace corvallet {

struct AudioTrack;
struct OutputBus;
class PeakMeterState;

// One bar of the toolbar meters: the meter index it reads (a track's index
// in the audio setup, never its position among the shown bars), its level
// and held peak, and whether its source is muted.
struct ToolbarMeterBar {
    int index = 0;
    float level = 0;
    float peak = 0;
    bool isMuted = false;
    bool operator==(const ToolbarMeterBar&) const = default;
};

// Which bars the toolbar meters show in a mode: the first four output buses
// in playback, the first three enabled input tracks otherwise.
class ToolbarMeterSelection {
public:
    static constexpr int kMaxBuses = 4;
    static constexpr int kMaxTracks = 3;

    static QList<ToolbarMeterBar> bars(AppMode mode, const QList<AudioTrack>& tracks, const QList<OutputBus>& buses,
                                       const QList<float>& trackLevels, const QList<float>& busLevels,
                                       const PeakMeterState& peaks);
    // Which level list feeds the peaks, and for how long a new high is held.
    static bool readsOutputBuses(AppMode mode) { return mode == AppMode::playback; }
    static double holdSeconds(AppMode mode, bool isPlaying);
};

}  // namespace corvallet
