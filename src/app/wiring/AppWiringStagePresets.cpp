// The stage display messages window: the operator's desk for the message on
// every stage display screen, with the operator's own buttons (kept in the
// custom message preset store) beside the built-in calls. Opened by its
// identifier from the View menu, next to the stage display's other items.

#include "app/wiring/AppWiringStagePresets.h"

#include "app/menus/AppCommands.h"
#include "app/managers/AppManagers.h"
#include "app/menus/AppMenuBar.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/stagedisplay/StageDisplayMessagesView.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace corvallet {

void hookStageMessagesWindow(AppManagers& app, AppCommands* commands, WindowRegistry& registry)
{
    const QString id = StageDisplayMessagesView::windowID();
    if (!registry.isRegistered(id)) {
        AppManagers* managers = &app;
        // Its title and size come from the application's scenes as it opens.
        registry.registerWindow(id, [managers] {
            return new StageDisplayMessagesView(managers->stageDisplay(), managers->customMessagePresets());
        });
    }
    AppMenuBar* menus = commands ? commands->menuBar() : nullptr;
    QMenu* view = menus ? menus->menu(QStringLiteral("View")) : nullptr;
    if (!view)
        return;
    auto* open = new QAction(QStringLiteral("Stage Display Messages"), view);
    view->insertAction(menus->action(QStringLiteral("View"), QStringLiteral("Toggle Stage Display")), open);
    QPointer<WindowRegistry> windows(&registry);
    QObject::connect(open, &QAction::triggered, view, [windows, id] {
        if (windows)
            windows->open(id);
    });
}

}  // namespace corvallet
