#pragma once

#include "model/SidecarData.h"

#include <QString>

namespace corvallet {

// The cue metadata of an exported clip, embedded as an appended cue box in
// MP4 and M4V movies; other movies are left untouched (their clip sidecar
// carries the cues). A failure is logged and reported, never passed on: the
// export stands without it. Blocking; the export's own thread calls it.
struct ExportCueMetadata {
    static void attachCueMetadataToExport(const SidecarData& sidecar, const QString& moviePath);
};

}  // namespace corvallet
