/*
 * Runs the work that follows a finished take as one coroutine: publish the run times, make the
 * waveform, offer intervals, export the summary PDF, close the finalisation list and hand the PDF
 * on. The steps run one after another, and after each wait the m_gone token is checked before a
 * member is used. A failed waveform does not stop the chain; a failed summary stops only the
 * hand-off. What belongs to the take travels in AfterTakeInputs, because the shared managers may
 * have moved on to another take by then.
 */
#include "app/live/AfterTakeChain.h"

#include "app/live/TakeRunTimes.h"

#include "appstate/AppState.h"
#include "audio/WaveformAnalyzer.h"
#include "cues/CueManager.h"
#include "foundation/FolderQueues.h"
#include "foundation/Tasks.h"
#include "log/AppLog.h"
#include "model/SessionType.h"
#include "project/MeasureShowRunTimes.h"
#include "project/ProjectManager.h"
#include "reports/ReportWrite.h"
#include "reports/ShowRunningTimes.h"
#include "reports/SummaryReportInputs.h"
#include "ui/exportsheets/ReportElsewherePanel.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPromise>

#include <cmath>

namespace corvallet {

namespace {

using TaskKind = RecordingFinalizationTaskKind;
using TaskStatus = RecordingFinalizationTaskStatus;

}  // namespace

AfterTakeChain::AfterTakeChain(AppState& appState, ProjectManager& project, CueManager& cues, ReportHandOff& handOff,
                               Neighbours neighbours)
    : m_appState(appState), m_project(project), m_cues(cues), m_handOff(handOff), m_neighbours(std::move(neighbours))
{
    // makeWaveform calls this one without a check, so it needs a default. The optional callbacks
    // for publishing, the timestamp and the suggestion are tested where they are used.
    if (!m_neighbours.overviewBins)
        m_neighbours.overviewBins = [](QString path) { return WaveformAnalyzer::analyze(std::move(path), -1, true); };
}

AfterTakeChain::AfterTakeChain(AppState& appState, ProjectManager& project, CueManager& cues, ReportHandOff& handOff)
    : AfterTakeChain(appState, project, cues, handOff, Neighbours{})
{
}

bool AfterTakeChain::projectLacksIntervals(const QList<ShowIntervalTiming>& intervals)
{
    // An interval counts as known with a start cue, or with both observed times in the right
    // order; equal times do not count. An empty list lacks intervals too.
    return std::none_of(intervals.begin(), intervals.end(), [](const ShowIntervalTiming& interval) {
        return interval.startCue || (interval.observedStart && interval.observedEnd && *interval.observedStart < *interval.observedEnd);
    });
}

bool AfterTakeChain::takeQualifiesForIntervals(const QString& sessionLabel, double recordingSeconds)
{
    // The label is compared as text with the two display names, so a label worded differently
    // never qualifies, however long the take. A take of exactly the minimum length does.
    const bool longSession = sessionLabel == displayName(SessionType::dressRehearsal) || sessionLabel == displayName(SessionType::show);
    return longSession && recordingSeconds >= kIntervalMinimumSeconds;
}

AfterTakeChain::~AfterTakeChain()
{
    // The coroutines hold copies of this token; one that resumes later sees the cancellation and
    // returns without touching the destroyed members.
    m_gone.cancel();
}

void AfterTakeChain::runAfterTakeChain(AfterTakeInputs inputs)
{
    // The token keeps a chain queued behind a going application from starting.
    spawnOnMain(
        [this, inputs = std::move(inputs)](CancelToken) -> QCoro::Task<void> {
            // run takes the inputs by value, so its own frame keeps them through all the waits,
            // and the steps it awaits may borrow them by reference.
            QCoro::Task<void> chain = run(inputs);
            co_await chain;
        },
        m_gone);
}

QCoro::Task<void> AfterTakeChain::run(AfterTakeInputs inputs)
{
    // Copied before the first wait: after the destructor has run, m_gone itself can no longer be
    // read.
    const CancelToken gone = m_gone;
    if (gone.isCancelled())
        co_return;
    // Every awaited task is held in a named local: this compiler mishandles
    // temporaries that live across a suspension (they are destroyed twice).
    // The take's run times as its project entry holds them (measured the
    // same way); empty ones when nothing could be measured.
    if (m_neighbours.publishToCloud) {
        // Nothing has been awaited in this coroutine yet, so the recording start is read before a
        // wait can let the state change.
        const auto measure = [this, &inputs] {
            return MeasureShowRunTimes::forTake(inputs.cues, m_project, TakeRunTimes::takeStart(inputs.record, m_appState.recordingStartedAt()));
        };
        const std::optional<ShowRunTimes> runTimes =
            m_neighbours.runTimes ? m_neighbours.runTimes->forTake(inputs.videoURL.toLocalFile(), measure) : measure();
        m_neighbours.publishToCloud(inputs, runTimes.value_or(ShowRunTimes{}));
    }
    QCoro::Task<void> waveform = makeWaveform(inputs.videoURL, inputs.record);
    co_await waveform;
    if (gone.isCancelled())
        co_return;
    // Reached after a failed waveform as well, since makeWaveform reports its own failures and
    // returns nothing.
    offerIntervals(inputs);
    if (!inputs.exportSummary) {
        // With no summary to write the list can end here; otherwise it stays open until the export
        // is settled, because the export still updates its task in it.
        endFinalisationList(inputs);
        co_return;
    }
    const QString pdfPath =
        QDir(inputs.exportFolder.toLocalFile()).filePath(sessionSummaryPDFFileName(inputs.showName, inputs.recordingDate));
    QCoro::Task<std::optional<QString>> summary = exportSummary(inputs, pdfPath);
    const std::optional<QString> written = co_await summary;
    if (gone.isCancelled())
        co_return;
    // Called after a failed export too, so the list does not stay open. After a late write the
    // list has already been ended once for the same movie by the late handler.
    endFinalisationList(inputs);
    // A summary that was not written whole is handed to nobody: no report
    // goes out with a missing or partial PDF.
    if (written)
        m_handOff.handOff(QUrl::fromLocalFile(*written), inputs.videoURL, inputs.cues, inputs.notes, inputs.showName,
                          inputs.sessionLabel);
}

QString AfterTakeChain::summaryFailedText(const QString& takeFileName)
{
    return QStringLiteral("The session summary PDF of %1 could not be saved, so no report was sent with it.")
        .arg(takeFileName);
}

QString AfterTakeChain::summaryNotYetSavedText(const QString& takeFileName, const QString& folder)
{
    // Both values go into one arg call, which fills the places in a single pass; a file name that
    // holds "%2" is not replaced by the folder.
    return QStringLiteral("The session summary PDF of %1 is not saved yet: %2 does not answer. It is saved there once "
                          "it answers, or can be saved elsewhere.")
        .arg(takeFileName, folder);
}

QCoro::Task<void> AfterTakeChain::makeWaveform(const QUrl& videoURL, std::optional<SidecarData> record)
{
    // As in run, a local copy that can still be asked when this object is gone.
    const CancelToken gone = m_gone;
    const QString path = videoURL.toLocalFile();
    const QString fileName = QFileInfo(path).fileName();
    m_appState.updateFinalizationTaskOf(path, TaskKind::generateWaveform, TaskStatus::active);
    // Failed analysis and failed saving both end as a warning on the task, not as a failure as
    // with the summary. The references are good because the lambda is called only inside this
    // coroutine.
    const auto failed = [this, &fileName, &path](const QString& why) {
        m_appState.updateFinalizationTaskOf(path, TaskKind::generateWaveform, TaskStatus::warning,
                                          QStringLiteral("Waveform could not be saved"));
        applog::warn(QStringLiteral("waveform"),
                     QStringLiteral("Waveform generation failed for %1: %2").arg(fileName, why), true);
    };
    QCoro::Task<Expected<QList<float>>> analysis = m_neighbours.overviewBins(path);
    const Expected<QList<float>> bins = co_await analysis;
    if (gone.isCancelled())
        co_return;
    if (!bins) {
        failed(bins.error().message);
        co_return;
    }
    // An analysis that succeeds without any bins is also a warning, and nothing is saved for it.
    if (bins->isEmpty()) {
        m_appState.updateFinalizationTaskOf(path, TaskKind::generateWaveform, TaskStatus::warning,
                                          QStringLiteral("No waveform data produced"));
        co_return;
    }
    // The cue manager answers on the main thread; its answer completes the future.
    auto stored = std::make_shared<QPromise<void>>();
    // Shared with the callback, so an answer that comes after this coroutine has ended still has a
    // place to be written.
    auto outcome = std::make_shared<Expected<void>>();
    stored->start();
    QFuture<void> done = stored->future();
    // Into the take's own record: the cue manager may hold the next take by now.
    m_cues.saveTakeWaveform(*bins, path, kWaveformFrameRate, record, [stored, outcome](Expected<void> result) {
        *outcome = std::move(result);
        // Must come after the outcome is stored: finishing lets the coroutine go on, and it reads
        // the outcome next.
        stored->finish();
    });
    co_await done;
    if (gone.isCancelled())
        co_return;
    if (!*outcome) {
        failed(outcome->error().message);
        co_return;
    }
    m_appState.updateFinalizationTaskOf(path, TaskKind::generateWaveform, TaskStatus::complete);
    applog::info(QStringLiteral("waveform"), QStringLiteral("Generated %1 bins for %2").arg(bins->size()).arg(fileName));
}

void AfterTakeChain::offerIntervals(const AfterTakeInputs& inputs)
{
    // A project that already has one usable interval is not asked again, whatever the take.
    if (!projectLacksIntervals(m_project.timingIntervals()))
        return;
    // The neighbour's value is preferred to the application state's. The same number decides
    // whether the take is long enough and goes out with the suggestion.
    const double seconds = m_neighbours.recordingTimestamp ? m_neighbours.recordingTimestamp() : m_appState.recordingTimestamp;
    if (!takeQualifiesForIntervals(inputs.sessionLabel, seconds) || !m_neighbours.suggestIntervals)
        return;
    m_neighbours.suggestIntervals(inputs.cues, seconds);
}

SessionSummaryExportOptions AfterTakeChain::summaryOptions(const AppState& appState, const AfterTakeInputs& inputs)
{
    // The report settings come from the application state, the show number and events from the
    // take. The curtain time and the cue trend are not set here; exportSummary adds them.
    SessionSummaryExportOptions options;
    options.includeEveryLXCue = appState.sessionReportIncludeEveryLXCue();
    options.includeCueList = appState.sessionReportIncludeCueList();
    options.includeSnapshots = appState.sessionReportIncludeSnapshots();
    options.includeNotes = appState.sessionReportIncludeNotes();
    options.includeEvents = appState.sessionReportIncludeEvents();
    // Fixed for this export, whatever the settings: no position events, no AI summary, and the
    // logo as data instead of a path.
    options.includePositionEvents = false;
    options.companyName = appState.sessionReportCompanyName();
    options.logoPNGPath = QString();
    options.logoPNGData = appState.sessionReportLogoData();
    options.showNumber = inputs.showNumber;
    options.showEvents = inputs.showEvents;
    options.aiSummary = QString();
    return options;
}

// Borrows the inputs from run, which holds them while it awaits this task. Answers the path of the
// saved PDF, or none when it failed or the application is going.
QCoro::Task<std::optional<QString>> AfterTakeChain::exportSummary(const AfterTakeInputs& inputs, QString path)
{
    const CancelToken gone = m_gone;
    const QString moviePath = inputs.videoURL.toLocalFile();
    m_appState.updateFinalizationTaskOf(moviePath, TaskKind::exportSummary, TaskStatus::active);
    const QString takeFileName = QFileInfo(moviePath).fileName();

    // Project and settings values are read now, on the main thread.
    const ShowTimingCues timing{m_project.showStartCue(), m_project.timingIntervals(), m_project.showEndCue()};
    SessionSummaryExportOptions options = summaryOptions(m_appState, inputs);
    options.scheduledCurtain = m_project.nextCurtainTime();

    // The disk (stills, the trend's earlier sidecars, the tracking file) is
    // read on the take's folder's queue; the project's lists are taken here
    // once it has found its takes' files.
    auto asked = std::make_shared<QPromise<void>>();
    // The request crosses from the callback in shared storage, as the waveform's outcome does, and
    // is filled before the promise is finished.
    auto made = std::make_shared<SummaryReportInputs::DiskRequest>();
    asked->start();
    QFuture<void> named = asked->future();
    SummaryReportInputs::diskRequest(m_project, takeFileName, inputs.videoURL, inputs.cues, timing.showStartCue,
                                     options.includeSnapshots, [asked, made](SummaryReportInputs::DiskRequest request) {
                                         *made = std::move(request);
                                         asked->finish();
                                     });
    co_await named;
    if (gone.isCancelled())
        co_return std::nullopt;
    SummaryReportInputs::DiskRequest request = std::move(*made);
    // Set only after the finished request has been moved in, which would otherwise overwrite it.
    request.violations = m_neighbours.safeZoneViolations;
    // Each read on its own folder's queue, waited for at most the bound: a
    // still folder or an earlier take's folder that hangs leaves its part
    // out, said, and the summary goes on.
    auto read = std::make_shared<QPromise<SummaryReportInputs::DiskReads>>();
    read->start();
    QFuture<SummaryReportInputs::DiskReads> reading = read->future();
    SummaryReportInputs::readDiskWithin(request, m_neighbours.summaryReadBound,
                                        [read](SummaryReportInputs::DiskReads reads) {
                                            // Here the promise carries the value itself, so the
                                            // result has to be added before the finish; the
                                            // waiting side would find none otherwise.
                                            read->addResult(std::move(reads));
                                            read->finish();
                                        });
    const SummaryReportInputs::DiskReads reads = co_await reading;
    if (gone.isCancelled())
        co_return std::nullopt;
    for (const SummaryReportInputs::DiskReads::Unanswered& late : reads.unanswered)
        applog::warn(QStringLiteral("pdf"),
                     QStringLiteral("The session summary of %1 leaves out %2: %3")
                         .arg(takeFileName, late.what,
                              ReportWrite::notAnsweringText(late.folder, m_neighbours.summaryReadBound)),
                     true);
    // Needs the disk reads, so it cannot move above the wait.
    options.cueTrend = SummaryReportInputs::cueTrend(m_project, takeFileName, inputs.cues, timing.showStartCue, reads);

    SessionSummaryPDFView view;
    view.cues = inputs.cues;
    // The list itself is emptied, beside the flag in the options, so the drawing gets no notes
    // when they are switched off.
    view.notes = options.includeNotes ? inputs.notes : QList<NoteEvent>{};
    view.showName = inputs.showName;
    view.sessionType = inputs.sessionLabel;
    view.date = inputs.recordingDate;
    // Uses the timing read before the waits, so an edit of the project during the disk reads does
    // not change these run times. The recordings further down are read from the project as it is
    // now.
    view.runTimes = ShowRunningTimes::compute(inputs.cues, timing);
    view.snapshots = reads.snapshots;
    // A copy: the curtain time and the trend must be in the options before this line to reach the
    // page.
    view.options = options;
    view.previousRunTimes = SummaryReportInputs::previousRunTimes(m_project.recordings(), takeFileName);
    view.missingCues = SummaryReportInputs::missingCues(m_project.recordings(), takeFileName, inputs.cues);
    view.violations = reads.violations;
    view.drawAnnotationShapes = m_neighbours.drawAnnotationShapes;
    const QString generatedAt = summaryGeneratedStamp(QDateTime::currentDateTime());

    // Drawn here, on the main thread; saved on the export folder's queue
    // (whole or not at all). Past the write's bound the take's list ends
    // with the summary said not saved; the write goes on and the summary
    // still reaches its folder once it answers (or where the person saves
    // it instead), and is handed on then.
    std::optional<QString> failure;
    // One of these two is set below unless the chain is cancelled: the path after a successful
    // write, the reason after a failed drawing or write.
    std::optional<QString> saved;
    const std::optional<QByteArray> bytes = renderSessionSummaryPDF(view, generatedAt);
    if (!bytes) {
        failure = QStringLiteral("the summary could not be drawn");
    } else {
        ReportWrite::Request write;
        write.path = path;
        write.bytes = *bytes;
        write.what = QStringLiteral("the session summary of ") + takeFileName;
        write.bound = m_neighbours.summaryWriteBound;
        write.alerts = m_neighbours.alerts;
        write.chooseElsewhere = chooseReportElsewhere;
        // Keeps copies of the names and of the token, and checks the token before using this,
        // because the call can come after the chain's owner has gone.
        write.late = [this, gone, moviePath, takeFileName, folder = FolderQueues::folderOf(path)](const QString&) {
            if (gone.isCancelled())
                return;
            m_appState.updateFinalizationTaskOf(moviePath, TaskKind::exportSummary, TaskStatus::failed,
                                                QStringLiteral("Summary PDF not saved: its folder does not answer"));
            m_appState.showTopBanner(summaryNotYetSavedText(takeFileName, folder), true, 15);
            m_appState.endFinalizationTasks(moviePath);
        };
        QCoro::Task<Expected<QString>> saving = ReportWrite::write(std::move(write));
        // The wait outlasts the late call. A write that succeeds in the end still marks the task
        // complete below and returns its path, so run hands the report on.
        const Expected<QString> written = co_await saving;
        if (gone.isCancelled())
            co_return std::nullopt;
        // The path is taken from the write and not from the one asked for: the person may have
        // saved the summary elsewhere, and the hand-off needs the file that exists.
        if (written)
            saved = *written;
        else
            failure = written.error().message;
    }
    // Failed drawing and failed writing meet here. The log gets the reason, the banner only the
    // take's name, and the empty answer keeps run from handing anything on.
    if (failure) {
        m_appState.updateFinalizationTaskOf(moviePath, TaskKind::exportSummary, TaskStatus::failed,
                                          QStringLiteral("Summary PDF was not saved"));
        applog::error(QStringLiteral("pdf"),
                      QStringLiteral("Session summary of %1 failed: %2").arg(takeFileName, *failure), true);
        m_appState.showTopBanner(summaryFailedText(takeFileName), true, 15);
        co_return std::nullopt;
    }
    applog::info(QStringLiteral("pdf"), QStringLiteral("Auto-exported session summary: ") + *saved);
    m_appState.updateFinalizationTaskOf(moviePath, TaskKind::exportSummary, TaskStatus::complete);
    co_return saved;
}

void AfterTakeChain::endFinalisationList(const AfterTakeInputs& inputs)
{
    // The list is found by the movie's local path, the same key the task updates use; a
    // differently formed path would not name the same take.
    m_appState.endFinalizationTasks(inputs.videoURL.toLocalFile());
}

}  // namespace corvallet
