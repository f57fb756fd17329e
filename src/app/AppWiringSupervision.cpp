// The watch over the running take: the recorder's time, its live file, its
// growth, picture stalls and the programme source's recovery.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "app/RecordingSupervisor.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "osc/OSCManager.h"
#include "recorder/RecordingManager.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

namespace corvallet {

void AppDelegate::wireRecordingSupervision()
{
    RecordingSupervisor::Managers managers;
    managers.appState = &m_managers.appState();
    managers.recorder = &m_managers.recordingManager();
    managers.cues = &m_managers.cueManager();
    managers.osc = &m_managers.oscManager();
    managers.camera = &m_managers.cameraManager();
    managers.ndi = &m_managers.ndiManager();
    m_recordingSupervisor = std::make_unique<RecordingSupervisor>(std::move(managers), m_managers.mainScheduler());
    m_recordingSupervisor->install(m_subscriptions);
}

}  // namespace corvallet
