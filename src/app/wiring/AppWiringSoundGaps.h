#pragma once

#include "model/ShowEvent.h"

#include <QList>
#include <QString>

#include <functional>

namespace corvallet {

class AppManagers;
class LiveTakeController;
class Subscriptions;

// Sound a take's tracks or its LTC did not hear (a device or its sound
// server gone for a while, cycles a server lost): each track lays silence of
// the gap's length there, and the take's record says where, as "Sound
// missing" show events, one a stretch in which a track's gaps lie close
// together. A stretch is told within seconds of its first gap, and at the
// take's end (the recorder's soundUnheardEnded, before its record is saved)
// what is left of it, the silence its late sound needed included. Each take
// has a report of its own: a stopped take's stretches go into its own record
// (through `takes`, the live screen's take controller, none without one),
// whatever take records meanwhile.
// A take whose movie its folder kept unfinished at its end has its record
// rewritten from its journal once the movie is finished after all: the
// stretches told once it had left the cue state are held for that rewrite,
// which takes them through the function returned (the take's movie path;
// what is left of its stretches is told first, the take's end not come yet).
std::function<QList<ShowEvent>(const QString& take)> wireSoundGaps(AppManagers& managers, Subscriptions& subscriptions,
                                                                  std::function<LiveTakeController*()> takes = {});

}  // namespace corvallet
