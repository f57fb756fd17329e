#pragma once

#include <QDateTime>

#include <optional>

namespace corvallet {

// Where the performance stands: before it, in an act, in an interval, or over.
struct ShowPhase {
    enum class Kind { preshow, act, interval, finished };

    Kind kind = Kind::preshow;
    int number = 0;                          // act or interval number
    QDateTime startedAt;                     // act, interval
    std::optional<double> plannedDuration;   // interval
    double totalDuration = 0;                // finished
    QDateTime endedAt;                       // finished

    static ShowPhase preshow() { return ShowPhase{}; }
    static ShowPhase act(int number, const QDateTime& startedAt)
    {
        return ShowPhase{Kind::act, number, startedAt, std::nullopt, 0, {}};
    }
    static ShowPhase interval(int number, const QDateTime& startedAt, std::optional<double> plannedDuration)
    {
        return ShowPhase{Kind::interval, number, startedAt, plannedDuration, 0, {}};
    }
    static ShowPhase finished(double totalDuration, const QDateTime& endedAt)
    {
        return ShowPhase{Kind::finished, 0, {}, std::nullopt, totalDuration, endedAt};
    }

    bool isFinished() const { return kind == Kind::finished; }
    bool operator==(const ShowPhase&) const = default;
};

}  // namespace corvallet
