/*
 * Gathers the offsets of tonight's cues and of earlier takes, then leaves the comparison to
 * `CueTimingTrendRow::rows`. The project selects the takes with two functions passed to it, one
 * that tests whether a take can be timed and one that reads its sidecar.
 */
#include "statistics/CueHistoryAcrossRecordings.h"

#include "project/ProjectManager.h"
#include "model/SidecarData.h"
#include "statistics/LoadSidecar.h"

namespace corvallet {

QList<CueTimingTrendRow> cueHistoryAcrossRecordings(
    ProjectManager& project, const std::optional<QString>& fileName, const QList<CueEvent>& cues,
    std::optional<double> startCue, const std::function<std::optional<SidecarData>(const QUrl& movie)>& readSidecar)
{
    // Done first, so that no sidecar is requested when tonight itself has no usable start.
    const auto tonight = CueTimingTrendRow::cueTimes(cues, startCue);
    if (!tonight) {
        return {};
    }
    // The project picks the earlier takes (which, in what order, how many)
    // and keeps only those that can be timed.
    const QList<SidecarData> history = project.cueTimingHistory(
        fileName, startCue,
        [](const SidecarData& sidecar, std::optional<double> takeStart) {
            return CueTimingTrendRow::cueTimes(sidecar.cues, takeStart).has_value();
        },
        [&readSidecar](const QUrl& movie) {
            return readSidecar ? readSidecar(movie) : loadSidecar(movie);
        });

    QList<CueTimingTrendRow::Offsets> earlier;
    earlier.reserve(history.size());
    for (const SidecarData& sidecar : history) {
        const std::optional<double> takeStart = sidecar.showStartCue ? sidecar.showStartCue : startCue;
        // The project hands back sidecars, not offsets, so each is timed again here. A take that
        // yields no offsets is left out and does not count as an earlier run.
        if (auto offsets = CueTimingTrendRow::cueTimes(sidecar.cues, takeStart)) {
            earlier.append(*std::move(offsets));
        }
    }
    return CueTimingTrendRow::rows(*tonight, cues, earlier);
}

}  // namespace corvallet
