#pragma once

#include "model/CueEvent.h"

#include <QList>
#include <QString>

#include <utility>

namespace corvallet {

// The trainer's drill rules that do not depend on the screen: the scoring
// multiplier of the difficulty toggles and voice mode, and the cue range of a
// partial run resolved against a take's lighting cues.
namespace DrillSettings {

// 1.0, 1.3 with hints hidden, 1.5 with the video hidden, 1.8 with both; plus
// 0.7 in voice mode.
double difficultyMultiplier(bool hideVideo, bool hideHints, bool voiceMode);

// "From LX" and "to" as lighting cue numbers (C-locale decimals, nothing
// around them): the start is the time of the first lighting cue numbered at
// least "from" (0 when none or unparsed), the end the time of the last one
// numbered at most "to" (open when none or unparsed). None when the end lies
// before the start: the run is then the whole show.
std::optional<std::pair<double, double>> cueRange(const QList<CueEvent>& cues, const QString& fromText,
                                                  const QString& toText);

}  // namespace DrillSettings

}  // namespace corvallet
