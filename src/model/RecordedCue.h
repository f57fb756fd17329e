#pragma once

#include "model/CallType.h"
#include "model/CueEvent.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// One cue a trainee has to call, made from a captured cue event. Runtime only.
struct RecordedCue {
    QUuid id;  // the cue event's id
    CallType type = CallType::lx;
    double cueNumber = 0;
    double time = 0;  // the event's videoTimestamp
    std::optional<QString> cueNumberText;
    QString ltcTimecode;

    bool operator==(const RecordedCue&) const = default;
};

// The cues in time order, those of one time in the order given.
QList<RecordedCue> sortedByTime(const QList<RecordedCue>& cues);

// One call by the trainee. Runtime only.
struct CallerPress {
    CallType type = CallType::lx;
    double time = 0;  // player position when the call was made
    bool isStandby = false;
    std::optional<double> cueNumber;  // the number named with the call, if any

    bool operator==(const CallerPress&) const = default;
};

// The parameters of scoring (seconds, points, factors).
struct CallScoringConfig {
    double onTime = 1.0;
    double tight = 2.0;
    double window = 3.0;
    double lastCueLateWindow = 6.0;
    double standbyMin = 3.0;
    double standbyMax = 10.0;
    int basePoints = 100;
    int standbyBonus = 10;
    int wrongPenalty = 25;
    double streakStep = 0.1;
    double streakCap = 2.0;
    double difficultyMultiplier = 1.0;

    bool operator==(const CallScoringConfig&) const = default;
};

// The department that calls cues of a source; none for audio-console and
// TheatreMix cues, which nobody calls.
std::optional<CallType> callType(CueSource source);

// The callable cues among the events, at or after minimumTime, ascending by
// time (equal times keep the events' order).
QList<RecordedCue> recordedCues(const QList<CueEvent>& events, double minimumTime);

}  // namespace corvallet
