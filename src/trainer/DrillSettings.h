#pragma once

#include "model/CueEvent.h"
#include "trainer/TrainerSettingsKeys.h"

#include <QList>
#include <QString>

#include <utility>

namespace corvallet {

// The trainer's drill rules that do not depend on the screen: the scoring
// multiplier of the difficulty toggles and voice mode, and the cue range of a
// partial run resolved against a take's lighting cues.
namespace DrillSettings {

inline const QString kHideVideoKey = QString::fromLatin1(TrainerSettingsKeys::callingHideVideo);
inline const QString kHideHintsKey = QString::fromLatin1(TrainerSettingsKeys::callingHideHints);
inline const QString kPassPercentKey = QString::fromLatin1(TrainerSettingsKeys::callingPassPercent);
inline const QString kShowTimecodeKey = QString::fromLatin1(TrainerSettingsKeys::callingShowTimecode);
inline const QString kSkipIntervalsKey = QString::fromLatin1(TrainerSettingsKeys::callingSkipIntervals);
// The pass mark, in percent accuracy, until one is set.
inline constexpr double kDefaultPassPercent = 80;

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
