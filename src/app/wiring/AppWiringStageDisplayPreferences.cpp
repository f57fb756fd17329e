// The preferences window's "Stage Display" tab over the application's stage
// display server and its list of attached displays.

#include "app/wiring/AppWiringStageDisplayPreferences.h"

#include "app/managers/AppManagers.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/stagedisplay/CorvalletLivePreferencesTab.h"

namespace corvallet {

void addStageDisplayPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    // Built anew each time the tab is shown (the navigation order is fixed).
    window.addTabFactory(CorvalletLivePreferencesTab::tabTitle(), CorvalletLivePreferencesTab::tabSymbol(),
                         [&managers](QWidget*) {
                             auto* tab = new CorvalletLivePreferencesTab(managers.stageDisplay(), managers.displayScreens(),
                                                                         &managers.ndiSendManager(), managers.defaults());
                             tab->setProject(&managers.projectManager());
                             return tab;
                         });
}

}  // namespace corvallet
