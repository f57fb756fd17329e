// The preferences window's "Audio" tab: the audio setup's input tracks and
// playback outputs, with the open project marked when its audio changes.
#include "app/AppWiringAudioPreferences.h"

#include "app/AppManagers.h"
#include "ui/audio/AudioPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

namespace corvallet {

void addAudioPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    window.addTab(AudioPreferencesTab::title(), AudioPreferencesTab::symbol(),
                  new AudioPreferencesTab(managers.audioSetup(), managers.projectManager(), managers.appState(),
                                          managers.defaults(), &managers.player()));
}

}  // namespace corvallet
