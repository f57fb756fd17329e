#pragma once

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// Talk markers: the trigger hears every track's meter level through the audio
// setup's raw level tap, is armed while a take records, and each talk start
// becomes a "Talk on <track>" note in the live take where the talk began.
void wireTalkMarkers(AppManagers& managers);

// The "Audio" preferences tab: talk markers on or off, the watched track
// (of the audio setup's tracks) and the talk level.
void addAudioPreferencesTab(PreferencesWindow& window, AppManagers& managers);

}  // namespace corvallet
