/*
 * Climbs from the live view to the nearest ContentView and registers a factory there, which fills
 * a DirectorView's links from the shared managers whenever it is called.
 */
#include "app/live/AppDirectorScreen.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "ui/director/DirectorCloudView.h"
#include "ui/director/DirectorView.h"
#include "ui/live/LiveView.h"
#include "ui/mainwindow/ContentView.h"

namespace corvallet {

void installAppDirectorScreen(LiveView& liveView, AppManagers& managers)
{
    ContentView* content = nullptr;
    for (QWidget* widget = liveView.parentWidget(); widget && !content; widget = widget->parentWidget())
        content = qobject_cast<ContentView*>(widget);
    // Without a ContentView above it, as when the live view has no parent yet, nothing is
    // registered, so the view must be placed in the window before this call.
    if (!content)
        return;
    AppManagers* shared = &managers;
    content->setScreenFactory(AppMode::director, [shared](QWidget* parent) -> QWidget* {
        DirectorView::Links links;
        links.player = &shared->player();
        links.cueManager = &shared->cueManager();
        links.appState = &shared->appState();
        links.defaults = &shared->defaults();
        links.caller = &shared->caller();
        links.projectManager = &shared->projectManager();
        links.camera = &shared->cameraManager();
        links.ndi = &shared->ndiManager();
        // Captures the pointer by value, because this callback is kept in the links and can run
        // after the factory has returned.
        links.makeCloudDirector = [shared](QWidget* host) -> QWidget* {
            return new DirectorCloudView(shared->notesCloudClient(), shared->accountManager(), shared->projectManager(),
                                         shared->appState(), shared->appState().timecodeClock(), host);
        };
        return new DirectorView(std::move(links), parent);
    });
}

}  // namespace corvallet
