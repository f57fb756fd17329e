#pragma once

#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "statistics/CueTimingTrendRow.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

#include <optional>

namespace corvallet {

class ProjectManager;

// The project's cue timing trend: tonight's lighting cues (`cues`, with the
// show-start cue number `startCue`) against up to eight earlier recordings
// of the open project, those listed after `fileName` (from the top when it is
// absent or not listed) that have lighting cues and whose sidecar can be read
// and timed. Each earlier take is timed from its own show-start cue when its
// sidecar names one, else from `startCue`. Empty when tonight cannot be
// timed, the project has no folder, or there is too little to compare; it
// never fails. Reads at most a handful of sidecars on the calling thread,
// through `readSidecar` when given (a main-thread caller passes sidecars it
// read beforehand on a worker) and RehearsalComparison's reader otherwise.
QList<CueTimingTrendRow> cueHistoryAcrossRecordings(
    ProjectManager& project, const std::optional<QString>& fileName, const QList<CueEvent>& cues,
    std::optional<double> startCue,
    const std::function<std::optional<SidecarData>(const QUrl& movie)>& readSidecar = {});

}  // namespace corvallet
