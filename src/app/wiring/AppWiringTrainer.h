#pragma once

namespace corvallet {

class AppManagers;
class AppMenuBar;
class WindowRegistry;

// The show-calling trainer window ("show-calling-trainer"): its screen over
// the application's main player, project, cue reader and account.
void registerShowCallingTrainerWindow(WindowRegistry& registry, AppManagers& managers);
// "Show Calling Trainer" (Ctrl+Alt+4) at the end of the View menu's
// window commands, after the stage visualiser's; opens or raises the window.
void installShowCallingTrainerMenuItem(AppMenuBar& menus, WindowRegistry& registry);

}  // namespace corvallet
