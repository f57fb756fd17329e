#pragma once

#include "statistics/RehearsalRunTimes.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace corvallet {

struct RehearsalSide;

// One act or interval of both runs, paired by its label.
struct TimingSegmentDiff {
    QUuid id;
    QString label;
    std::optional<double> aSeconds;
    std::optional<double> bSeconds;
    RehearsalRunTimes::Segment::Kind kind = RehearsalRunTimes::Segment::Kind::act;
    std::optional<double> plannedSeconds;

    // The first segment with exactly this label on each side.
    static TimingSegmentDiff make(const QString& label, const QList<RehearsalRunTimes::Segment>& a,
                                  const QList<RehearsalRunTimes::Segment>& b);
};

// The running times of both runs and their segments: A's labels in A's
// order, then the labels only B has, in B's order.
struct TimingDiff {
    std::optional<double> runningA;
    std::optional<double> runningB;
    std::optional<double> ctcA;
    std::optional<double> ctcB;
    QList<TimingSegmentDiff> segments;

    static TimingDiff make(const RehearsalRunTimes& a, const RehearsalRunTimes& b);
    static TimingDiff make(const RehearsalSide& a, const RehearsalSide& b);
};

}  // namespace corvallet
