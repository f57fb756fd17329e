/*
 * Registers a page that is built only when the window calls the factory; the page gets the
 * documentation base address with a slash appended, and a handler that passes its links to the
 * shared workspace.
 */
#include "app/wiring/AppWiringHelpPreferences.h"

#include "app/windows/DocumentationSite.h"
#include "platform/desktop/Workspace.h"
#include "ui/help/HelpPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

namespace corvallet {

void addHelpPreferencesTab(PreferencesWindow& window)
{
    window.addTabFactory(HelpPreferencesTab::tabTitle(), HelpPreferencesTab::tabSymbol(), [](QWidget*) {
        return new HelpPreferencesTab(QUrl(DocumentationSite::baseAddress() + QLatin1Char('/')),
                                      [](const QUrl& url) { Workspace::shared().openURL(url); });
    });
}

}  // namespace corvallet
