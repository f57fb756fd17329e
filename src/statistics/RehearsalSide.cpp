/*
 * Builds one side of a comparison: it settles the movie's location, reads the sidecar there, and
 * derives the run times and the show start from it.
 */
#include "statistics/RehearsalSide.h"

#include "statistics/LoadSidecar.h"

#include <cmath>

namespace corvallet {

std::optional<RehearsalSide> RehearsalSide::load(const LibraryRecording& recording, const std::optional<QUrl>& url,
                                                 const RunTimesMaker& runTimes)
{
    std::optional<QUrl> movie = url;
    if (!movie) {
        if (const std::optional<QString> path = recording.resolvedPath())
            movie = QUrl::fromLocalFile(*path);
    }
    if (!movie)
        return std::nullopt;
    std::optional<SidecarData> sidecar = loadSidecar(*movie);
    if (!sidecar)
        return std::nullopt;
    RehearsalSide side;
    side.recording = recording;
    // An empty maker is allowed: the side still loads, with no segments and no totals to compare.
    side.runTimes = runTimes ? runTimes(*sidecar) : RehearsalRunTimes{};
    side.showStartTS = showStartTimestamp(*sidecar);
    // Moved last, because the run times and the show start above still read the sidecar.
    side.sidecar = std::move(*sidecar);
    return side;
}

double RehearsalSide::showStartTimestamp(const SidecarData& sidecar)
{
    // No show-start cue gives 0 as well, so a caller cannot tell it from a show starting at the
    // recording's first instant.
    if (!sidecar.showStartCue)
        return 0;
    for (const CueEvent& cue : sidecar.cues)
        if (std::fabs(cue.cueNumber - *sidecar.showStartCue) < 0.0001)
            return cue.videoTimestamp;
    return 0;
}

}  // namespace corvallet
