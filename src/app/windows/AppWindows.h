#pragma once

class QMainWindow;

namespace corvallet {

class AppManagers;
class WindowRegistry;

// The application's named windows. main() registers them once, after the
// managers exist; each is made from the managers' environment when it is
// first opened (WindowRegistry raises it after that).
void registerAppWindows(WindowRegistry& registry, AppManagers& managers);

// The main window's application menu: Settings… (Command-comma) opens the
// preferences window through `registry`.
void installAppMenu(QMainWindow& window, WindowRegistry& registry);

// Closes every registered window and deletes them before the managers they
// were made from go.
void closeAppWindows(WindowRegistry& registry);

}  // namespace corvallet
