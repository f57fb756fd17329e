#pragma once

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// The "Network" tab over the application's listeners and targets: the OSC
// link, QLab, the notes and stage display servers, network timecode,
// Companion, TheatreMix, the NDI receiver and the shared port registry.
void addNetworkPreferencesTab(PreferencesWindow& window, AppManagers& managers);

}  // namespace corvallet
