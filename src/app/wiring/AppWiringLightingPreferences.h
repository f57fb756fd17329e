#pragma once

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// Adds the "Lighting Consoles" tab (cue input from grandMA3 and Eos with the
// macro pack and the console output, MIDI Show Control from grandMA2, and
// position tracking) over the application's managers to a preferences window.
void addLightingPreferencesTab(PreferencesWindow& window, AppManagers& managers);

}  // namespace corvallet
