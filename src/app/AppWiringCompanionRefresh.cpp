// The control surface's one-second refresh of every status value.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "app/CompanionRefresh.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "osc/OSCManager.h"
#include "project/ProjectManager.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"
#include "video/NDISendManager.h"

namespace corvallet {

void AppDelegate::wireCompanionRefresh()
{
    // Wiring again replaces the refresh rather than adding a second one.
    delete findChild<CompanionRefresh*>(QString(), Qt::FindDirectChildrenOnly);
    new CompanionRefresh({QPointer<AppState>(&m_managers.appState()), QPointer<OSCManager>(&m_managers.oscManager()),
                          QPointer<NDISendManager>(&m_managers.ndiSendManager()),
                          QPointer<CueManager>(&m_managers.cueManager()), QPointer<NDIManager>(&m_managers.ndiManager()),
                          QPointer<CameraManager>(&m_managers.cameraManager()),
                          QPointer<ProjectManager>(&m_managers.projectManager())},
                         m_managers.mainScheduler(), this);
}

}  // namespace corvallet
