/*
 * Turns a take and its project into the inputs for the summary sheet and the report batch.
 * Everything is computed from the arguments, with no state kept between calls. The report inputs
 * are built on top of the summary inputs, so names, run number, date and timing cues agree between
 * the two. A take without sidecar metadata still gives usable inputs, with empty names and the
 * passed-in time as its date.
 */
#include "ui/playback/PlaybackReportSources.h"

#include "model/CueKinds.h"
#include "playback/PlaybackIntervalSkip.h"
#include "reports/SummaryReportInputs.h"

#include <QFileInfo>

#include <cmath>

namespace corvallet {

// The first recording with a matching name decides; no loaded file or no match gives an empty
// label.
QString PlaybackReportSources::runLabel(const std::optional<QUrl>& loaded, const QList<LibraryRecording>& library)
{
    if (!loaded)
        return {};
    // Library names are compared without the last extension only: "Act 1.2.mov" becomes "Act 1.2".
    const QString base = QFileInfo(loaded->toLocalFile()).completeBaseName();
    for (const LibraryRecording& recording : library) {
        if (recording.filename != base)
            continue;
        const QString label = recording.runLabel();
        // A label that is just an em dash counts as no label, so the dash isn't carried into
        // reports as a run number.
        return label == QString(QChar(0x2014)) ? QString() : label;
    }
    return {};
}

// Keeps the extension, unlike the name runLabel() compares with.
std::optional<QString> PlaybackReportSources::takeFileName(const std::optional<QUrl>& loaded)
{
    if (!loaded)
        return std::nullopt;
    return QFileInfo(loaded->toLocalFile()).fileName();
}

std::function<std::optional<QString>(const LTCSection&)>
PlaybackReportSources::sectionName(const QList<TimecodeSection>& sections)
{
    // The sections are captured by value, so the returned function stays valid after the project
    // it came from is gone.
    return [sections](const LTCSection& section) { return PlaybackIntervalSkip::timecodeSectionName(section, sections); };
}

PlaybackSummarySheetInputs PlaybackReportSources::summaryInputs(const Take& take, const QDateTime& now)
{
    PlaybackSummarySheetInputs in;
    const std::optional<SidecarData>& m = take.metadata;
    in.showName = m ? m->showName : QString();
    in.sessionType = m ? m->sessionType : QString();
    in.showNumber = take.runLabel;
    // The recording's own date wins, so a report made days later still carries the day of the
    // take.
    in.date = m ? m->recordingDate : now;
    in.cues = take.cues;
    in.notes = take.notes;
    in.showEvents = take.showEvents;
    in.videoURL = take.loaded;
    // Without metadata the three timing fields keep their defaults. With metadata but no
    // intervals, the list is empty instead of unset.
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
    // A reference into the result, so the settings below are written straight into the inputs
    // being returned.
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
    // Both lookups are given the loaded take's file name along with the recordings; it is nullopt
    // when nothing is loaded.
    in.previousRunTimes = SummaryReportInputs::previousRunTimes(project.recordings, takeFileName(take.loaded));
    in.missingCues = SummaryReportInputs::missingCues(project.recordings, takeFileName(take.loaded), take.cues);
    return in;
}

}  // namespace corvallet
