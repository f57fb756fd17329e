#pragma once

#include "model/AudioChannelRoute.h"

#include <QList>

#include <optional>

namespace corvallet {

// What the player manager needs of the audio feeder of the loaded file:
// the feeder (or an adapter over it) implements this, and the application
// installs the factory that makes one per file.
class PlaybackFeederControl {
public:
    virtual ~PlaybackFeederControl() = default;
    // Starts sending the file's audio from `time` (seconds).
    virtual void start(double time) = 0;
    // Stops synchronously on the feeder's own queue: no chunk of the old
    // position leaves after this returns.
    virtual void stop() = 0;
    // Logical output of each audio track, by track index, over `outputCount` outputs.
    virtual void setLogicalTrackMap(const QList<int>& map, int outputCount) = 0;
    // The recording's channel map (none or empty: plain track mode); takes
    // effect at the next start. A feeder without channel routing ignores it.
    virtual void setChannelRoutes(const std::optional<QList<AudioChannelRoute>>& routes) { (void)routes; }
};

}  // namespace corvallet
