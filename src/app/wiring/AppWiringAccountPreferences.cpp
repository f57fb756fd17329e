// The preferences window's "Account" tab over the application's one account
// manager: the browser sign-in, the signed-in account and sign-out.
#include "app/wiring/AppWiringAccountPreferences.h"

#include "app/managers/AppManagers.h"
#include "ui/preferences/AccountPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

namespace corvallet {

void addAccountPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    window.addTabFactory(AccountPreferencesTab::tabTitle(), AccountPreferencesTab::tabSymbol(),
                         [&managers](QWidget*) { return new AccountPreferencesTab(managers.accountManager()); });
}

}  // namespace corvallet
