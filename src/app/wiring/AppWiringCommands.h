#pragma once

#include <memory>

namespace corvallet {

class AppCommands;
class AppManagers;

// The application's commands: the menu bar, the project commands and the
// screens' save request, the playback keys, the autosave, and the launch and
// quit handlers (AppCommands). Made when first needed (the playback wiring
// and the live screen may come first), started each time.
void wireCommands(AppManagers& managers, std::unique_ptr<AppCommands>& commands);

}  // namespace corvallet
