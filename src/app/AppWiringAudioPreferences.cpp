// The preferences window's "Audio" tab: the audio setup's input tracks and
// playback outputs, with the open project marked when its audio changes.
#include "app/AppWiringAudioPreferences.h"

#include "app/AppManagers.h"
#include "app/AppWiringTalkMarkers.h"
#include "ui/audio/AudioPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

namespace corvallet {

void addAudioPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    auto* tab = new AudioPreferencesTab(managers.audioSetup(), managers.projectManager(), managers.appState(),
                                        managers.defaults(), &managers.player());
    tab->addInputSection([&managers](QWidget* parent) { return makeTalkMarkerSettings(managers, parent); });
    // Next to the video settings.
    const qsizetype video = window.tabTitles().indexOf(QStringLiteral("Video"));
    window.insertTab(video < 0 ? int(window.tabTitles().size()) : int(video) + 1, AudioPreferencesTab::title(),
                     AudioPreferencesTab::symbol(), tab);
}

}  // namespace corvallet
