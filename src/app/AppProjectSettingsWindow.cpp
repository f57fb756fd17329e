/*
 * Registers a factory under the "project-settings" id that builds the settings sheet from the
 * shared managers, plus two callbacks that lead back to the window registry. The factory runs
 * after registration has returned, so it captures a pointer to the managers, which must still
 * exist when the window is opened.
 */
#include "app/AppProjectSettingsWindow.h"

#include "app/AppManagers.h"
#include "account/AccountManager.h"
#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "osc/OSCManager.h"
#include "project/ProjectManager.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/projectsettings/ProjectSettingsSheet.h"

#include <QPointer>

namespace corvallet {

void registerProjectSettingsWindow(WindowRegistry& registry, AppManagers& managers)
{
    AppManagers* all = &managers;
    QPointer<WindowRegistry> windows(&registry);
    registry.registerWindow(QStringLiteral("project-settings"), [all, windows]() -> QWidget* {
        ProjectSettingsSheet::Managers shared;
        shared.appState = &all->appState();
        shared.project = &all->projectManager();
        shared.cues = &all->cueManager();
        shared.osc = &all->oscManager();
        shared.cloud = &all->notesCloudClient();
        shared.account = &all->accountManager();
        // Must name the same id as the registration above, or the sheet could not close its own
        // window. With the registry gone, both callbacks do nothing.
        shared.close = [windows] {
            if (windows)
                windows->close(QStringLiteral("project-settings"));
        };
        shared.openSettings = [windows] {
            if (windows)
                windows->open(PreferencesWindow::windowID());
        };
        return new ProjectSettingsSheet(shared);
    });
}

}  // namespace corvallet
