#include "app/AppWiringGeneralPreferences.h"

#include "account/Analytics.h"
#include "account/CrashReporter.h"
#include "app/AppManagers.h"
#include "ui/preferences/GeneralPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

namespace corvallet {

void addGeneralPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    auto* tab = new GeneralPreferencesTab(managers.defaults(), Analytics::shared(), nullptr, &CrashReporter::shared());
    window.insertTab(0, GeneralPreferencesTab::tabTitle(), GeneralPreferencesTab::tabSymbol(), tab);
}

}  // namespace corvallet
