#pragma once

#include "library/LibraryRecording.h"
#include "model/CueEvent.h"
#include "model/LTCSection.h"
#include "model/TimecodeSection.h"
#include "project/ProjectRecording.h"
#include "project/ShowRunTimes.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

// What the session summary and report sheets are given about the loaded take
// beyond its own metadata: its run label from the library, the previous
// run's times and the lighting cues that run fired but this take did not
// (both from the project's other recordings), and the project section of an
// LTC stretch. No widgets, no state; main thread (the lists are the
// managers' own).
class PlaybackReportSources {
public:
    // "S3", "T1"…; empty without a loaded take, a library entry, or a run
    // number ("—").
    static QString runLabel(const std::optional<QUrl>& loaded, const QList<LibraryRecording>& library);
    // The project's other recordings to compare with, in the order searched:
    // from the one after the loaded take's entry (or from the first), the
    // loaded take's own file name left out.
    static QList<ProjectRecording> comparisonOrder(const std::optional<QUrl>& loaded,
                                                   const QList<ProjectRecording>& recordings);
    // The first with a measured run (a total, an act or an interval).
    static std::optional<ShowRunTimes> previousRunTimes(const std::optional<QUrl>& loaded,
                                                        const QList<ProjectRecording>& recordings);
    // The first non-empty list of lighting cue numbers, keeping (in its order,
    // with its repeats) each number no lighting cue of `cues` lies within
    // 0.001 of.
    static QList<double> missingCues(const std::optional<QUrl>& loaded, const QList<ProjectRecording>& recordings,
                                     const QList<CueEvent>& cues);
    // The project section an LTC stretch falls in, for the report sheet.
    static std::function<std::optional<QString>(const LTCSection&)> sectionName(const QList<TimecodeSection>& sections);
};

}  // namespace corvallet
