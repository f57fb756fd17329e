#pragma once

#include "model/CueEvent.h"
#include "model/ShowIntervalTiming.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// The cue numbers that time a performance: the show start, each interval's
// start and end (with its planned length) and the show end. Filled from a
// take's sidecar or from the project's timing settings.
struct ShowTimingCues {
    std::optional<double> showStartCue;
    QList<ShowIntervalTiming> intervals;
    std::optional<double> showEndCue;
};

// One act or interval of a performance.
struct ShowDurationSegment {
    enum class Kind { act, interval };

    QUuid id;
    QString label;
    std::optional<double> duration;
    Kind kind = Kind::act;
    std::optional<double> plannedDuration;  // an interval's planned length
};

// One timing point of a performance: the cue found for it and when it fired.
struct ShowTimingMarker {
    enum class Kind { showStart, intervalStart, intervalFinish, showFinish };

    QUuid id;
    QString label;
    std::optional<double> cueNumber;
    std::optional<QDateTime> wallClockTime;
    Kind kind = Kind::showStart;
};

// How one performance ran, worked out from the cues captured in its take.
// Every length is a difference of recording positions, so no clock (and no
// clock change during the show) affects it; the markers carry the cues'
// wall-clock times for display. A transient value, never stored.
struct ShowRunningTimes {
    QList<ShowDurationSegment> segments;
    QList<ShowTimingMarker> markers;
    std::optional<double> total;             // the acts only
    std::optional<double> curtainToCurtain;  // show start cue to show end cue

    // Pure: reads only its arguments and cannot fail. Any thread.
    static ShowRunningTimes compute(const QList<CueEvent>& cues, const ShowTimingCues& timing);
};

// The first cue in stored order whose number lies within 0.0001 of `number`.
std::optional<CueEvent> findCueByNumber(std::optional<double> number, const QList<CueEvent>& cues);

}  // namespace corvallet
