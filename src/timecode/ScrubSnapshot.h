#pragma once

#include <QString>

#include <optional>

namespace corvallet {

// What the player says about one playhead time when the operator drags or
// seeks: the recording's timecode there and whether it may go out now.
struct ScrubSnapshot {
    QString timecode;
    double fps = 25;
    bool dropFrame = false;
    // The recording's timecode is not trustworthy at that time.
    bool held = false;
    // Why commands to the rig are blocked now; none when they may go out.
    std::optional<QString> gateReason;
    bool playing = false;
};

}  // namespace corvallet
