#pragma once

namespace corvallet {

class AppManagers;
class AppMenuBar;
class WindowRegistry;

// The "simulate-cues" window over the application's state, OSC input, cue
// intake and network timecode manager.
void registerSimulateCuesWindow(WindowRegistry& registry, AppManagers& managers);
// "Simulate Cues…" (Ctrl+Alt+Shift+S) in the Dev menu, between the bug
// report and the documentation items.
void installSimulateCuesMenuItem(AppMenuBar& menus, WindowRegistry& registry);

}  // namespace corvallet
