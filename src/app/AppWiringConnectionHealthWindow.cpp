/*
 * Registers a factory under "connection-health" that builds the view when called, from the
 * managers' cloud client, stage display and notes server, so the managers must outlive the
 * factory.
 */
#include "app/AppWiringConnectionHealthWindow.h"

#include "app/AppManagers.h"
#include "ui/diagnostics/ConnectionHealthView.h"
#include "ui/kit/WindowRegistry.h"

namespace corvallet {

void registerConnectionHealthWindow(WindowRegistry& registry, AppManagers& managers)
{
    AppManagers* shared = &managers;
    registry.registerWindow(QStringLiteral("connection-health"), [shared]() -> QWidget* {
        return new ConnectionHealthView(shared->notesCloudClient(), shared->stageDisplay(), shared->notesServer());
    });
}

}  // namespace corvallet
