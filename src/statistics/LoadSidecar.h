#pragma once

#include "model/SidecarData.h"

#include <QUrl>

#include <optional>

namespace corvallet {

// A recording's cue sidecar for work that measures cues (the rehearsal
// comparison, the statistics loader, the cue timing trend), from the first of
// these sources that holds at least one cue: the cue metadata boxes appended
// to the movie (the version with the most cues, the later of equal counts),
// then "<name>_cues.json" and "<name>.json" beside the movie (only the last
// extension is dropped), then the cue metadata item embedded in the movie.
// None when no source has cues; a sidecar holding only notes never counts.
// Unreadable or damaged sources are passed over silently. Blocking file
// reads; safe from any thread.
//
// Unlike the cue manager's reader, which takes any sidecar it can decode,
// this one is for work that measures cues, so an empty cue list is no result.
std::optional<SidecarData> loadSidecar(const QUrl& movie);

}  // namespace corvallet
