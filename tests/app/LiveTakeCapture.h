#pragma once

// The capture a live take is recorded from in the application tests: the
// programme input is the JACK server's first capture device, the picture the
// Test Pattern, zoomed into a small crop to keep the encoder light; H.264 at
// low quality in a dress rehearsal session.

#include "WiredApp.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "recorder/RecordingManager.h"
#include "video/CameraManager.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>

namespace corvallet::test {

inline void startLiveTakeCapture(AppManagers& m)
{
    AudioSetupManager& audio = m.audioSetup();
    ASSERT_TRUE(waitUntil([&] { return audio.hasRestoredSettings(); }));
    ASSERT_FALSE(audio.inputDevices().isEmpty());
    const AudioDevice programme = audio.inputDevices().first();
    ASSERT_EQ(programme.uid, QStringLiteral("JACK:system"));
    audio.setPgmDevice(programme);
    CameraManager& camera = m.cameraManager();
    ASSERT_TRUE(waitUntil([&] { return camera.selectedCamera() != nullptr; }));
    const CaptureDeviceRef input = camera.audioCaptureDevice(programme.uid);
    ASSERT_TRUE(input);
    camera.setPgmAudio(CameraManager::PGMAudio{input, programme.uid});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    ASSERT_TRUE(waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20)));
    m.recordingManager().setZoom(4.0, QPointF(0.5, 0.5));
    AppState& state = m.appState();
    state.setVideoCodec(VideoCodec::h264);
    state.setVideoQuality(VideoQuality::low);
    state.setSessionType(SessionType::dressRehearsal);
}

// The application's takes: dress rehearsals of "Hamlet" in `codec` at
// `quality` into its folder's "Takes".
inline void setUpDressRehearsalTakes(WiredApp& app, VideoCodec codec = VideoCodec::h264,
                                     VideoQuality quality = VideoQuality::low)
{
    AppState& state = app.managers->appState();
    state.setVideoCodec(codec);
    state.setVideoQuality(quality);
    state.setSessionType(SessionType::dressRehearsal);
    const QString folder = app.folder + QStringLiteral("/Takes");
    QDir().mkpath(folder);
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));
}

// That capture, and a take of "Hamlet" into `folder` started by a record
// request as the operator's would, running half a second.
inline void recordLiveTake(AppManagers& m, const QString& folder)
{
    ASSERT_NO_FATAL_FAILURE(startLiveTakeCapture(m));
    AppState& state = m.appState();
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));
    state.setRequestRecord(true);
    const bool recorded = waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 0.5; },
                                    std::chrono::seconds(90));
    if (!recorded)
        AppLogManager::shared().flush();
    ASSERT_TRUE(recorded) << "recording " << state.isRecording() << " at " << state.recordingTimestamp
                          << " s; the log says:\n"
                          << AppLogManager::shared().recentEntriesText(200, 200000).toStdString();
}

}  // namespace corvallet::test
