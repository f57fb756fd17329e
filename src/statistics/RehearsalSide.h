#pragma once

#include "library/LibraryRecording.h"
#include "model/SidecarData.h"
#include "statistics/RehearsalRunTimes.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

// One recording as the rehearsal comparison sees it: its cue sidecar, its
// running times and the recording time at which its show started.
struct RehearsalSide {
    using RunTimesMaker = std::function<RehearsalRunTimes(const SidecarData&)>;

    LibraryRecording recording;
    SidecarData sidecar;
    RehearsalRunTimes runTimes;
    double showStartTS = 0;

    // The side of a library recording: the file given (the project's own
    // location of it) else the entry's bookmark; none when no file or no
    // sidecar with cues is found. Blocking; run it off the main thread.
    static std::optional<RehearsalSide> load(const LibraryRecording& recording, const std::optional<QUrl>& url,
                                             const RunTimesMaker& runTimes);
    // The first recorded cue, of any source, within 0.0001 of the sidecar's
    // show-start cue number gives the show start; 0 without a match.
    static double showStartTimestamp(const SidecarData& sidecar);
};

}  // namespace corvallet
