#pragma once

#include "model/CueEvent.h"
#include "model/ShowIntervalTiming.h"
#include "project/ShowRunTimes.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace corvallet {

class ProjectManager;

// The run times of one performance, measured from the lighting cues of its
// take and the project's timing cues: show start to show end, each act, each
// interval, and how late the show started against the curtain. Lengths are
// differences of recording positions, so no clock change during the show
// affects them. Pure; any thread.
class MeasureShowRunTimes {
public:
    MeasureShowRunTimes() = delete;

    // A show-start cue that never fired starts the show at the earliest cue,
    // a show-end cue that never fired ends it at the latest.
    static ShowRunTimes measure(const QList<CueEvent>& lightingCues, std::optional<double> showStartCue,
                                const QList<ShowIntervalTiming>& intervals, std::optional<double> showEndCue,
                                const std::optional<QDateTime>& curtain, const std::optional<QDateTime>& recordingStart);
    // Where the show started, in seconds into the recording: the show-start
    // cue's first firing, else the earliest cue; none without cues.
    static std::optional<double> showStartOffset(const QList<CueEvent>& cues, std::optional<double> showStartCue);
    // The earliest recording time of a cue within 0.001 of `cue`.
    static std::optional<double> firstTimeOfCue(std::optional<double> cue, const QList<CueEvent>& cues);
    // Show start (recording start plus the offset) against the curtain as
    // times of day in this computer's time zone; positive is late.
    static std::optional<double> lateStart(const std::optional<QDateTime>& curtain,
                                           const std::optional<QDateTime>& recordingStart,
                                           std::optional<double> startOffset);
    static int secondsOfDay(const QDateTime& date);
    // Run times count only when they have a total, an act or an interval.
    static std::optional<ShowRunTimes> measured(const ShowRunTimes& runTimes);
    // A finished take's run times: its lighting cues (of every cue it holds)
    // against the project's show start, intervals and show end, and its late
    // start against the curtain of the performance it recorded (not the
    // next curtain at the moment the take is sealed); none when nothing
    // could be measured.
    static std::optional<ShowRunTimes> forTake(const QList<CueEvent>& takeCues, const ProjectManager& project,
                                               const std::optional<QDateTime>& recordingStart);
};

}  // namespace corvallet
