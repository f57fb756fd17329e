#pragma once

#include "ui/playback/PlaybackScreenLinks.h"

namespace corvallet {

class AppManagers;
class LiveView;
class UndoManager;

// Gives the main window's mode area (found above the live screen) the
// playback screen's factory: each entry into playback mode builds a fresh
// PlaybackView over the application's shared managers.
void installAppPlaybackScreen(LiveView& liveView, AppManagers& managers);

// What one playback screen is given by the running application: the shared
// managers and every neighbour that exists in this build. `undo` is the
// window's undo list (none: moves cannot be undone).
PlaybackScreenLinks appPlaybackScreenLinks(AppManagers& managers, UndoManager* undo);

}  // namespace corvallet
