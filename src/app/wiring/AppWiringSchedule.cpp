// The recording schedule: the runner's project hooks, its attachment to the
// application state (once per process), and its launch prompt and skipped-slot
// message as notices.

#include "app/wiring/AppWiringSchedule.h"

#include "app/menus/AppCommands.h"
#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "app/menus/AppProjectCommands.h"
#include "appstate/AppState.h"
#include "log/AlertCenter.h"
#include "log/AppNotice.h"
#include "project/ProjectManager.h"
#include "project/ScheduledRecordingManager.h"

#include <QPointer>

namespace corvallet {

void wireSchedule(AppManagers& managers, Subscriptions& subscriptions, QObject* context, const std::unique_ptr<AppCommands>& commands)
{
    ScheduledRecordingManager& runner = managers.scheduledRecording();
    QPointer<ProjectManager> project(&managers.projectManager());
    QPointer<AppState> state(&managers.appState());
    // The show the slot names: unsaved changes of the open show are saved
    // first (a failed save does not stop the switch), then the show is read
    // off the main thread and opened as Open Recent does.
    QPointer<QObject> self(context);
    const std::unique_ptr<AppCommands>* appCommands = &commands;
    subscriptions += QObject::connect(&runner, &ScheduledRecordingManager::projectOpenRequested, context,
                                      [self, appCommands, project, state](const QUrl& url) {
        if (!self || !project || !state || !*appCommands)
            return;
        QPointer<AppProjectCommands> commands(&(*appCommands)->projectCommands());
        const auto open = [commands, url] {
            if (commands)
                commands->openRecentProject(url);
        };
        if (project->isDirty() && project->projectURL()) {
            commands->saveOrSaveAs([open](bool) { open(); });
            return;
        }
        open();
    });
    runner.setCurrentProjectURLProvider([project]() -> std::optional<QUrl> {
        return project ? project->projectURL() : std::nullopt;
    });
    QPointer<ScheduledRecordingManager> weakRunner(&runner);
    QPointer<AlertCenter> alerts(&managers.alerts());
    const auto showLaunchPrompt = [weakRunner, alerts] {
        if (!weakRunner || !alerts || !weakRunner->launchPrompt())
            return;
        AppNotice notice;
        notice.style = AppNotice::Style::card;
        notice.key = QStringLiteral("schedule-launch-prompt");
        notice.title = QStringLiteral("Scheduled Recording");
        notice.message = QStringLiteral("Corvallet started during a scheduled recording slot. Start recording now?");
        AppNotice::Action start;
        start.title = QStringLiteral("Start Recording");
        start.role = AppNotice::Action::Role::prominent;
        start.run = [weakRunner] {
            if (weakRunner && weakRunner->launchPrompt())
                weakRunner->answerLaunchPrompt(true);
        };
        AppNotice::Action notNow;
        notNow.title = QStringLiteral("Not Now");
        notNow.run = [weakRunner] {
            if (weakRunner && weakRunner->launchPrompt())
                weakRunner->answerLaunchPrompt(false);
        };
        notice.actions = {start, notNow};
        alerts->post(notice);
    };
    const auto showSkippedSlot = [weakRunner, alerts] {
        if (!weakRunner || !alerts || !weakRunner->skippedSlotMessage())
            return;
        AppNotice notice;
        notice.title = QStringLiteral("Scheduled Recording Skipped");
        notice.message = *weakRunner->skippedSlotMessage();
        notice.isWarning = true;
        alerts->post(notice);
        weakRunner->clearSkippedSlotMessage();
    };
    subscriptions.add(
        QObject::connect(&runner, &ScheduledRecordingManager::launchPromptChanged, &runner, showLaunchPrompt));
    subscriptions.add(
        QObject::connect(&runner, &ScheduledRecordingManager::skippedSlotMessageChanged, &runner, showSkippedSlot));

    // The timer, the recording-flag subscription and the launch prompt start
    // once; a second wiring step only replaces the hooks.
    if (!runner.isAttached())
        runner.attach(managers.appState());
}

}  // namespace corvallet
