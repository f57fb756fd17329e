// The application's commands: the menu bar, the project commands and the
// screens' save request, the playback keys, the autosave, and the launch and
// quit handlers (AppCommands).

#include "app/AppDelegate.h"

#include "app/AppCommands.h"
#include "app/AppManagers.h"
#include "app/MainWindowBanners.h"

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
    hookStageDisplayMenus();
    installMainWindowBanners(window, m_managers, registry);
    installShowBible(window);
    installCompare(window);
}

}  // namespace corvallet
