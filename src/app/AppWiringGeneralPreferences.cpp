/*
 * Places the General tab in a preferences window and later gives it the actions that need the
 * running application. The tab is created first, without project commands; when the registry
 * reports the preferences window open, the tab is looked up inside it and receives the project
 * section and, if a quit function was supplied, the reset action.
 */
#include "app/AppWiringGeneralPreferences.h"

#include "account/Analytics.h"
#include "account/CrashReporter.h"
#include "app/AppManagers.h"
#include "ui/preferences/GeneralPreferencesTab.h"
#include "app/AppProjectCommands.h"
#include "app/LaunchGuard.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QCoreApplication>
#include <QPointer>

namespace corvallet {

void addGeneralPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    auto* tab = new GeneralPreferencesTab(managers.defaults(), Analytics::shared(), nullptr, &CrashReporter::shared());
    window.insertTab(0, GeneralPreferencesTab::tabTitle(), GeneralPreferencesTab::tabSymbol(), tab);
}

void wireGeneralPreferencesProject(WindowRegistry& registry, AppManagers& managers, AppProjectCommands& commands,
                                   std::function<void()> quit)
{
    const QPointer<WindowRegistry> windows(&registry);
    const QPointer<AppProjectCommands> project(&commands);
    // The commands object is the context, so the link ends with it; the managers are held by
    // reference and must outlive the link.
    QObject::connect(&registry, &WindowRegistry::windowOpened, &commands, [windows, project, &managers, quit](const QString& id) {
        if (!windows || !project || id != PreferencesWindow::windowID())
            return;
        auto* tab = windows->window(id) ? windows->window(id)->findChild<GeneralPreferencesTab*>() : nullptr;
        if (!tab)
            return;
        GeneralPreferencesTab::ProjectActions actions;
        actions.newProject = [project] { if (project) project->newProject(); };
        actions.open = [project] { if (project) project->openProject(); };
        actions.save = [project] { if (project) project->saveOrSaveAs(); };
        actions.saveAs = [project] { if (project) project->saveAs(); };
        tab->addProjectSection(managers.projectManager(), std::move(actions));
        if (quit) {
            tab->setResetAction([quit] {
                // Quits only once the relaunch reports success; after a failure the application
                // keeps running.
                if (LaunchGuard::relaunchWithReset(QCoreApplication::applicationFilePath(), QCoreApplication::applicationPid()))
                    quit();
            });
        }
    });
}

}  // namespace corvallet
