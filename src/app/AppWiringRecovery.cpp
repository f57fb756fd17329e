// Launch: the take a crash interrupted comes back into the library, with its
// cues, before any take of this launch can start.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "cues/InterruptedTakeRecovery.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "project/ProjectManager.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

namespace corvallet {

void AppDelegate::recoverInterruptedTake(std::function<void(std::optional<QString> take)> done)
{
    // The marker is taken on the main thread, in memory only, so a take this
    // launch starts can never have its own marker consumed by the recovery;
    // the store's own writer thread puts the removal on disk.
    const std::optional<QString> marked = InterruptedTakeRecovery::takeMarker(m_managers.defaults());
    if (!marked) {
        if (done)
            done(std::nullopt);
        return;
    }
    InterruptedTakeRecovery::Environment environment;
    environment.log = &m_managers.log();
    QPointer<ProjectManager> project(&m_managers.projectManager());
    QThreadPool::globalInstance()->start([path = *marked, environment, project, done] {
        const std::optional<QString> take = InterruptedTakeRecovery::recoverTake(path, environment);
        runOnMain([take, project, done] {
            if (take && project)
                project->addRecordingFile(QUrl::fromLocalFile(*take), QFileInfo(*take).fileName(), std::nullopt, false);
            if (done)
                done(take);
        });
    });
}

}  // namespace corvallet
