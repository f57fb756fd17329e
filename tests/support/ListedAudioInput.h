#pragma once

#include "audio/AudioSetupManager.h"
#include "video/CameraManager.h"
#include "support/TestSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>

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

// The JACK input of `uid` made the programme sound of the live view: chosen
// in the audio setup and the camera, the session running, its first picture
// in and the sound capture on that device. A failure says which step.
inline ::testing::AssertionResult useAsProgrammeInput(AudioSetupManager& audio, CameraManager& camera, const QString& uid)
{
    const std::optional<AudioDevice> programme = listedInput(audio, uid);
    if (!programme)
        return ::testing::AssertionFailure() << "the input " << uid.toStdString() << " was never listed";
    audio.setPgmDevice(programme);
    camera.setPgmAudio(CameraManager::PGMAudio{camera.audioCaptureDevice(uid), uid});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    if (!waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(60)))
        return ::testing::AssertionFailure() << "the live view showed no picture";
    if (!waitUntil([&] { return camera.audioCaptureStatus().primaryAudioDeviceUID == uid; }))
        return ::testing::AssertionFailure() << "the sound capture never took " << uid.toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace corvallet::test
