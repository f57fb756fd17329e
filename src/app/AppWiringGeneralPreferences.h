#pragma once

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// Puts the "General" tab first in a preferences window: its usage statistics
// switch writes the opt-out into the application's defaults and into the
// process-wide usage analytics.
void addGeneralPreferencesTab(PreferencesWindow& window, AppManagers& managers);

}  // namespace corvallet
