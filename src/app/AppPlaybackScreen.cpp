#include "app/AppPlaybackScreen.h"

#include "app/AppManagers.h"
#include "foundation/UserDefaults.h"
#include "ui/live/LiveView.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/playback/PlaybackView.h"

#include <QPointer>

namespace corvallet {

void installAppPlaybackScreen(LiveView& liveView, AppManagers& managers)
{
    ContentView* content = nullptr;
    for (QWidget* widget = liveView.parentWidget(); widget && !content; widget = widget->parentWidget())
        content = qobject_cast<ContentView*>(widget);
    if (!content)
        return;
    AppManagers* shared = &managers;
    content->setScreenFactory(AppMode::playback, [shared](QWidget* parent) -> QWidget* {
        PlaybackScreenLinks links;
        links.appState = &shared->appState();
        links.player = &shared->player();
        links.cueManager = &shared->cueManager();
        links.projectManager = &shared->projectManager();
        links.audioSetup = &shared->audioSetup();
        links.defaults = &shared->defaults();
        links.scheduler = &shared->mainScheduler();
        return new PlaybackView(links, parent);
    });
}

}  // namespace corvallet
