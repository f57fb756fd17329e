#pragma once

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// Adds the "Diagnostics" tab (what the station has loaded and receives, the
// log, "Save Bug Report…" and the output audit trail) to the preferences
// window, over the application's managers.
void addDiagnosticsPreferencesTab(PreferencesWindow& window, AppManagers& managers);

}  // namespace corvallet
