#pragma once

namespace corvallet {

class AppManagers;

// The stage display server's links: the show half of its state document from
// the application state, the show phase and operator messages it hands back
// (StageDisplayLinks), a push to the screens whenever the show state changes,
// the stage logo, the show audio relayed from the show-audio device, and its
// start (when enabled) and its stop as the application quits.
void wireStageDisplay(AppManagers& managers);

}  // namespace corvallet
