#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QList>

#include <optional>

namespace corvallet {

// Measured running times of one show: the whole show, each act, each
// interval, and how late it went up. Carried by a project recording.
struct ShowRunTimes {
    std::optional<double> totalSeconds;
    QList<double> actSeconds;
    QList<double> intervalSeconds;
    std::optional<double> lateStartSeconds;

    bool operator==(const ShowRunTimes&) const = default;

    // Field names as keys; absent optionals left out.
    QJsonObject toJson() const;
    // Missing or null keys take their defaults; a wrong kind fails the document.
    static ShowRunTimes readJson(const JsonReader& r);
    static Expected<ShowRunTimes> fromJson(const QJsonObject& object);
};

}  // namespace corvallet
