/*
 * Turns the raw level lists and held peaks into the short list of bars to draw, and picks the peak
 * hold time for the mode.
 */
#include "ToolbarMeterSelection.h"

#include "PeakMeterState.h"
#include "audio/AudioTrack.h"
#include "audio/OutputBus.h"

namespace corvallet {

namespace {
// A level list can be shorter than the list of tracks or buses; a missing entry reads as silence.
// The index must not be negative.
float toolbarMeterLevelAt(const QList<float>& levels, int index)
{
    return index < levels.size() ? PeakMeterState::sanitizedLevel(levels[index]) : 0.0f;
}
}  // namespace

QList<ToolbarMeterBar> ToolbarMeterSelection::bars(AppMode mode, const QList<AudioTrack>& tracks,
                                                   const QList<OutputBus>& buses, const QList<float>& trackLevels,
                                                   const QList<float>& busLevels, const PeakMeterState& peaks)
{
    QList<ToolbarMeterBar> out;
    if (mode == AppMode::playback) {
        const int count = std::min<int>(int(buses.size()), kMaxBuses);
        for (int i = 0; i < count; ++i)
            out.append({i, toolbarMeterLevelAt(busLevels, i), peaks.peak(i), false});
        return out;
    }
    // The limit counts bars added, while i stays the track's own index: with track 0 disabled and
    // 1 to 4 enabled, the bars carry 1, 2 and 3.
    for (int i = 0; i < tracks.size() && out.size() < kMaxTracks; ++i) {
        if (!tracks[i].isEnabled)
            continue;
        out.append({i, toolbarMeterLevelAt(trackLevels, i), peaks.peak(i), tracks[i].isMuted});
    }
    return out;
}

double ToolbarMeterSelection::holdSeconds(AppMode mode, bool isPlaying)
{
    if (mode != AppMode::playback)
        return 2.0;
    return isPlaying ? 0.15 : 0.0;
}

}  // namespace corvallet
