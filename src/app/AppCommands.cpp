/*
 * Creates the objects behind the menus, playback keys, service handlers, section exports and
 * autosave, and owns them from construction on. Creating them sets none of them going: start()
 * starts autosave and installs the service handlers, while installMenuBar() ties the project
 * commands to a window. The menu bar gets plain pointers to the command objects kept here and does
 * not own them.
 */
#include "app/AppCommands.h"

#include "app/AppFeedbackForms.h"
#include "app/AppManagers.h"
#include "app/AppMenuBar.h"
#include "app/AppPlaybackCommands.h"
#include "app/AppProjectCommands.h"
#include "app/AppSectionExports.h"
#include "app/AppServiceHandlers.h"
#include "app/PlaybackKeyMonitor.h"
#include "app/ProjectAutosave.h"

#include <QMainWindow>
#include <QPointer>

namespace corvallet {

AppCommands::AppCommands(AppManagers& managers, QObject* parent)
    : QObject(parent), m_managers(managers), m_forms(std::make_unique<AppFeedbackForms>()),
      m_projectCommands(std::make_unique<AppProjectCommands>(managers.projectManager(), managers.appState(),
                                                             managers.alerts())),
      m_playbackCommands(std::make_unique<AppPlaybackCommands>(managers.appState(), managers.cueManager())),
      m_playbackKeys(std::make_unique<PlaybackKeyMonitor>(*m_playbackCommands)),
      m_serviceHandlers(std::make_unique<AppServiceHandlers>(managers)),
      m_sectionExports(std::make_unique<AppSectionExports>(managers.log()))
{
    // Autosave holds a guarded pointer: once the project commands are gone a save request does
    // nothing, and its `done` is not called either.
    QPointer<AppProjectCommands> commands(m_projectCommands.get());
    m_autosave = std::make_unique<ProjectAutosave>(
        managers.projectManager(), managers.defaults(), managers.mainScheduler(), managers.log(),
        [commands](std::function<void(bool)> done) {
            if (commands)
                commands->saveOrSaveAs(std::move(done));
        });
}

AppCommands::~AppCommands() = default;

void AppCommands::start()
{
    if (m_started)
        return;
    m_started = true;
    m_autosave->start();
    m_serviceHandlers->install();
}

void AppCommands::installMenuBar(QMainWindow& window, WindowRegistry& registry)
{
    // The window and registry are replaced on every call, but the menu bar is built on the first
    // call only and stays with that call's window and registry.
    m_projectCommands->setWindow(&window);
    m_projectCommands->setRegistry(&registry);
    if (!m_menuBar) {
        AppMenuBar::Parts parts;
        parts.appState = &m_managers.appState();
        parts.projectManager = &m_managers.projectManager();
        parts.defaults = &m_managers.defaults();
        parts.registry = &registry;
        parts.projectCommands = m_projectCommands.get();
        parts.playback = m_playbackCommands.get();
        parts.forms = m_forms.get();
        m_menuBar = std::make_unique<AppMenuBar>(std::move(parts));
        m_menuBar->install(window);
    }
    m_playbackKeys->install();
}

}  // namespace corvallet
