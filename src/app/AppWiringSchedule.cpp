// The recording schedule: the runner's project hooks and its attachment to
// the application state, once per process.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "project/ProjectManager.h"
#include "project/ScheduledRecordingManager.h"

#include <QPointer>

namespace corvallet {

void AppDelegate::wireSchedule()
{
    ScheduledRecordingManager& runner = m_managers.scheduledRecording();
    QPointer<ProjectManager> project(&m_managers.projectManager());
    QPointer<AppState> state(&m_managers.appState());
    runner.openProject = [project, state](const QUrl& url) {
        if (project && state)
            project->openProject(url, *state, true);
    };
    runner.currentProjectURL = [project]() -> std::optional<QUrl> {
        return project ? project->projectURL() : std::nullopt;
    };
    // The timer, the recording-flag subscription and the launch prompt start
    // once; a second wiring step only replaces the hooks.
    if (!runner.isAttached())
        runner.attach(m_managers.appState());
}

}  // namespace corvallet
