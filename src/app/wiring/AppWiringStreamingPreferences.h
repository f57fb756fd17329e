#pragma once

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// Adds the "RTMP Stream" and "SRT Stream" tabs after "NDI Output", over the
// application's two streaming managers, its defaults and its secret store.
void addStreamingPreferencesTabs(PreferencesWindow& window, AppManagers& managers);

}  // namespace corvallet
