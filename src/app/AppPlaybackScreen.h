#pragma once

namespace corvallet {

class AppManagers;
class LiveView;

// Gives the main window's mode area (found above the live screen) the
// playback screen's factory: each entry into playback mode builds a fresh
// PlaybackView over the application's shared managers.
void installAppPlaybackScreen(LiveView& liveView, AppManagers& managers);

}  // namespace corvallet
