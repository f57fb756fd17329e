// The take writer in the running application: the programme frames of the
// camera and of the NDI receiver, each only while the programme source names
// it, and every captured audio buffer with its device's unique ID reach the
// recorder on the capture threads; the backup mirror's settings reach it
// as they change; its finalising state reaches the
// application state (which keeps this computer awake for it).

#include "app/managers/AppManagers.h"

#include "appstate/AppState.h"
#include "appstate/ProgramSourceGate.h"
#include "recorder/MirrorConfiguration.h"
#include "recorder/RecordingManager.h"
#include "timeshift/TimeshiftCoordinator.h"
#include "recording/MirrorSettings.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QPointer>

namespace corvallet {

void AppManagers::wireRecorder()
{
    RecordingManager* recorder = m_recordingManager.get();
    const ProgramSourceGate* source = &m_appState->videoSourceGate();
    m_recorderFeedGate = std::make_shared<AppCapturedAudioGate>();
    m_cameraManager->setOnVideoFrame([gate = m_recorderFeedGate, source, recorder](const VideoSample& sample) {
        if (const AppCapturedAudioGate::Pass pass{*gate})
            if (source->mode() == VideoSourceMode::camera)
                recorder->appendVideo(sample);
    });
    m_ndiManager->setOnVideoFrame([gate = m_recorderFeedGate, source, recorder](const VideoSample& sample) {
        if (const AppCapturedAudioGate::Pass pass{*gate})
            if (source->mode() == VideoSourceMode::ndi)
                recorder->appendVideo(sample);
    });
    // Every captured buffer goes to the take writer, then to TimeWarp's ring.
    m_cameraManager->setOnAudioBuffer([gate = m_recorderFeedGate, recorder, timeshiftGate = m_timeshiftFeedGate,
                                       timeshift = m_timeshift.get()](const AudioBuffer& buffer, const QString& uid) {
        if (const AppCapturedAudioGate::Pass pass{*gate})
            recorder->appendAudio(buffer, uid);
        if (timeshiftGate && timeshift)
            if (const AppCapturedAudioGate::Pass pass{*timeshiftGate})
                timeshift->appendAudioBuffer(buffer, uid);
    });
    // The backup mirror's settings as they stand; a take reads them when armed.
    const auto applyMirror = [recorder, mirror = m_mirrorSettings.get()] {
        recorder->setMirrorConfiguration(MirrorConfiguration{mirror->enabled(), mirror->clean(), mirror->folder()});
    };
    applyMirror();
    connect(m_mirrorSettings.get(), &MirrorSettings::settingsChanged, recorder, applyMirror);
    connect(recorder, &RecordingManager::isFinalizingChanged, m_appState.get(),
            [state = QPointer<AppState>(m_appState.get())](bool finalizing) {
                if (state)
                    state->setIsFinalizingRecording(finalizing);
            });
}

void AppManagers::unwireRecorder()
{
    // Waits for the calls under way; the NDI receiver is gone by now.
    m_recorderFeedGate->close();
    m_cameraManager->setOnVideoFrame({});
    m_cameraManager->setOnAudioBuffer({});
}

}  // namespace corvallet
