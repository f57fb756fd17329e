#pragma once

#include <QString>

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// The preferences window's tab for the overlay layouts: its title and symbol.
QString overlayLayoutsTabTitle();
QString overlayLayoutsTabSymbol();

// Adds the "Layouts" tab (the overlay layout editor over the application
// state's layout library) to a preferences window.
void addOverlayLayoutsPreferencesTab(PreferencesWindow& window, AppManagers& managers);

}  // namespace corvallet
