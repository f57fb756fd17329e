#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// One recorded entry of a tracker into a safe zone, worked out from a take's
// tracking file: which zone and tracker, under which cue, when it began and
// how deep the tracker went. Reports list it as it comes.
struct SafeZoneViolation {
    enum class Severity { warning, violation };

    QUuid id;
    QUuid zoneID;
    QString zoneName;
    qint64 psnTrackerID = 0;
    QString trackerName;
    double cueNumber = 0;
    double enterTimestamp = 0;                // seconds into the recording
    std::optional<double> exitTimestamp;      // absent while the episode is open
    float maxPenetration = 0;                 // metres; 0 when never inside
    float peakSpeed = 0;
    Severity severity = Severity::warning;

    bool operator==(const SafeZoneViolation&) const = default;
};

}  // namespace corvallet
