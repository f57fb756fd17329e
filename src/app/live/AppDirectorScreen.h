#pragma once

namespace corvallet {

class AppManagers;
class LiveView;

// Gives the main window's mode area (found above the live screen) the
// director screen's factory: each entry into director mode builds a fresh
// DirectorView over the shared player, cue manager and state, with the cloud
// director (the account's cloud shows) in its place while nothing is loaded.
void installAppDirectorScreen(LiveView& liveView, AppManagers& managers);

}  // namespace corvallet
