/*
 * Derives the phase of a running show from its cues. The configured cues become an ordered marker
 * list, and the fired cues are replayed against it from the beginning on each call, so no state is
 * kept between calls. Fires must come oldest first, since the last match decides the phase.
 */
#include "model/ShowStateCalculator.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

QList<ShowStateCalculator::Marker> ShowStateCalculator::markers(std::optional<double> showStartCue,
                                                                const QList<ShowIntervalTiming>& intervals,
                                                                std::optional<double> showEndCue)
{
    QList<Marker> result;
    if (showStartCue)
        result.append(Marker{Marker::Kind::showStart, *showStartCue, 0, std::nullopt});
    int number = 0;
    for (const ShowIntervalTiming& interval : intervals) {
        // Counted before the cues are looked at, so an interval without cues still uses up its
        // number and later ones keep their position in the list.
        ++number;
        if (interval.startCue)
            result.append(Marker{Marker::Kind::intervalStart, *interval.startCue, number, interval.durationSeconds});
        if (interval.endCue)
            result.append(Marker{Marker::Kind::intervalEnd, *interval.endCue, number, std::nullopt});
    }
    if (showEndCue)
        result.append(Marker{Marker::Kind::showEnd, *showEndCue, 0, std::nullopt});
    return result;
}

ShowPhase ShowStateCalculator::phaseFromFires(const QList<Marker>& markers, const QList<CueFire>& fires)
{
    ShowPhase phase = ShowPhase::preshow();
    if (markers.isEmpty())
        return phase;
    std::optional<QDateTime> showStart;
    for (const CueFire& fire : fires) {
        for (const Marker& marker : markers) {
            // The negated comparison also skips a NaN cue number on either side.
            if (!(std::abs(marker.cue - fire.cueNumber) < 0.0005))
                continue;
            // The marker loop goes on after a match: if two markers share a cue, both apply in
            // list order and the later one sets the phase.
            switch (marker.kind) {
            case Marker::Kind::showStart:
                phase = ShowPhase::act(1, fire.firedAt);
                // A repeated start cue restarts Act 1 and the total running time with it.
                showStart = fire.firedAt;
                break;
            case Marker::Kind::intervalStart:
                phase = ShowPhase::interval(marker.intervalNumber, fire.firedAt, marker.plannedDuration);
                break;
            case Marker::Kind::intervalEnd:
                // The end of interval 1 leads into act 2, whether or not that interval's start was
                // seen.
                phase = ShowPhase::act(marker.intervalNumber + 1, fire.firedAt);
                break;
            case Marker::Kind::showEnd: {
                // The total is in seconds with millisecond resolution, and 0 if no start cue fired
                // before the end or the clock times run backwards.
                const double total = showStart ? std::max(0.0, showStart->msecsTo(fire.firedAt) / 1000.0) : 0.0;
                phase = ShowPhase::finished(total, fire.firedAt);
                break;
            }
            }
        }
    }
    return phase;
}

ShowPhase ShowStateCalculator::phase(bool autoAdvance, const std::optional<ShowPhase>& manualPhase,
                                     const QList<Marker>& markers, const QList<CueFire>& fires)
{
    if (!autoAdvance)
        return manualPhase.value_or(ShowPhase::preshow());
    return phaseFromFires(markers, fires);
}

}  // namespace corvallet
