// The watch over the running take: the recorder's time, its live file, its
// growth, picture stalls and the programme source's recovery.

#include "app/wiring/AppWiringSupervision.h"

#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "app/links/RecordingSupervisor.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "osc/OSCManager.h"
#include "recorder/RecordingManager.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

namespace corvallet {

std::unique_ptr<RecordingSupervisor> wireRecordingSupervision(AppManagers& app, Subscriptions& subscriptions)
{
    RecordingSupervisor::Managers managers;
    managers.appState = &app.appState();
    managers.recorder = &app.recordingManager();
    managers.cues = &app.cueManager();
    managers.osc = &app.oscManager();
    managers.camera = &app.cameraManager();
    managers.ndi = &app.ndiManager();
    auto supervisor = std::make_unique<RecordingSupervisor>(std::move(managers), app.mainScheduler());
    supervisor->install(subscriptions);
    return supervisor;
}

}  // namespace corvallet
