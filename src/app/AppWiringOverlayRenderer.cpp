// The overlay burnt into the recorded picture: the recorder's renderer, the
// picture-in-picture feeds it reads and the show folder its image widgets'
// files are found in.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "app/OverlayRendererLink.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "video/PiPFrameStore.h"

#include <QPointer>

namespace corvallet {

void AppDelegate::wireOverlayRenderer()
{
    std::shared_ptr<OverlayRendererLink> link = m_managers.overlayRenderer();
    link->renderer().setPiPFrameSource([](const QString& key) { return PiPFrameStore::shared().image(key); });
    m_managers.recordingManager().setOverlay(link);

    ProjectManager& project = m_managers.projectManager();
    const auto applyFolder = [link, project = QPointer<ProjectManager>(&project)] {
        const auto url = project ? project->projectFolderURL() : std::nullopt;
        link->renderer().setShowFolder(url ? url->toLocalFile() : QString());
    };
    applyFolder();
    m_subscriptions.add(QObject::connect(&project, &ProjectManager::projectURLChanged, &project, applyFolder));
}

}  // namespace corvallet
