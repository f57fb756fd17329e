#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// A run's running times as the comparison uses them: its acts and intervals
// in order, the acts' total and the curtain-to-curtain time. The session
// reports work them out from a sidecar (they sit above this library), so the
// caller that builds a side hands over the maker.
struct RehearsalRunTimes {
    struct Segment {
        enum class Kind { act, interval };
        QString label{};  // "ACT 1", "INTERVAL 1", "RUNNING"
        Kind kind = Kind::act;
        std::optional<double> seconds{};
        std::optional<double> plannedSeconds{};
        bool operator==(const Segment&) const = default;
    };
    QList<Segment> segments;
    std::optional<double> total;
    std::optional<double> curtainToCurtain;
    bool operator==(const RehearsalRunTimes&) const = default;
};

}  // namespace corvallet
