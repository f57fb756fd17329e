#include "app/wiring/AppWiringQuit.h"

#include "app/menus/AppMenuBar.h"
#include "app/quit/QuitController.h"
#include "app/windows/WelcomeGate.h"
#include "ui/kit/KeyMap.h"
#include "ui/kit/TransientWindows.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace corvallet {

namespace {

const QString kApplicationMenu = QStringLiteral("Corvallet");
const QString kQuitItem = QStringLiteral("Quit Corvallet");

}  // namespace

void installQuitMenuItem(AppMenuBar& menus, std::function<void()> quit)
{
    QMenu* menu = menus.menu(kApplicationMenu);
    if (!menu || menus.action(kApplicationMenu, kQuitItem))
        return;
    menu->addSeparator();
    auto* item = menu->addAction(kQuitItem);
    item->setObjectName(QStringLiteral("quitApplication"));
    item->setMenuRole(QAction::QuitRole);
    item->setShortcut(KeyMap::shortcut(QStringLiteral("q")));
    // Any window of the application quits with it, not only those with the menu bar.
    item->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(item, &QAction::triggered, menu, [quit = std::move(quit)] {
        if (quit)
            quit();
    });
}

void installWindowQuit(QuitController& quit, WelcomeGate* gate)
{
    // The application says when it ends, never Qt on its own.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &quit, [&quit, held = QPointer<WelcomeGate>(gate)] {
        // Judged on a later turn, once what the closing window set going (the
        // launch's decision, a window it opened on its way out) has shown.
        QTimer::singleShot(0, &quit, [&quit, held] {
            // While the launch still holds the main window back, a window is
            // yet to come (the launcher or the main window): one that closed
            // before it (the first launch's consent question, say) ends
            // nothing.
            if (held && held->isHoldingMainWindow())
                return;
            // A launcher-type window still up is the way on: only a close
            // that leaves no window with a title bar on screen ends the
            // application.
            if (!TransientWindows::titledWindowShows())
                quit.requestQuit(true);
        });
    });
    if (gate)
        QObject::connect(gate, &WelcomeGate::noWindowLeft, &quit, [&quit] { quit.requestQuit(true); });
}

}  // namespace corvallet
