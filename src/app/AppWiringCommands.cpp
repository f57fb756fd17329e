// The application's commands: the menu bar, the project commands and the
// screens' save request, the playback keys, the autosave, and the launch and
// quit handlers (AppCommands).

#include "app/AppWiringCommands.h"

#include "app/AppCommands.h"
#include "app/AppManagers.h"
#include "app/AppMenuBar.h"
#include "app/AppWiringOverlays.h"
#include "app/AppWiringSimulator.h"
#include "app/AppWiringStage.h"
#include "app/MainWindowBanners.h"
#include "appstate/AppState.h"

#include <QMainWindow>
#include <QPointer>

namespace corvallet {

void wireCommands(AppManagers& managers, std::unique_ptr<AppCommands>& commands)
{
    if (!commands)
        commands = std::make_unique<AppCommands>(managers);
    commands->start();
}

}  // namespace corvallet
