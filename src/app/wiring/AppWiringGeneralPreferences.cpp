/*
 * Sets up the General tab in two stages: a factory creates the bare page, and a later step adds
 * what depends on the application's commands. That step starts when the registry reports the
 * preferences window open, and runs again for General pages the window builds afterwards. Registry
 * and commands are held through QPointer, but the managers by plain reference, so they must
 * outlive the window and these connections.
 */
#include "app/wiring/AppWiringGeneralPreferences.h"

#include "account/Analytics.h"
#include "account/CrashReporter.h"
#include "app/managers/AppManagers.h"
#include "ui/preferences/GeneralPreferencesTab.h"
#include "app/menus/AppProjectCommands.h"
#include "app/managers/LaunchGuard.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QCoreApplication>
#include <QPointer>

namespace corvallet {

void addGeneralPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    // Built anew each time the tab is shown; the project section joins each
    // build (wireGeneralPreferencesProject).
    window.addTabFactory(GeneralPreferencesTab::tabTitle(), GeneralPreferencesTab::tabSymbol(), [&managers](QWidget*) {
        return new GeneralPreferencesTab(managers.defaults(), Analytics::shared(), nullptr, &CrashReporter::shared());
    });
}

void wireGeneralPreferencesProject(WindowRegistry& registry, AppManagers& managers, AppProjectCommands& commands,
                                   std::function<void()> quit)
{
    const QPointer<WindowRegistry> windows(&registry);
    const QPointer<AppProjectCommands> project(&commands);
    // The General tab is built anew each time it is shown: every build gets
    // the project section and the reset.
    const auto complete = [project, &managers, quit](GeneralPreferencesTab& tab) {
        GeneralPreferencesTab::ProjectActions actions;
        // Each action checks the pointer when it is triggered, so it does nothing once the
        // commands object is gone.
        actions.newProject = [project] { if (project) project->newProject(); };
        actions.open = [project] { if (project) project->openProject(); };
        actions.save = [project] { if (project) project->saveOrSaveAs(); };
        actions.saveAs = [project] { if (project) project->saveAs(); };
        tab.addProjectSection(managers.projectManager(), std::move(actions));
        // With an empty quit function, which is the default, the tab gets no reset action.
        if (quit) {
            tab.setResetAction([quit] {
                LaunchGuard::relaunchWithReset(QCoreApplication::applicationFilePath(), QCoreApplication::applicationPid(),
                                               nullptr, [quit](bool started) {
                                                   // This instance ends only after the relaunch reports
                                                   // a start; if it fails, the application keeps
                                                   // running.
                                                   if (started)
                                                       quit();
                                               });
            });
        }
    };
    QObject::connect(&registry, &WindowRegistry::windowOpened, &commands, [windows, project, complete](const QString& id) {
        if (!windows || !project || id != PreferencesWindow::windowID())
            return;
        auto* window = qobject_cast<PreferencesWindow*>(windows->window(id));
        if (!window)
            return;
        // A General tab built before this handler runs has already missed the connection below, so
        // it is looked up here. The lookup gives null when no such tab exists yet.
        if (auto* tab = window->findChild<GeneralPreferencesTab*>())
            complete(*tab);
        // Later builds arrive here; pages of other types fail the cast and are left alone.
        QObject::connect(window, &PreferencesWindow::tabBuilt, project, [complete](QWidget* page) {
            if (auto* tab = qobject_cast<GeneralPreferencesTab*>(page))
                complete(*tab);
        });
    });
}

}  // namespace corvallet
