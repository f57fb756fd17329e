// The preferences window's "Layouts" tab: the overlay layouts view (presets,
// their widgets, preset files) over the application state's layout library.
#include "app/AppWiringOverlayLayoutsPreferences.h"

#include "app/AppManagers.h"
#include "ui/overlaylayouts/OverlayLayoutsView.h"
#include "ui/preferences/PreferencesWindow.h"

namespace corvallet {

QString overlayLayoutsTabTitle()
{
    return QStringLiteral("Layouts");
}

QString overlayLayoutsTabSymbol()
{
    return QStringLiteral("square.3.layers.3d.down.right");
}

void addOverlayLayoutsPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    window.addTab(overlayLayoutsTabTitle(), overlayLayoutsTabSymbol(), new OverlayLayoutsView(managers.appState()));
}

}  // namespace corvallet
