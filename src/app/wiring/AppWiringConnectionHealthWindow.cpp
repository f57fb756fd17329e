/*
 * Registers a factory that builds the connection health view when the registry calls it, from the
 * managers' live services; it keeps a plain pointer to the managers, which therefore have to
 * outlive its last call.
 */
#include "app/wiring/AppWiringConnectionHealthWindow.h"

#include "app/managers/AppManagers.h"
#include "osc/OSCManager.h"
#include "ui/diagnostics/ConnectionHealthView.h"
#include "ui/kit/WindowRegistry.h"

namespace corvallet {

void registerConnectionHealthWindow(WindowRegistry& registry, AppManagers& managers)
{
    AppManagers* shared = &managers;
    registry.registerWindow(QStringLiteral("connection-health"), [shared]() -> QWidget* {
        auto* view = new ConnectionHealthView(shared->notesCloudClient(), shared->stageDisplay(), shared->notesServer());
        view->setConsole(&shared->oscManager());
        return view;
    });
}

}  // namespace corvallet
