#pragma once

#include "model/CueEvent.h"
#include "model/IntervalCandidate.h"

#include <QList>
#include <QRegularExpression>

namespace corvallet {

// Guesses a show's intervals from a finished take: long stretches without a
// lighting cue, away from the take's first and last minutes, are offered to
// the operator as likely intervals. Pure; any thread.
class IntervalDetector {
public:
    // At most three candidates, the longest gaps, in time order. Only
    // lighting cues (and cues of unknown source) count; their order in
    // `cues` does not matter. Empty for fewer than two lighting cues or a
    // running time of 0 or less.
    static QList<IntervalCandidate> detect(const QList<CueEvent>& cues, double runningSeconds);

    // The words a label of the cue before an interval tends to carry
    // ("Interval", "House lights up", "End of act 1", "Tabs in"), as whole
    // words, any case. Compiled once and shared.
    static const QRegularExpression& intervalLabelPattern();

    // A gap never counts when it starts within this long after the take's
    // start or ends within this long before its end.
    static constexpr double edgeSeconds = 480;
    // A gap counts only when it is longer than this.
    static constexpr double minimumGapSeconds = 720;
    static constexpr int maximumCandidates = 3;
};

}  // namespace corvallet
