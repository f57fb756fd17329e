#pragma once

#include "foundation/Json.h"

#include <QDateTime>
#include <QJsonObject>

#include <optional>

namespace corvallet {

// A wall-clock anchor along a take: from video time `offset` on, the wall
// clock is `start` plus the time since `offset`, or unknown when `start` is
// absent.
struct ClockSegment {
    double offset = 0;
    std::optional<QDateTime> start;

    bool operator==(const ClockSegment&) const = default;

    QJsonObject toJson() const;
    static ClockSegment readJson(const JsonReader& r);
};

}  // namespace corvallet
