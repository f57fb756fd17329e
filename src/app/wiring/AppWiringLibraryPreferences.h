#pragma once

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// Adds the "Library" tab (the watched recording folders) to a preferences
// window, over the shared recording library.
void addLibraryPreferencesTab(PreferencesWindow& window, AppManagers& managers);

}  // namespace corvallet
