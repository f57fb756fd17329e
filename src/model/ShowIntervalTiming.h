#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QUuid>

#include <optional>

namespace corvallet {

// One interval of the show: bounded by a start and an end cue, with its
// planned length and what was observed in a run. Same JSON form in the
// project document and in the sidecar.
struct ShowIntervalTiming {
    QUuid id;
    std::optional<double> startCue;
    std::optional<double> endCue;
    std::optional<double> durationSeconds;
    std::optional<double> observedStart;
    std::optional<double> observedEnd;
    std::optional<bool> detected;

    bool operator==(const ShowIntervalTiming&) const = default;

    QJsonObject toJson() const;
    // A missing id gives a new random one.
    static ShowIntervalTiming readJson(const JsonReader& r);
};

}  // namespace corvallet
