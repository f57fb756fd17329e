#pragma once

namespace corvallet {

class AppManagers;
class Subscriptions;

// The programme audio's silence, once a second: a long silence and the sound
// coming back are stamped into the take, and the surface sees the silent
// time on every tick.
void wireSilence(AppManagers& managers, Subscriptions& subscriptions);

}  // namespace corvallet
