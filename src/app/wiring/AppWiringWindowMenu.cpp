/*
 * Fills the Window menu once with three titled sections whose items open registered windows by
 * identifier. Two local helpers do the work: one makes a new action, the other puts an action of
 * the View menu into this menu as well and falls back to the first when it finds none. The new
 * actions hold the registry weakly, so a trigger after the registry is gone does nothing.
 */
#include "app/wiring/AppWiringWindowMenu.h"

#include "app/menus/AppMenuBar.h"
#include "ui/kit/WindowRegistry.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace corvallet {

void installWindowMenu(AppMenuBar& menus, WindowRegistry& registry)
{
    QMenu* window = menus.insertMenu(QStringLiteral("Window"), QStringLiteral("Help"));
    // A menu that already holds actions is left as it is, so items are not added twice.
    if (!window->actions().isEmpty())
        return;
    QPointer<WindowRegistry> windows(&registry);
    auto item = [&](const QString& title, const QString& id) {
        auto* action = window->addAction(title);
        QObject::connect(action, &QAction::triggered, window, [windows, id] {
            if (windows)
                windows->open(id);
        });
    };
    // The View menu's action is looked up by its title, so a title changed on one side only gives
    // a second, separate action here.
    auto shared = [&](const QString& title, const QString& id) {
        if (QAction* existing = menus.action(QStringLiteral("View"), title))
            window->addAction(existing);
        else
            item(title, id);
    };

    window->addSection(QStringLiteral("Show Tools"));
    shared(QStringLiteral("Stage Visualizer"), QStringLiteral("stage-visualizer"));
    shared(QStringLiteral("Show Calling Trainer"), QStringLiteral("show-calling-trainer"));
    item(QStringLiteral("Show Chat"), QStringLiteral("show-chat"));
    item(QStringLiteral("Stage Display Messages"), QStringLiteral("stage-display-messages"));
    window->addSection(QStringLiteral("Status"));
    item(QStringLiteral("Corvallet Monitor"), QStringLiteral("show-monitor"));
    item(QStringLiteral("Connection Health"), QStringLiteral("connection-health"));
    window->addSection(QStringLiteral("Set Up"));
    item(QStringLiteral("Welcome to Corvallet"), QStringLiteral("welcome"));
    item(QStringLiteral("Launch New Show\u2026"), QStringLiteral("new-show"));
    item(QStringLiteral("Account\u2026"), QStringLiteral("account"));
}

}  // namespace corvallet
