/*
 * Connects five signals of the shared notification hub to the opening of windows by identifier.
 * The slots come from one factory lambda, which binds an identifier to a weak pointer to the
 * registry, so a signal that arrives after the registry is gone opens nothing.
 */
#include "app/wiring/AppWiringWindowNotifications.h"

#include "log/AppNotifications.h"
#include "ui/kit/WindowRegistry.h"

#include <QPointer>

namespace corvallet {

void installWindowNotifications(WindowRegistry& registry, QObject* context)
{
    QPointer<WindowRegistry> windows(&registry);
    auto opener = [windows](const QString& id) {
        // Captured by value, since the slot outlives this call.
        return [windows, id] {
            if (windows)
                windows->open(id);
        };
    };
    AppNotifications& hub = AppNotifications::shared();
    QObject::connect(&hub, &AppNotifications::openWelcome, context, opener(QStringLiteral("welcome")));
    QObject::connect(&hub, &AppNotifications::openAbout, context, opener(QStringLiteral("about")));
    QObject::connect(&hub, &AppNotifications::openNewShow, context, opener(QStringLiteral("new-show")));
    QObject::connect(&hub, &AppNotifications::openAccount, context, opener(QStringLiteral("account")));
    QObject::connect(&hub, &AppNotifications::joinShowCode, context, opener(QStringLiteral("show-monitor")));
}

}  // namespace corvallet
