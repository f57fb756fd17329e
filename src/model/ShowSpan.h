#pragma once

#include "model/CueEvent.h"
#include "model/ShowIntervalTiming.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// One act or interval of a recording, in seconds of recording time, found
// from the first firings of the show's timing cues on the main lighting track.
struct ShowSpan {
    enum class Kind { act, interval };
    Kind kind = Kind::act;
    QString label;  // "Act 1", "Interval" (the only one) or "Interval 2"
    double start = 0;
    double end = 0;

    bool operator==(const ShowSpan&) const = default;

    // The acts and intervals in time order; none when the duration is not positive.
    static QList<ShowSpan> compute(const QList<CueEvent>& cues, std::optional<double> showStartCue,
                                   const QList<ShowIntervalTiming>& intervals, std::optional<double> showEndCue,
                                   const std::optional<QString>& mainLXTrackKey, double duration);
    // The earliest lighting cue numbered `number` (on `trackKey` when given).
    static std::optional<double> firstCueTime(const QList<CueEvent>& cues, const std::optional<QString>& trackKey,
                                              double number);
};

// The first interval holding `time` (start inclusive, end exclusive).
std::optional<ShowSpan> intervalSpanContaining(const QList<ShowSpan>& spans, double time);

}  // namespace corvallet
