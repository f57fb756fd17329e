#pragma once

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// Adds the "Stage Display" tab (the stage display server's settings, its
// access URLs and the mirror display) after the streaming tabs.
void addStageDisplayPreferencesTab(PreferencesWindow& window, AppManagers& managers);

}  // namespace corvallet
