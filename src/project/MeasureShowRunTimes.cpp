/*
 * Turns cue times into act, interval and total lengths and a late start. For a take, the lighting
 * cues are picked out, the curtain is looked up from the moment the show started, and the
 * measuring walk runs over the project's intervals. Cue numbers become recording times through one
 * lookup, which gives none for a cue that is unset or never fired. Results without any length are
 * dropped at the end.
 */
#include "project/MeasureShowRunTimes.h"

#include "model/CueKinds.h"
#include "project/ProjectManager.h"
#include "project/ShowTimes.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

std::optional<double> MeasureShowRunTimes::firstTimeOfCue(std::optional<double> cue, const QList<CueEvent>& cues)
{
    if (!cue)
        return std::nullopt;
    std::optional<double> first;
    // Cue numbers are doubles, so they are compared with a tolerance. The whole list is scanned
    // for the lowest time, so the cues need no order and a cue fired twice counts at its first
    // firing.
    for (const CueEvent& event : cues)
        if (std::abs(event.cueNumber - *cue) < 0.001 && (!first || event.videoTimestamp < *first))
            first = event.videoTimestamp;
    return first;
}

std::optional<double> MeasureShowRunTimes::showStartOffset(const QList<CueEvent>& cues,
                                                           std::optional<double> showStartCue)
{
    if (const auto start = firstTimeOfCue(showStartCue, cues))
        return start;
    std::optional<double> earliest;
    for (const CueEvent& event : cues)
        if (!earliest || event.videoTimestamp < *earliest)
            earliest = event.videoTimestamp;
    return earliest;
}

int MeasureShowRunTimes::secondsOfDay(const QDateTime& date)
{
    const QTime time = date.toLocalTime().time();
    return time.isValid() ? time.hour() * 3600 + time.minute() * 60 + time.second() : 0;
}

std::optional<double> MeasureShowRunTimes::lateStart(const std::optional<QDateTime>& curtain,
                                                     const std::optional<QDateTime>& recordingStart,
                                                     std::optional<double> startOffset)
{
    if (!curtain || !recordingStart || !startOffset || !curtain->isValid() || !recordingStart->isValid())
        return std::nullopt;
    // With a recording started at 19:25:00, an offset of 420 s and a curtain at 19:30:00, the show
    // starts at 19:32:00 and the result is 120.
    const QDateTime showStart = recordingStart->addMSecs(qint64(std::llround(*startOffset * 1000.0)));
    return double(secondsOfDay(showStart) - secondsOfDay(*curtain));
}

ShowRunTimes MeasureShowRunTimes::measure(const QList<CueEvent>& lightingCues, std::optional<double> showStartCue,
                                          const QList<ShowIntervalTiming>& intervals, std::optional<double> showEndCue,
                                          const std::optional<QDateTime>& curtain,
                                          const std::optional<QDateTime>& recordingStart)
{
    QList<CueEvent> cues = lightingCues;
    // Needed for the fallback below, which takes the last cue as the latest.
    std::stable_sort(cues.begin(), cues.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    const std::optional<double> start = showStartOffset(cues, showStartCue);
    std::optional<double> end = firstTimeOfCue(showEndCue, cues);
    if (!end && !cues.isEmpty())
        end = cues.last().videoTimestamp;

    ShowRunTimes times;
    // `current` is where the running act began. With a start at 60, an interval from 3000 to 4200
    // and an end at 7200, the acts are 2940 and 3000, the interval 1200 and the total 7140.
    std::optional<double> current = start;
    for (const ShowIntervalTiming& interval : intervals) {
        const std::optional<double> from = firstTimeOfCue(interval.startCue, cues);
        const std::optional<double> to = firstTimeOfCue(interval.endCue, cues);
        if (current && from && *current < *from)
            times.actSeconds.append(*from - *current);
        // The next act begins at the interval's end cue, or at its start cue if the end never
        // fired. If neither fired, the running act simply continues through the interval.
        if (to)
            current = to;
        else if (from)
            current = from;
        // Only positive lengths are added and nothing marks a skipped one, so a position in these
        // lists is not an act or interval number.
        if (from && to && *from < *to)
            times.intervalSeconds.append(*to - *from);
    }
    if (current && end && *current < *end)
        times.actSeconds.append(*end - *current);
    if (start && end && *start < *end)
        times.totalSeconds = *end - *start;
    times.lateStartSeconds = lateStart(curtain, recordingStart, start);
    return times;
}

std::optional<ShowRunTimes> MeasureShowRunTimes::measured(const ShowRunTimes& runTimes)
{
    // Same test as FinishedTakeEntry::hasMeasurement; keep the two in step. A take with a single
    // lighting cue starts and ends at the same time, so it gives none even if a late start was
    // computed.
    if (runTimes.totalSeconds || !runTimes.actSeconds.isEmpty() || !runTimes.intervalSeconds.isEmpty())
        return runTimes;
    return std::nullopt;
}

std::optional<ShowRunTimes> MeasureShowRunTimes::forTake(const QList<CueEvent>& takeCues, const ProjectManager& project,
                                                         const std::optional<QDateTime>& recordingStart)
{
    QList<CueEvent> lighting;
    for (const CueEvent& cue : takeCues)
        if (isLightingSource(cue.source))
            lighting.append(cue);
    std::optional<QDateTime> curtain;
    // Without a valid recording start or a lighting cue there is no show start to look up a
    // curtain for, and the late start stays unset. The offset is the same one measure() works out,
    // so both judge the same moment.
    if (recordingStart && recordingStart->isValid())
        if (const auto start = showStartOffset(lighting, project.showStartCue()))
            curtain = ShowTimes::curtainOf(project.showTimes(), project.nextCurtainOverride(),
                                           recordingStart->addMSecs(qint64(std::llround(*start * 1000.0))));
    return measured(measure(lighting, project.showStartCue(), project.timingIntervals(), project.showEndCue(), curtain,
                            recordingStart));
}

}  // namespace corvallet
