#include "ui/playback/PlaybackReportSources.h"

#include "model/CueKinds.h"
#include "playback/PlaybackIntervalSkip.h"

#include <QFileInfo>

#include <cmath>

namespace corvallet {

QString PlaybackReportSources::runLabel(const std::optional<QUrl>& loaded, const QList<LibraryRecording>& library)
{
    if (!loaded)
        return {};
    const QString base = QFileInfo(loaded->toLocalFile()).completeBaseName();
    for (const LibraryRecording& recording : library) {
        if (recording.filename != base)
            continue;
        const QString label = recording.runLabel();
        return label == QString(QChar(0x2014)) ? QString() : label;
    }
    return {};
}

QList<ProjectRecording> PlaybackReportSources::comparisonOrder(const std::optional<QUrl>& loaded,
                                                               const QList<ProjectRecording>& recordings)
{
    const std::optional<QString> name =
        loaded ? std::optional<QString>(QFileInfo(loaded->toLocalFile()).fileName()) : std::nullopt;
    qsizetype start = 0;
    if (name) {
        for (qsizetype i = 0; i < recordings.size(); ++i) {
            if (recordings[i].filename == *name) {
                start = i + 1;
                break;
            }
        }
    }
    QList<ProjectRecording> order;
    for (qsizetype i = start; i < recordings.size(); ++i)
        if (!name || recordings[i].filename != *name)
            order.append(recordings[i]);
    return order;
}

std::optional<ShowRunTimes> PlaybackReportSources::previousRunTimes(const std::optional<QUrl>& loaded,
                                                                    const QList<ProjectRecording>& recordings)
{
    for (const ProjectRecording& recording : comparisonOrder(loaded, recordings)) {
        if (!recording.runTimes)
            continue;
        const ShowRunTimes& times = *recording.runTimes;
        if (times.totalSeconds || !times.actSeconds.isEmpty() || !times.intervalSeconds.isEmpty())
            return times;
    }
    return std::nullopt;
}

QList<double> PlaybackReportSources::missingCues(const std::optional<QUrl>& loaded,
                                                 const QList<ProjectRecording>& recordings, const QList<CueEvent>& cues)
{
    QList<double> previous;
    for (const ProjectRecording& recording : comparisonOrder(loaded, recordings)) {
        if (recording.lightingCueNumbers && !recording.lightingCueNumbers->isEmpty()) {
            previous = *recording.lightingCueNumbers;
            break;
        }
    }
    QList<double> fired;
    for (const CueEvent& cue : cues)
        if (isLightingSource(cue.source))
            fired.append(cue.cueNumber);
    QList<double> missing;
    for (double number : std::as_const(previous)) {
        const bool matched =
            std::any_of(fired.cbegin(), fired.cend(), [number](double f) { return std::abs(f - number) <= 0.001; });
        if (!matched)
            missing.append(number);
    }
    return missing;
}

std::function<std::optional<QString>(const LTCSection&)>
PlaybackReportSources::sectionName(const QList<TimecodeSection>& sections)
{
    return [sections](const LTCSection& section) { return PlaybackIntervalSkip::timecodeSectionName(section, sections); };
}

PlaybackSummarySheetInputs PlaybackReportSources::summaryInputs(const Take& take, const QDateTime& now)
{
    PlaybackSummarySheetInputs in;
    const std::optional<SidecarData>& m = take.metadata;
    in.showName = m ? m->showName : QString();
    in.sessionType = m ? m->sessionType : QString();
    in.showNumber = take.runLabel;
    in.date = m ? m->recordingDate : now;
    in.cues = take.cues;
    in.notes = take.notes;
    in.showEvents = take.showEvents;
    in.videoURL = take.loaded;
    if (m) {
        in.sidecarShowStartCue = m->showStartCue;
        in.sidecarTimingIntervals = m->timingIntervals.value_or(QList<ShowIntervalTiming>());
        in.sidecarShowEndCue = m->showEndCue;
    }
    return in;
}

PlaybackReportBatchInputs PlaybackReportSources::reportInputs(const Take& take, const Project& project,
                                                              const QDateTime& now)
{
    const PlaybackSummarySheetInputs summary = summaryInputs(take, now);
    PlaybackReportBatchInputs in;
    in.showName = summary.showName;
    in.sessionType = summary.sessionType;
    in.showNumber = summary.showNumber;
    in.date = summary.date;
    in.cues = take.cues;
    in.notes = take.notes;
    in.timing = ShowTimingCues{summary.sidecarShowStartCue, summary.sidecarTimingIntervals, summary.sidecarShowEndCue};
    in.videoURL = take.loaded;
    in.ltcSections = take.ltcSections;
    in.sectionName = sectionName(project.sections);
    SessionSummaryExportOptions& options = in.options;
    options.includeEveryLXCue = true;
    options.includeCueList = true;
    options.includeSnapshots = true;
    options.includeNotes = true;
    options.includeEvents = true;
    options.includePositionEvents = false;
    options.companyName = project.companyName;
    options.logoPNGData = project.logoPNGData;
    options.showNumber = take.runLabel;
    options.showEvents = take.showEvents;
    options.scheduledCurtain = project.nextCurtain;
    options.cueTrend = project.cueTrend;
    in.previousRunTimes = previousRunTimes(take.loaded, project.recordings);
    in.missingCues = missingCues(take.loaded, project.recordings, take.cues);
    return in;
}

}  // namespace corvallet
