#include "app/windows/MainWindowBanners.h"

#include "app/managers/AppManagers.h"
#include "app/live/AppNextCueBar.h"
#include "app/windows/MainWindow.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QPointer>

namespace corvallet {

void installMainWindowBanners(QMainWindow& window, AppManagers& managers, WindowRegistry& registry)
{
    auto* main = qobject_cast<MainWindow*>(&window);
    if (!main)
        return;
    MainWindowCardLinks links;
    links.sourceAvailability = &managers.sourceAvailability();
    links.scheduler = &managers.mainScheduler();
    QPointer<WindowRegistry> target(&registry);
    links.openSettings = [target] {
        if (target)
            target->open(PreferencesWindow::windowID());
    };
    // The cloud show's members service is not part of this application yet:
    // a join request is answered by clearing its card, and nothing is sent.
    main->contentView()->buildBannersAndCards(links);
    installNextCueBar(*main->contentView(), managers);
}

}  // namespace corvallet
