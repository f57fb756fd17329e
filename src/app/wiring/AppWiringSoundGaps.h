#pragma once

namespace corvallet {

class AppManagers;
class Subscriptions;

// Sound a take's tracks or its LTC did not hear (a device or its sound
// server gone for a while, cycles a server lost): each track lays silence of
// the gap's length there, and the take's record says where, as "Sound
// missing" show events, one a stretch in which a track's gaps lie close
// together. A stretch is told within seconds of its first gap, and at the
// take's end what is left of it.
void wireSoundGaps(AppManagers& managers, Subscriptions& subscriptions);

}  // namespace corvallet
