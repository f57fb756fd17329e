#pragma once

#include <QString>
#include <QUuid>

namespace corvallet {

// An interval of the show guessed from a take's lighting cues: where it
// starts and ends (cue numbers and seconds into the take) and why it was
// guessed (for example the minutes without a lighting cue).
struct IntervalCandidate {
    QUuid id;
    double startCue = 0;
    QString startLabel;
    double endCue = 0;
    QString endLabel;
    double startTime = 0;
    double endTime = 0;
    QString reason;

    bool operator==(const IntervalCandidate&) const = default;
};

}  // namespace corvallet
