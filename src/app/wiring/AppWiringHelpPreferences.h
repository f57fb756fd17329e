#pragma once

namespace corvallet {

class PreferencesWindow;

// The "Help" tab: the documentation site's root (a setting of the build)
// inside the window, links opened through the desktop's browser.
void addHelpPreferencesTab(PreferencesWindow& window);

}  // namespace corvallet
