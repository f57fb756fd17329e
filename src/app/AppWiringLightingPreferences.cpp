// The preferences window's "Lighting Consoles" tab, next to the timecode
// settings.
#include "app/AppWiringLightingPreferences.h"

#include "app/AppManagers.h"
#include "ui/preferences/DevicePreferencesPages.h"
#include "ui/preferences/PreferencesWindow.h"

namespace corvallet {

// Adds the lighting consoles page to the preferences window, but only when the environment has
// consoles.
void addLightingPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    const Environment env = managers.environment();
    if (!LightingConsolesTab::hasConsoles(env))
        return;
    auto* tab = new LightingConsolesTab(env);
    const qsizetype timecode = window.tabTitles().indexOf(QStringLiteral("Timecode"));
    // With "Timecode" at index 2 the page goes in at 3; when that title is missing, indexOf gives
    // -1 and the page goes last.
    window.insertTab(timecode < 0 ? int(window.tabTitles().size()) : int(timecode) + 1, LightingConsolesTab::pageTitle(),
                     LightingConsolesTab::pageSymbol(), tab);
}

}  // namespace corvallet
