#pragma once

#include <functional>

class QMenu;
class QWidget;

namespace corvallet {

class AppManagers;
class WindowRegistry;

// The rack display over the application's managers: on the rack panel
// (`isPreview` false) and in the "rack-display" preview window, each scaled
// to its host; and the "Rack" menu's entries.
QWidget* makeScaledRackDisplay(AppManagers& managers, bool isPreview);
void registerRackDisplayWindow(WindowRegistry& registry, AppManagers& managers);
// Fills the "Rack" menu; its first entry runs `openWindow` (which opens the
// "rack-display" window).
void fillRackMenu(QMenu& menu, AppManagers& managers, std::function<void()> openWindow);

}  // namespace corvallet
