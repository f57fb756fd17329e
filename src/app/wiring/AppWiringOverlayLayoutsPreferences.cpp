// The preferences window's "Layouts" tab: the overlay layout editor over the
// application state's layout library, marking the open project when the
// library changes, with the live picture, the secondary feeds, the cue lists,
// Companion's variables and the tracking sources it shows.
#include "app/wiring/AppWiringOverlayLayoutsPreferences.h"

#include "app/managers/AppManagers.h"
#include "app/links/OverlayRendererLink.h"
#include "overlays/OverlayPictureCache.h"
#include "ui/overlaylayouts/CustomLayoutsPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

namespace corvallet {

QString overlayLayoutsTabTitle()
{
    return CustomLayoutsPreferencesTab::title();
}

QString overlayLayoutsTabSymbol()
{
    return CustomLayoutsPreferencesTab::symbol();
}

void addOverlayLayoutsPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    CustomLayoutsPreferencesTab::Services services;
    services.state = &managers.appState();
    services.project = &managers.projectManager();
    services.defaults = &managers.defaults();
    services.cues = &managers.cueManager();
    services.cameras = &managers.cameraManager();
    services.ndi = &managers.ndiManager();
    services.companion = &managers.companion();
    services.secondaryVideo = &managers.secondaryVideo();
    services.psn = &managers.psnManager();
    if (const std::shared_ptr<OverlayRendererLink> renderer = managers.overlayRenderer())
        services.pictures = &renderer->renderer().pictures();
    window.addTabFactory(overlayLayoutsTabTitle(), overlayLayoutsTabSymbol(),
                         [services](QWidget*) { return new CustomLayoutsPreferencesTab(services); });
}

}  // namespace corvallet
