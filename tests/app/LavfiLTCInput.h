#pragma once

// A tape played to the running application: samples written to a WAV file
// that FFmpeg's lavfi plays in real time as its programme input and its LTC
// input (channel 1), with the live view started.

#include "app/managers/AppManagers.h"
#include "audio/AudioSetupManager.h"
#include "support/LTCTakeSupport.h"
#include "support/TestSupport.h"
#include "video/CameraManager.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <vector>

namespace corvallet::test {

// `file` is written in `folder`; the input is listed as `name`. Returns once
// the live view shows its first picture.
inline void playThroughLavfi(AppManagers& managers, const QString& folder, const QString& file, const QString& name,
                             const std::vector<float>& samples)
{
    AudioSetupManager& audio = managers.audioSetup();
    CameraManager& camera = managers.cameraManager();
    ASSERT_TRUE(waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));
    const QString wav = folder + QLatin1Char('/') + file;
    ASSERT_NO_FATAL_FAILURE(writePcm16Wav(wav, samples, 48000));
    AudioDevice input;
    input.uid = QStringLiteral("lavfi:amovie=") + wav;
    input.name = name;
    input.inputChannels = 1;
    audio.setPgmDevice(input);
    audio.setLtcDevice(input);
    audio.setLtcChannelIndex(0);
    const CaptureDeviceRef device = camera.audioCaptureDevice(input.uid);
    ASSERT_TRUE(device);
    camera.setPgmAudio(CameraManager::PGMAudio{device, input.uid});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    ASSERT_TRUE(waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20)));
}

}  // namespace corvallet::test
