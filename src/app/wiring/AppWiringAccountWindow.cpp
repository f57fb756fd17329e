/*
 * Registers a factory that builds a titled AccountView over the shared account manager.
 */
#include "app/wiring/AppWiringAccountWindow.h"

#include "app/managers/AppManagers.h"
#include "ui/account/AccountView.h"
#include "ui/kit/WindowRegistry.h"

namespace corvallet {

void registerAccountWindow(WindowRegistry& registry, AppManagers& managers)
{
    // The factory keeps this plain pointer, so the managers must outlive every call to it.
    AppManagers* shared = &managers;
    registry.registerWindow(QStringLiteral("account"), [shared]() -> QWidget* {
        auto* view = new AccountView(shared->accountManager());
        view->setWindowTitle(QStringLiteral("Account"));
        return view;
    });
}

}  // namespace corvallet
