/*
 * Finds long gaps between neighbouring lighting cues and returns them as interval candidates. The
 * cues are filtered and sorted by time, each neighbouring pair is tested against the edge and
 * length limits, and the survivors are ranked, cut and put back in time order. Label matching
 * affects only the wording of a candidate's reason, not whether it is offered.
 */
#include "project/IntervalDetector.h"

#include "model/CueKinds.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace corvallet {

const QRegularExpression& IntervalDetector::intervalLabelPattern()
{
    // A function-local static is initialised once, thread-safely.
    static const QRegularExpression pattern(
        QStringLiteral("\\b(interval|intermission|house\\s*(lights|up|open)?|walk[-\\s]?(in|out)|end\\s+of\\s+act|"
                       "act\\s*\\d+\\s*(end|out)|preset|tabs?\\s+in)\\b"),
        // Words, digits and spaces as Unicode counts them, so "Intervallé"
        // is no interval and a no-break space still parts "House lights".
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QList<IntervalCandidate> IntervalDetector::detect(const QList<CueEvent>& cues, double runningSeconds)
{
    QList<CueEvent> lighting;
    std::copy_if(cues.begin(), cues.end(), std::back_inserter(lighting),
                 [](const CueEvent& cue) { return isLightingSource(cue.source); });
    // The loop below compares neighbours, so they must be in time order. Cues at the same time
    // keep their incoming order.
    std::stable_sort(lighting.begin(), lighting.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    // Written so that a running time that is not a number also gives nothing.
    if (lighting.size() < 2 || !(runningSeconds > 0))
        return {};

    QList<IntervalCandidate> candidates;
    for (qsizetype i = 1; i < lighting.size(); ++i) {
        const CueEvent& prev = lighting.at(i - 1);
        const CueEvent& next = lighting.at(i);
        const double start = prev.videoTimestamp;
        const double end = next.videoTimestamp;
        // In a take of 7200 s the gap must start after 480 s and end before 6720 s. A gap that
        // crosses either limit is dropped whole, not shortened.
        if (!(start > edgeSeconds && end < runningSeconds - edgeSeconds))
            continue;
        const double gap = end - start;
        if (!(gap > minimumGapSeconds))
            continue;
        // Whole minutes, rounded down: a gap of 1230 s reads "20 min".
        const QString minutes = QString::number(qint64(std::floor(gap / 60)));
        IntervalCandidate candidate;
        candidate.id = QUuid::createUuid();
        candidate.startCue = prev.cueNumber;
        candidate.startLabel = prev.cueLabel;
        candidate.endCue = next.cueNumber;
        candidate.endLabel = next.cueLabel;
        candidate.startTime = start;
        candidate.endTime = end;
        // Both texts go into one arg() call, so a "%2" inside the label itself is not replaced by
        // the minutes.
        candidate.reason = intervalLabelPattern().match(prev.cueLabel).hasMatch()
            ? QStringLiteral("\u201C%1\u201D then %2 min with no cues").arg(prev.cueLabel, minutes)
            : QStringLiteral("%1 min with no lighting cues").arg(minutes);
        candidates.append(candidate);
    }

    // Ranked by length first so that the cut keeps the longest gaps; sorting by time before the
    // cut would keep the earliest ones instead.
    std::stable_sort(candidates.begin(), candidates.end(), [](const IntervalCandidate& a, const IntervalCandidate& b) {
        return (a.endTime - a.startTime) > (b.endTime - b.startTime);
    });
    if (candidates.size() > maximumCandidates)
        candidates.resize(maximumCandidates);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const IntervalCandidate& a, const IntervalCandidate& b) { return a.startTime < b.startTime; });
    return candidates;
}

}  // namespace corvallet
