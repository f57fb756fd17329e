#include "app/AppToolbarRow.h"

#include "app/AppManagers.h"
#include "cloudnotes/NotesCloudClient.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/live/LiveView.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QPointer>

namespace corvallet {

void buildAppToolbarRow(LiveView& liveView, AppManagers& managers, LiveTimeWarpCoordinator* timeWarp,
                        ProjectBadge::Commands projectCommands)
{
    ContentView* content = nullptr;
    for (QWidget* widget = liveView.parentWidget(); widget && !content; widget = widget->parentWidget())
        content = qobject_cast<ContentView*>(widget);
    if (!content)
        return;
    ToolbarRowLinks links;
    links.recorder = &managers.recordingManager();
    links.schedule = &managers.scheduledRecording();
    links.timeWarp = timeWarp;
    links.openWindow = [](const QString& id) { WindowRegistry::shared().open(id); };
    links.openSettings = [] { WindowRegistry::shared().open(PreferencesWindow::windowID()); };
    links.projectCommands = std::move(projectCommands);
    content->buildToolbarRow(links);

    // A mode change discards the cloud notes waiting to be toasted (the live
    // screen shows the client's list, so clearing it there would not hold).
    // Held weakly: the window may outlive the managers at teardown.
    const QPointer<NotesCloudClient> cloud(&managers.notesCloudClient());
    content->setIncomingNoteToastsClearer([cloud] {
        if (cloud)
            cloud->clearIncomingNoteToasts();
    });
}

}  // namespace corvallet
