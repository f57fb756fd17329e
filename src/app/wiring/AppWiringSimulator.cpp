// The cue simulator's window: made from the application's managers when the
// Dev menu's "Simulate Cues…" first opens it. Its cues take the consoles' own
// road (the OSC input's installed cue handler), so they are recorded and
// shown like a console's; closing it leaves the LTC intake at no signal.

#include "app/wiring/AppWiringSimulator.h"

#include "app/managers/AppManagers.h"
#include "app/menus/AppMenuBar.h"
#include "ui/cuepanels/SimulateCuesView.h"
#include "ui/kit/KeyMap.h"
#include "ui/kit/WindowRegistry.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace corvallet {

namespace {

const QString kSimulateCuesID = QStringLiteral("simulate-cues");

}  // namespace

void registerSimulateCuesWindow(WindowRegistry& registry, AppManagers& managers)
{
    registry.registerWindow(kSimulateCuesID, [&managers]() -> QWidget* {
        return new SimulateCuesView(managers.appState(), managers.oscManager(), managers.cueManager(),
                                    managers.networkTimecode(), managers.mainScheduler());
    });
}

void installSimulateCuesMenuItem(AppMenuBar& menus, WindowRegistry& registry)
{
    QMenu* dev = menus.menu(QStringLiteral("Dev"));
    if (!dev || menus.action(QStringLiteral("Dev"), QStringLiteral("Simulate Cues\u2026")))
        return;
    auto* item = new QAction(QStringLiteral("Simulate Cues\u2026"), dev);
    item->setObjectName(QStringLiteral("simulateCues"));
    item->setShortcut(KeyMap::shortcut(QStringLiteral("s"), KeyMap::Command | KeyMap::Option | KeyMap::Shift));
    QAction* docs = menus.action(QStringLiteral("Dev"), QStringLiteral("Open Docs"));
    dev->insertAction(docs, item);
    if (docs)
        dev->insertSeparator(docs);
    QPointer<WindowRegistry> windows(&registry);
    QObject::connect(item, &QAction::triggered, dev, [windows] {
        if (windows)
            windows->open(kSimulateCuesID);
    });
}

}  // namespace corvallet
