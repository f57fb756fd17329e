#pragma once

#include "audio/AudioSetupManager.h"
#include "support/TestSupport.h"

#include <QString>

#include <optional>

namespace corvallet::test {

// The audio setup's listed input of `uid`, after listings until it is there
// (none when it never is): a device a test just made (a JACK client of its
// own) shows up at a later listing.
inline std::optional<AudioDevice> listedInput(AudioSetupManager& audio, const QString& uid)
{
    std::optional<AudioDevice> device;
    waitUntil([&] {
        bool listed = false;
        audio.refreshDevices([&listed] { listed = true; });
        if (!waitUntil([&listed] { return listed; }))
            return false;
        for (const AudioDevice& candidate : audio.inputDevices())
            if (candidate.uid == uid)
                device = candidate;
        return device.has_value();
    });
    return device;
}

}  // namespace corvallet::test
