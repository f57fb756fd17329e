// The preferences window's "Lighting Consoles" tab, next to the timecode
// settings.
#include "app/wiring/AppWiringLightingPreferences.h"

#include "app/managers/AppManagers.h"
#include "ui/preferences/DevicePreferencesPages.h"
#include "ui/preferences/PreferencesWindow.h"

namespace corvallet {

void addLightingPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    const Environment env = managers.environment();
    if (!LightingConsolesTab::hasConsoles(env))
        return;
    // Built each time the tab is shown: it opens on its first section (or
    // the one asked for) again.
    window.addTabFactory(LightingConsolesTab::pageTitle(), LightingConsolesTab::pageSymbol(),
                         [env](QWidget* parent) { return new LightingConsolesTab(env, parent); });
}

}  // namespace corvallet
