#pragma once

namespace corvallet {

class AppManagers;

// The programme audio's silence, once a second: a long silence and the sound
// coming back are stamped into the take, and the surface sees the silent
// time on every tick.
void wireSilence(AppManagers& managers);

}  // namespace corvallet
