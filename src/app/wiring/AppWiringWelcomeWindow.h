#pragma once

namespace corvallet {

class AppManagers;
class AppProjectCommands;
class WindowRegistry;

// The "welcome" window (File and Window > Welcome to Corvallet, and the
// launch decision): the LauncherView over the project manager's recent
// projects, opening shows through the File menu's project commands, the
// new-show wizard, the crew monitor and the account window by identifier,
// the application's update check and the maker's pages in the browser.
void registerWelcomeWindow(WindowRegistry& registry, AppManagers& managers, AppProjectCommands& projectCommands);

}  // namespace corvallet
