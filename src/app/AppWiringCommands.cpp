// The application's commands: the menu bar, the project commands and the
// screens' save request, the playback keys, the autosave, and the launch and
// quit handlers (AppCommands).

#include "app/AppDelegate.h"

#include "app/AppCommands.h"
#include "app/AppManagers.h"
#include "app/AppMenuBar.h"
#include "app/AppWiringOverlays.h"
#include "app/AppWiringShowChat.h"
#include "app/AppWiringSimulator.h"
#include "app/AppWiringStage.h"
#include "app/AppWiringTrainer.h"
#include "app/MainWindowBanners.h"
#include "appstate/AppState.h"

#include <QMainWindow>
#include <QPointer>

namespace corvallet {

void AppDelegate::wireCommands()
{
    if (!m_commands)
        m_commands = std::make_unique<AppCommands>(m_managers);
    m_commands->start();
}

void AppDelegate::installMenuBar(QMainWindow& window, WindowRegistry& registry)
{
    if (!m_commands)
        wireCommands();
    m_commands->installMenuBar(window, registry);
    if (AppMenuBar* menus = m_commands->menuBar())
        installSimulateCuesMenuItem(*menus, registry);
    if (AppMenuBar* menus = m_commands->menuBar())
        installStageVisualizerMenuItem(*menus, registry);
    if (AppMenuBar* menus = m_commands->menuBar())
        installShowCallingTrainerMenuItem(*menus, registry);
    hookStageDisplayMenus();
    hookStageMessagesWindow(registry);
    if (AppMenuBar* menus = m_commands->menuBar()) {
        QPointer<QMainWindow> main(&window);
        installOverlayLayoutFileItems(*menus, m_managers.appState(), [main]() -> QWidget* { return main.data(); });
    }
    hookCrewMonitor(registry);
    if (AppMenuBar* menus = m_commands->menuBar())
        installShowChatWindow(*menus, registry, m_managers);
    installMainWindowBanners(window, m_managers, registry);
    installShowBible(window);
    installCompare(window);
}

}  // namespace corvallet
