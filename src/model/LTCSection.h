#pragma once

#include <QString>
#include <QUuid>

namespace corvallet {

// A stretch of a take's media time whose audio carries readable LTC, as the
// LTC track scan finds it. Timecode code below playback (synthesis, reports)
// works on these, so the record lives here.
struct LTCSection {
    QUuid id;
    double startTime = 0;  // media seconds
    double endTime = 0;    // media seconds
    QString startLTC;      // text of the first label
    QString endLTC;        // text of the last label

    bool operator==(const LTCSection&) const = default;
};

}  // namespace corvallet
