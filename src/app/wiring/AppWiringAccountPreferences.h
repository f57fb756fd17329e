#pragma once

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// Adds the "Account" tab (sign in and out of the cloud account) to the
// preferences window, over the application's account manager.
void addAccountPreferencesTab(PreferencesWindow& window, AppManagers& managers);

}  // namespace corvallet
