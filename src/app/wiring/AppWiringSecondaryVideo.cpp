// The picture-in-picture feeds: the layout in use as the secondary feeds see
// it, and the changes that make them open or close a source.

#include "app/wiring/AppWiringSecondaryVideo.h"

#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "appstate/AppState.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"
#include "video/SecondaryVideoSourceManager.h"

#include <QPointer>

namespace corvallet {

// Connects first and attaches last: the subscriptions are made on every call, while the layout
// provider is handed over only when the feeds are not attached yet. The signals pass no data on;
// the layout is read through the provider instead.
void wireSecondaryVideo(AppManagers& managers, Subscriptions& subscriptions)
{
    SecondaryVideoSourceManager& feeds = managers.secondaryVideo();
    CameraManager& camera = managers.cameraManager();
    NDIManager& ndi = managers.ndiManager();
    AppState& appState = managers.appState();

    // One slot serves all six signals below. It takes no arguments, so Qt drops whatever a signal
    // carries.
    const auto reconcile = [feeds = QPointer<SecondaryVideoSourceManager>(&feeds)] {
        if (feeds)
            feeds->reconcile();
    };
    subscriptions.add(QObject::connect(&appState, &AppState::overlayLayoutLibraryChanged, &feeds, reconcile));
    subscriptions.add(QObject::connect(&appState, &AppState::videoSourceModeChanged, &feeds, reconcile));
    subscriptions.add(QObject::connect(&ndi, &NDIManager::selectedSourceNameChanged, &feeds, reconcile));
    subscriptions.add(QObject::connect(&ndi, &NDIManager::sourcesChanged, &feeds, reconcile));
    // Cameras plugged in or out, and a new programme camera.
    subscriptions.add(QObject::connect(&camera, &CameraManager::availableCamerasChanged, &feeds, reconcile));
    subscriptions.add(QObject::connect(&camera, &CameraManager::selectedCameraChanged, &feeds, reconcile));

    if (feeds.isAttached())
        return;
    QPointer<AppState> state(&appState);
    feeds.attach(
        [state]() -> std::optional<SecondaryVideoSourceManager::Layout> {
            // A missing state gives no layout at all, which differs from a layout whose widget
            // list is empty because no video widget is visible.
            if (!state)
                return std::nullopt;
            SecondaryVideoSourceManager::Layout layout;
            layout.videoSourceMode = state->videoSourceMode();
            // Hidden widgets and other kinds are left out. An entry is an NDI flag, a device ID
            // and an NDI name, so a visible widget whose source is not NDI yields false plus both
            // stored values.
            for (const OverlayWidgetConfig& widget : state->activeOverlayPreset().widgets)
                if (widget.isVisible && widget.kind == OverlayWidgetKind::videoSource)
                    layout.widgets.append({widget.pipSource == PiPSource::ndi, widget.pipDeviceID, widget.pipNDIName});
            return layout;
        },
        camera, ndi);
}

}  // namespace corvallet
