#pragma once

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// Adds the "Audio" tab (input tracks and playback outputs over the
// application's audio setup, marking the open project) to a preferences window.
void addAudioPreferencesTab(PreferencesWindow& window, AppManagers& managers);

}  // namespace corvallet
