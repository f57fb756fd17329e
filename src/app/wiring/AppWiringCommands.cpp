// The application's commands: the menu bar, the project commands and the
// screens' save request, the playback keys, the autosave, and the launch and
// quit handlers (AppCommands).

#include "app/wiring/AppWiringCommands.h"

#include "app/menus/AppCommands.h"
#include "app/managers/AppManagers.h"

namespace corvallet {

void wireCommands(AppManagers& managers, std::unique_ptr<AppCommands>& commands)
{
    if (!commands)
        commands = std::make_unique<AppCommands>(managers);
    commands->start();
}

}  // namespace corvallet
