// The overlay burnt into the recorded picture: the recorder's renderer, the
// picture-in-picture feeds it reads and the show folder its image widgets'
// files are found in.

#include "app/wiring/AppWiringOverlayRenderer.h"

#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "app/links/OverlayRendererLink.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "video/PiPFrameStore.h"

#include <QPointer>

namespace corvallet {

void wireOverlayRenderer(AppManagers& managers, Subscriptions& subscriptions)
{
    std::shared_ptr<OverlayRendererLink> link = managers.overlayRenderer();
    link->renderer().setPiPFrameSource([](const QString& key) { return PiPFrameStore::shared().image(key); });
    managers.recordingManager().setOverlay(link);

    ProjectManager& project = managers.projectManager();
    const auto applyFolder = [link, project = QPointer<ProjectManager>(&project)] {
        const auto url = project ? project->projectFolderURL() : std::nullopt;
        link->renderer().setShowFolder(url ? url->toLocalFile() : QString());
    };
    applyFolder();
    subscriptions.add(QObject::connect(&project, &ProjectManager::projectURLChanged, &project, applyFolder));
}

}  // namespace corvallet
