#pragma once

#include <functional>

namespace corvallet {

class AppManagers;
class AppProjectCommands;
class PreferencesWindow;
class WindowRegistry;

// Puts the "General" tab first in a preferences window: its usage statistics
// switch writes the opt-out into the application's defaults and into the
// process-wide usage analytics.
void addGeneralPreferencesTab(PreferencesWindow& window, AppManagers& managers);

// Gives the tab the application's commands once a preferences window opens:
// its "Project" section the File menu's New, Open, Save and Save As, its
// reset the relaunch with every setting cleared (`quit` ends this instance).
void wireGeneralPreferencesProject(WindowRegistry& registry, AppManagers& managers, AppProjectCommands& commands,
                                   std::function<void()> quit = {});

}  // namespace corvallet
