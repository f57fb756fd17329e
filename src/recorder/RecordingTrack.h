#pragma once

#include "audio/AudioTrack.h"

#include <QString>

#include <optional>

namespace corvallet {

// One recorded mono audio track of a take, built by the live screen from a
// project track.
struct RecordingTrack {
    QString name;
    int channelIndex = 0;
    std::optional<QString> deviceUID;  // none: the programme device
    float gain = 1.0f;
    AudioDSPFilters filters;
};

}  // namespace corvallet
