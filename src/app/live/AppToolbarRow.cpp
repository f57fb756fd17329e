#include "app/live/AppToolbarRow.h"

#include "app/managers/AppManagers.h"
#include "app/windows/MainWindowLinks.h"
#include "cloudnotes/NotesCloudClient.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/live/LiveView.h"
#include "timeshift/TimeshiftCoordinator.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/TimeWarpButton.h"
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
    connectTimeWarpButton(*content, managers);
    connectMainWindowLinks(*content, managers);
}

void connectTimeWarpButton(ContentView& content, AppManagers& managers)
{
    auto* button = content.toolbarRow()->findChild<TimeWarpButton*>(QStringLiteral("toolbarTimeWarp"));
    if (!button)
        return;
    // The coordinator is made with the managers, before any window; both
    // are held weakly because the window may outlive them at teardown.
    const QPointer<TimeshiftCoordinator> timeshift(&managers.timeshift());
    button->setOffForThisTake([timeshift] { return timeshift && timeshift->offForThisTake(); });
    QObject::connect(timeshift.data(), &TimeshiftCoordinator::offForThisTakeChanged, button,
                     &TimeWarpButton::refresh);
    // The red count on the button is the cloud's notes waiting to be shown.
    const QPointer<NotesCloudClient> cloud(&managers.notesCloudClient());
    TimeWarpButton::PendingNotes notes;
    notes.count = [cloud] { return cloud ? int(cloud->incomingNoteToasts().size()) : 0; };
    notes.clear = [cloud] {
        if (cloud)
            cloud->clearIncomingNoteToasts();
    };
    button->setPendingNotes(std::move(notes));
    QObject::connect(cloud.data(), &NotesCloudClient::incomingNoteToastsChanged, button, &TimeWarpButton::refresh);
}

}  // namespace corvallet
