/*
 * Carries out the work that follows a finished recording, as one coroutine on the main thread. run
 * makes the waveform, may offer show intervals, then exports the summary PDF and passes its path
 * to the hand-off; each step starts when the one before has ended. Progress is written to
 * AppState's finalisation tasks, and that list is cleared on both ways out of run. The static
 * helpers decide from their arguments alone whether intervals are offered and what earlier
 * recordings add to the summary.
 */
#include "app/AfterTakeChain.h"

#include "appstate/AppState.h"
#include "audio/WaveformAnalyzer.h"
#include "model/CueKinds.h"
#include "cues/CueManager.h"
#include "foundation/Tasks.h"
#include "log/AppLog.h"
#include "model/SessionType.h"
#include "project/FinishedTakeEntry.h"
#include "project/ProjectManager.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace corvallet {

namespace {

using TaskKind = RecordingFinalizationTaskKind;
using TaskStatus = RecordingFinalizationTaskStatus;

// The index from which earlier recordings are looked at: just after the
// take's own entry, or the top when it is not listed.
qsizetype afterTakeScanStart(const QList<ProjectRecording>& recordings, const QString& takeFileName)
{
    for (qsizetype i = 0; i < recordings.size(); ++i)
        if (recordings.at(i).filename == takeFileName)
            return i + 1;
    return 0;
}

}  // namespace

// The objects are kept by reference and used after each suspension, so they and this chain must
// outlive any run in progress. Only overviewBins gets a default; the other neighbours may stay
// empty and are tested before use.
AfterTakeChain::AfterTakeChain(AppState& appState, ProjectManager& project, CueManager& cues, ReportHandOff& handOff,
                               Neighbours neighbours)
    : m_appState(appState), m_project(project), m_cues(cues), m_handOff(handOff), m_neighbours(std::move(neighbours))
{
    if (!m_neighbours.overviewBins)
        m_neighbours.overviewBins = [](QString path) { return WaveformAnalyzer::analyze(std::move(path), -1, true); };
}

// An interval counts as known if it has a start cue, or both observed times with the start before
// the end. Observed times of 100 and 100 do not count, and an empty list gives true.
bool AfterTakeChain::projectLacksIntervals(const QList<ShowIntervalTiming>& intervals)
{
    return std::none_of(intervals.begin(), intervals.end(), [](const ShowIntervalTiming& interval) {
        return interval.startCue || (interval.observedStart && interval.observedEnd && *interval.observedStart < *interval.observedEnd);
    });
}

// The label is compared with the display text of the session types, so it must match that text
// exactly. A recording of exactly the minimum length qualifies.
bool AfterTakeChain::takeQualifiesForIntervals(const QString& sessionLabel, double recordingSeconds)
{
    const bool longSession = sessionLabel == displayName(SessionType::dressRehearsal) || sessionLabel == displayName(SessionType::show);
    return longSession && recordingSeconds >= kIntervalMinimumSeconds;
}

// Relies on the list running from newest to oldest: the first measured entry after the take is the
// nearest earlier one. Entries without a measurement are passed over. The name is tested again in
// case the take's file is listed more than once.
std::optional<ShowRunTimes> AfterTakeChain::previousRunTimes(const QList<ProjectRecording>& recordings,
                                                             const QString& takeFileName)
{
    for (qsizetype i = afterTakeScanStart(recordings, takeFileName); i < recordings.size(); ++i) {
        const ProjectRecording& recording = recordings.at(i);
        if (recording.filename != takeFileName && recording.runTimes && FinishedTakeEntry::hasMeasurement(*recording.runTimes))
            return recording.runTimes;
    }
    return std::nullopt;
}

// Compares with one recording only: the nearest earlier one that has lighting cue numbers. If that
// one had 1, 2 and 2.5 and this take fired 1 and 2.5, the result is 2. An empty result means
// either that nothing was missed or that there was nothing to compare with.
QList<double> AfterTakeChain::missedCues(const QList<ProjectRecording>& recordings, const QString& takeFileName,
                                         const QList<CueEvent>& cues)
{
    QList<double> fired;
    for (const CueEvent& cue : cues)
        if (isLightingSource(cue.source))
            fired.append(cue.cueNumber);
    for (qsizetype i = afterTakeScanStart(recordings, takeFileName); i < recordings.size(); ++i) {
        const ProjectRecording& recording = recordings.at(i);
        if (recording.filename == takeFileName || !recording.lightingCueNumbers || recording.lightingCueNumbers->isEmpty())
            continue;
        QList<double> missed;
        // Cue numbers are doubles, so they match within 0.001 and not by equality: 2.5 matches
        // 2.5004 but not 2.51.
        for (double number : *recording.lightingCueNumbers)
            if (std::none_of(fired.begin(), fired.end(), [number](double f) { return std::abs(f - number) < 0.001; }))
                missed.append(number);
        return missed;
    }
    return {};
}

// Returns without waiting for the chain. Failures do not come back to the caller; they show in the
// finalisation tasks or the log, or are dropped.
void AfterTakeChain::runAfterTakeChain(AfterTakeInputs inputs)
{
    spawnOnMain([this, inputs = std::move(inputs)]() -> QCoro::Task<void> {
        QCoro::Task<void> chain = run(inputs);
        co_await chain;
    });
}

// Takes the inputs by value so that the coroutine owns them; the steps below receive references
// that must stay valid across suspensions.
QCoro::Task<void> AfterTakeChain::run(AfterTakeInputs inputs)
{
    // Every awaited task is held in a named local: this compiler mishandles
    // temporaries that live across a suspension (they are destroyed twice).
    QCoro::Task<void> waveform = makeWaveform(inputs.videoURL);
    // makeWaveform reports its failures itself and returns normally, so a missing waveform does
    // not hold back the summary.
    co_await waveform;
    offerIntervals(inputs);
    // Without an export there is no PDF to pass on, so the hand-off is skipped as well.
    if (!inputs.exportSummary) {
        endFinalisationList();
        co_return;
    }
    // Worked out once here, so the file exportSummary writes and the one the hand-off receives
    // have the same path.
    const QUrl pdfURL = QUrl::fromLocalFile(
        QDir(inputs.exportFolder.toLocalFile()).filePath(SessionSummaryPdf::fileName(inputs.showName, inputs.recordingDate)));
    QCoro::Task<void> summary = exportSummary(inputs, pdfURL.toLocalFile());
    co_await summary;
    endFinalisationList();
    m_handOff.handOff(pdfURL, inputs.videoURL, inputs.cues, inputs.notes, inputs.showName, inputs.sessionLabel);
}

QCoro::Task<void> AfterTakeChain::makeWaveform(const QUrl& videoURL)
{
    const QString path = videoURL.toLocalFile();
    const QString fileName = QFileInfo(path).fileName();
    m_appState.updateFinalizationTask(TaskKind::generateWaveform, TaskStatus::active);
    // Capturing fileName by reference is sound because it lives in this coroutine's frame, which
    // also holds the lambda.
    const auto failed = [this, &fileName](const QString& why) {
        m_appState.updateFinalizationTask(TaskKind::generateWaveform, TaskStatus::warning,
                                          QStringLiteral("Waveform could not be saved"));
        applog::warn(QStringLiteral("waveform"),
                     QStringLiteral("Waveform generation failed for %1: %2").arg(fileName, why), true);
    };
    QCoro::Task<Expected<QList<float>>> analysis = m_neighbours.overviewBins(path);
    const Expected<QList<float>> bins = co_await analysis;
    if (!bins) {
        failed(bins.error().message);
        co_return;
    }
    // An analysis that succeeds but yields no bins gets its own warning text and, unlike a
    // failure, no log entry.
    if (bins->isEmpty()) {
        m_appState.updateFinalizationTask(TaskKind::generateWaveform, TaskStatus::warning,
                                          QStringLiteral("No waveform data produced"));
        co_return;
    }
    // The cue manager answers on the main thread; its answer completes the future.
    auto stored = std::make_shared<QPromise<void>>();
    // A void future can only say that saving is over, so the result travels beside it. Both
    // objects are shared because the callback holds them too and may run after this function has
    // suspended.
    auto outcome = std::make_shared<Expected<void>>();
    stored->start();
    QFuture<void> done = stored->future();
    m_cues.saveWaveform(*bins, path, kWaveformFrameRate, [stored, outcome](Expected<void> result) {
        *outcome = std::move(result);
        // Must follow the assignment above: finishing lets the coroutine resume, and it reads the
        // outcome straight away.
        stored->finish();
    });
    co_await done;
    if (!*outcome) {
        failed(outcome->error().message);
        co_return;
    }
    m_appState.updateFinalizationTask(TaskKind::generateWaveform, TaskStatus::complete);
    applog::info(QStringLiteral("waveform"), QStringLiteral("Generated %1 bins for %2").arg(bins->size()).arg(fileName));
}

void AfterTakeChain::offerIntervals(const AfterTakeInputs& inputs)
{
    // Offers nothing when the project already has a usable interval, so existing timings are not
    // put in question.
    if (!projectLacksIntervals(m_project.timingIntervals()))
        return;
    // The neighbour's clock, when set, replaces the app state's recording time. The same figure
    // decides whether the take is long enough and is passed on with the suggestion.
    const double seconds = m_neighbours.recordingTimestamp ? m_neighbours.recordingTimestamp() : m_appState.recordingTimestamp;
    if (!takeQualifiesForIntervals(inputs.sessionLabel, seconds) || !m_neighbours.suggestIntervals)
        return;
    m_neighbours.suggestIntervals(inputs.cues, seconds);
}

QCoro::Task<void> AfterTakeChain::exportSummary(const AfterTakeInputs& inputs, QString path)
{
    m_appState.updateFinalizationTask(TaskKind::exportSummary, TaskStatus::active);
    const QString takeFileName = QFileInfo(inputs.videoURL.toLocalFile()).fileName();

    // Project and settings values are read now, on the main thread.
    SessionSummaryPage page;
    page.cues = inputs.cues;
    // One setting governs both the notes given to the page and the includeNotes option below; keep
    // the two in step.
    page.notes = m_appState.sessionReportIncludeNotes() ? inputs.notes : QList<NoteEvent>{};
    page.showName = inputs.showName;
    page.sessionType = inputs.sessionLabel;
    page.date = inputs.recordingDate;
    // The take may already be in the project's list, so its file name is passed to keep it from
    // being compared with itself.
    page.previousRunTimes = previousRunTimes(m_project.recordings(), takeFileName);
    page.missingCues = missedCues(m_project.recordings(), takeFileName, inputs.cues);
    SessionSummaryExportOptions& options = page.options;
    options.includeEveryLXCue = m_appState.sessionReportIncludeEveryLXCue();
    options.includeCueList = m_appState.sessionReportIncludeCueList();
    options.includeSnapshots = m_appState.sessionReportIncludeSnapshots();
    options.includeNotes = m_appState.sessionReportIncludeNotes();
    options.includeEvents = m_appState.sessionReportIncludeEvents();
    options.includePositionEvents = false;
    options.companyName = m_appState.sessionReportCompanyName();
    options.logoPNGData = m_appState.sessionReportLogoData();
    options.showNumber = inputs.showNumber;
    options.showEvents = inputs.showEvents;
    options.scheduledCurtain = m_project.nextCurtainTime();
    const QString generatedAt = SessionSummaryPdf::generatedStamp(QDateTime::currentDateTime());

    // Drawn here, on the main thread; saved by a worker. Nothing drawn:
    // nothing written or logged. A failed write is dropped without a
    // message: the hand-off still runs, and whatever reads the file later
    // reports it missing.
    if (const std::optional<QByteArray> bytes = SessionSummaryPdf::render(page, generatedAt)) {
        // The worker gets its own copies of the path and the bytes, and nothing of this object.
        // Only the file write leaves the main thread.
        QFuture<Expected<void>> saving =
            QtConcurrent::run([path, data = *bytes] { return SessionSummaryPdf::save(path, data); });
        const Expected<void> written = co_await saving;
        if (written)
            applog::info(QStringLiteral("pdf"), QStringLiteral("Auto-exported session summary: ") + path);
    }
    // Reached whether the file was written, the write failed or nothing was drawn, so "complete"
    // here means that the step is over.
    m_appState.updateFinalizationTask(TaskKind::exportSummary, TaskStatus::complete);
}

// Empties the task list and hides its details. Each way out of run must call this, or the finished
// tasks would stay on show.
void AfterTakeChain::endFinalisationList()
{
    m_appState.setRecordingFinalizationTasks({});
    m_appState.setShowRecordingFinalizationDetails(false);
}

}  // namespace corvallet
