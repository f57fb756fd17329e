// The preferences window's "Live Notes" tab over the application's notes
// server and project manager (neither is in the views' environment), with
// the crew connection guide opened for the server's port, PIN and address.

#include "app/AppWiringLiveNotesPreferences.h"

#include "app/AppManagers.h"
#include "ui/preferences/LiveNotesPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

namespace corvallet {

void addLiveNotesPreferencesTab(PreferencesWindow& window, AppManagers& managers,
                                std::function<void(quint16, const QString&, const QString&)> openConnectionGuide)
{
    LiveNotesLocalSubTab::Services services;
    services.openConnectionGuide = std::move(openConnectionGuide);
    auto* tab = new LiveNotesPreferencesTab(&managers.projectManager(), managers.notesServer(), std::move(services));
    window.addTab(LiveNotesPreferencesTab::tabTitle(), LiveNotesPreferencesTab::tabSymbol(), tab);
}

}  // namespace corvallet
