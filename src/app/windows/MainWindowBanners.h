#pragma once

class QMainWindow;

namespace corvallet {

class AppManagers;
class WindowRegistry;

// Gives the main window's content its banners and floating cards with the
// managers they follow: the source watcher, the preferences window through
// `registry`, the main scheduler for the countdowns. A window that is not
// the main window, or one already given them, is left alone.
void installMainWindowBanners(QMainWindow& window, AppManagers& managers, WindowRegistry& registry);

}  // namespace corvallet
