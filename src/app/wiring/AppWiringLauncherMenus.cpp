#include "app/wiring/AppWiringLauncherMenus.h"

#include "ui/kit/WindowRegistry.h"

#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>

namespace corvallet {

namespace {

const QString kLauncher = QStringLiteral("welcome");

}  // namespace

void installLauncherMenus(QMainWindow& mainWindow, WindowRegistry& registry)
{
    QPointer<QMainWindow> main(&mainWindow);
    QPointer<WindowRegistry> windows(&registry);
    // Before the launcher first shows, so that it maps with its menu bar's room.
    QObject::connect(&registry, &WindowRegistry::windowMade, &mainWindow, [main, windows](const QString& id) {
        if (id != kLauncher || !main || !windows)
            return;
        QWidget* launcher = windows->window(kLauncher);
        if (!launcher || !launcher->layout() || launcher->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
            return;
        auto* bar = new QMenuBar(launcher);
        bar->setObjectName(QStringLiteral("launcherMenuBar"));
        // The same menus, not copies: one action per item and shortcut.
        for (QAction* menu : main->menuBar()->actions())
            bar->addAction(menu);
        launcher->layout()->setMenuBar(bar);
    });
}

}  // namespace corvallet
