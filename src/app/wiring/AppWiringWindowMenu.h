#pragma once

namespace corvallet {

class AppMenuBar;
class WindowRegistry;

// The Window menu's show group: "Show Tools", "Status" and "Set Up", each
// item opening one named window. The stage visualiser and the trainer are
// the View menu's own items (one action per shortcut, so Ctrl+Alt+3 and
// Ctrl+Alt+4 stay unambiguous).
void installWindowMenu(AppMenuBar& menus, WindowRegistry& registry);

}  // namespace corvallet
