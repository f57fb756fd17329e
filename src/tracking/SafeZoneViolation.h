#pragma once

#include <QString>
#include <QUuid>

namespace corvallet {

// One recorded entry of a tracker into a safe zone, worked out from a take's
// tracking file: which zone and tracker, under which cue, when it began and
// how deep the tracker went. Reports list it as it comes.
struct SafeZoneViolation {
    enum class Severity { warning, violation };

    QUuid id;
    QString zoneName;
    QString trackerName;
    double cueNumber = 0;
    double enterTimestamp = 0;  // seconds into the recording
    float maxPenetration = 0;   // metres
    Severity severity = Severity::warning;

    bool operator==(const SafeZoneViolation&) const = default;
};

}  // namespace corvallet
