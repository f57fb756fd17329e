#pragma once

#include "model/SidecarData.h"

#include <QUrl>

#include <optional>

namespace corvallet {

// Side by side comparison of two runs of a show. For now it holds the one
// reader of a movie's cue metadata that the comparison, the statistics
// loader and the project's cue timing trend share.
class RehearsalComparison {
public:
    // A recording's sidecar, from the first of these sources that holds at
    // least one cue: the cue metadata boxes appended to the movie (the
    // version with the most cues, the later of equal counts), then
    // "<name>_cues.json" and "<name>.json" beside the movie (only the last
    // extension is dropped), then the cue metadata item embedded in the movie.
    // None when no source has cues; a sidecar holding only notes never counts.
    // Unreadable or damaged sources are passed over silently. Blocking file
    // reads; safe from any thread.
    //
    // Unlike the cue manager's reader, which takes any sidecar it can decode,
    // this one is for work that measures cues, so an empty cue list is no result.
    static std::optional<SidecarData> loadSidecar(const QUrl& movie);
};

}  // namespace corvallet
