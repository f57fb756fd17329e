// The control surface's one-second refresh of every status value.

#include "app/wiring/AppWiringCompanionRefresh.h"

#include "app/managers/AppManagers.h"
#include "app/links/CompanionRefresh.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "osc/OSCManager.h"
#include "project/ProjectManager.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"
#include "video/NDISendManager.h"

namespace corvallet {

void wireCompanionRefresh(AppManagers& managers, QObject* context)
{
    // Wiring again replaces the refresh rather than adding a second one.
    delete context->findChild<CompanionRefresh*>(QString(), Qt::FindDirectChildrenOnly);
    new CompanionRefresh({QPointer<AppState>(&managers.appState()), QPointer<OSCManager>(&managers.oscManager()),
                          QPointer<NDISendManager>(&managers.ndiSendManager()),
                          QPointer<CueManager>(&managers.cueManager()), QPointer<NDIManager>(&managers.ndiManager()),
                          QPointer<CameraManager>(&managers.cameraManager()),
                          QPointer<ProjectManager>(&managers.projectManager())},
                         managers.mainScheduler(), context);
}

}  // namespace corvallet
