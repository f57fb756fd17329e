/*
 * Registers a factory for playback mode on the ContentView found above the live screen; each call
 * fills fresh links from the shared managers and builds a PlaybackView. Those links carry a second
 * factory, for the view's right-hand tabs, which answers only for the timecode tab. Both run after
 * the install call has returned, so they capture a pointer to the managers, which must outlive
 * their use.
 */
#include "app/AppPlaybackScreen.h"

#include "app/AppManagers.h"
#include "app/PlayerSectionsPeers.h"
#include "foundation/UserDefaults.h"
#include "ui/live/LiveView.h"
#include "ui/environment/Environment.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/sections/TimecodeListPanel.h"
#include "ui/playback/PlaybackView.h"

#include <QPointer>

namespace corvallet {

namespace {

// What the Timecode tab's panel holds by reference, kept with the tab.
class AppPlaybackTabLinks : public QObject {
public:
    // Takes its own copy of the environment, since the caller passes a temporary, and makes the
    // peers its child so they are deleted with it.
    AppPlaybackTabLinks(const Environment& env, PlayerManager& player, CueManager& cues, QObject* parent)
        : QObject(parent), environment(env), peers(new PlayerSectionsPeers(player, cues, this))
    {
    }
    Environment environment;
    PlayerSectionsPeers* peers;
};

}  // namespace

void installAppPlaybackScreen(LiveView& liveView, AppManagers& managers)
{
    ContentView* content = nullptr;
    // Climbs to the nearest ContentView; a live view without one above it leaves the loop with
    // null, and no factory is installed.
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
        links.notesCloudClient = &shared->notesCloudClient();
        links.scheduler = &shared->mainScheduler();
        links.makeTabContent = [shared](PlaybackRightTab tab, PlaybackView& view, QWidget* tabParent) -> QWidget* {
            // Other tabs get null, meaning no content from here.
            if (tab != PlaybackRightTab::timecodes)
                return nullptr;
            // The panel keeps the environment and its peers by reference:
            // both live as long as the tab.
            auto* keep = new AppPlaybackTabLinks(shared->environment(), shared->player(), shared->cueManager(), tabParent);
            // The panel's seek callback holds the screen weakly, so a request arriving after the
            // screen is gone is dropped.
            QPointer<PlaybackView> screen(&view);
            return new TimecodeListPanel(keep->environment, *keep->peers, [screen](double seconds) {
                if (screen)
                    screen->seekFromPanel(seconds);
            }, tabParent);
        };
        return new PlaybackView(links, parent);
    });
}

}  // namespace corvallet
