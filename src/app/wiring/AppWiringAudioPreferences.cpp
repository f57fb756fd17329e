// The preferences window's "Audio" tab: the audio setup's input tracks and
// playback outputs, with the open project marked when its audio changes.
#include "app/wiring/AppWiringAudioPreferences.h"

#include "app/managers/AppManagers.h"
#include "app/wiring/AppWiringTalkMarkers.h"
#include "ui/audio/AudioPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

namespace corvallet {

void addAudioPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    // Built each time the tab is shown: it opens on "Input" again.
    window.addTabFactory(AudioPreferencesTab::title(), AudioPreferencesTab::symbol(), [&managers](QWidget* parent) {
        auto* tab = new AudioPreferencesTab(managers.audioSetup(), managers.projectManager(), managers.appState(),
                                            managers.defaults(), &managers.player(), parent);
        tab->addInputSection([&managers](QWidget* parent) { return makeTalkMarkerSettings(managers, parent); });
        return tab;
    });
}

}  // namespace corvallet
