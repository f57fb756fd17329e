// The preferences window's "Stage Display" tab over the application's stage
// display server and its list of attached displays.

#include "app/AppWiringStageDisplayPreferences.h"

#include "app/AppManagers.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/stagedisplay/CorvalletLivePreferencesTab.h"
#include "ui/streaming/SRTStreamingPreferencesTab.h"

namespace corvallet {

void addStageDisplayPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    const qsizetype srt = window.tabTitles().indexOf(SRTStreamingPreferencesTab::tabTitle());
    const int at = srt < 0 ? int(window.tabTitles().size()) : int(srt) + 1;
    auto* tab = new CorvalletLivePreferencesTab(managers.stageDisplay(), managers.displayScreens(),
                                                &managers.ndiSendManager(), managers.defaults());
    tab->setProject(&managers.projectManager());
    window.insertTab(at, CorvalletLivePreferencesTab::tabTitle(), CorvalletLivePreferencesTab::tabSymbol(), tab);
}

}  // namespace corvallet
