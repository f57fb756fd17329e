#pragma once

class QMainWindow;

namespace corvallet {

class WindowRegistry;

// The launcher ("welcome") carries the main window's menus while it shows:
// a menu bar of its own holding the very menus of `mainWindow`'s bar
// (Settings, About, the Window menu, Quit...), so their items and shortcuts
// work while no show is open. Menus added to the main window's bar later
// join the next launcher opened.
void installLauncherMenus(QMainWindow& mainWindow, WindowRegistry& registry);

}  // namespace corvallet
