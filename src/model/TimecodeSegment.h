#pragma once

#include "model/AppStateTypes.h"
#include "foundation/Json.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// A run of continuous timecode inside a take.
struct TimecodeSegment {
    QUuid id;
    double startTime = 0;  // video seconds
    double duration = 0;
    QString startLTC;  // Timecode text
    QString endLTC;
    std::optional<TimecodeSource> source;
    std::optional<QString> sourceDetail;

    bool operator==(const TimecodeSegment&) const = default;

    // "NDI TC" is written under "sourceName" so readers that know only the five
    // older sources still read the segment.
    QJsonObject toJson() const;
    // A missing id gives a new one on every read; an unknown or mistyped
    // source reads as none; a mistyped sourceDetail is ignored.
    static TimecodeSegment readJson(const JsonReader& r);
};

}  // namespace corvallet
