#pragma once

#include "model/CueEvent.h"
#include "model/ShowIntervalTiming.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// One act or interval of a performance on a recording's timeline.
struct ShowSpan {
    enum class Kind { act, interval };

    Kind kind = Kind::act;
    QString label;  // "Act 2", "Interval" (one interval) or "Interval 1"
    double start = 0;
    double end = 0;

    bool operator==(const ShowSpan&) const = default;

    // The acts and intervals of a recording in time order, from the show's
    // timing cues found among its lighting cues (of the main track when one
    // is given). Nothing for a recording without a positive duration.
    static QList<ShowSpan> compute(const QList<CueEvent>& cues, std::optional<double> showStartCue,
                                   const QList<ShowIntervalTiming>& intervals, std::optional<double> showEndCue,
                                   const std::optional<QString>& mainTrackKey, double duration);
    // The earliest time of a lighting cue with that number (within 0.0001),
    // on the given track when one is given.
    static std::optional<double> firstCueTime(const QList<CueEvent>& cues, const std::optional<QString>& mainTrackKey,
                                              double cueNumber);
};

}  // namespace corvallet
