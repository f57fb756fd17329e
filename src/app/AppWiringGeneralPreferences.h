#pragma once

namespace corvallet {

class AppManagers;
class AppProjectCommands;
class PreferencesWindow;
class WindowRegistry;

// Puts the "General" tab first in a preferences window: its usage statistics
// switch writes the opt-out into the application's defaults and into the
// process-wide usage analytics.
void addGeneralPreferencesTab(PreferencesWindow& window, AppManagers& managers);

// Gives the tab's "Project" section the application's project commands (the
// File menu's New, Open, Save and Save As) once a preferences window opens.
void wireGeneralPreferencesProject(WindowRegistry& registry, AppManagers& managers, AppProjectCommands& commands);

}  // namespace corvallet
