/*
 * Turns the data of one recording into report files: a PDF summary, a timecode CSV, and the cue
 * list as CSV and as FDX. ReportBatch::write copies the inputs into a shared run and gives it to a
 * queue of its own, where the worker reads the stills once, goes through the kinds and has
 * writeReport make each available one. Progress and completion are posted to the main thread,
 * while the handle shares just the cancel flag with the worker. Success is reported by
 * verifyWrittenReport alone, so a result carries either a path or an error.
 */
#include "reports/ReportBatch.h"

#include "cues/CueExporter.h"
#include "foundation/AtomicFile.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLogManager.h"
#include "reports/SessionSummaryPDFView.h"
#include "reports/SessionSummaryPdf.h"
#include "timecode/TimecodeReport.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace corvallet {

namespace {

QString reportBatchNothingWritten()
{
    return QStringLiteral("Nothing was written");
}

// Sorts a copy, leaving the caller's list as it was; cues with the same video time keep their
// order.
QList<CueEvent> reportBatchSortedCues(const QList<CueEvent>& cues)
{
    QList<CueEvent> sorted = cues;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return sorted;
}

ReportResult reportBatchWriteText(ReportKind kind, const QString& path, const QString& text)
{
    const Expected<void> written = writeFileAtomically(path, text.toUtf8());
    // A failed write returns before the check, since an older file at this path would pass it.
    // Empty text is written but then reported as nothing written, its size being 0.
    if (!written)
        return ReportResult{kind, std::nullopt, written.error().message};
    return ReportBatch::verifyWrittenReport(path, kind);
}

// One batch's worker: its own serial queue, so batches and the main thread
// never wait on each other.
struct ReportBatchRun {
    QList<ReportKind> kinds;
    // Copied by write, so the caller may change its own lists while the batch runs.
    ReportBatchInputs inputs;
    QString folder;
    std::function<void(ReportKind)> progress;
    std::function<void(QList<ReportResult>)> completion;
    // The same flag the handle holds; the worker only reads it, and dropping the handle does not
    // cancel the batch.
    std::shared_ptr<std::atomic<bool>> cancelled;
};

// Stills are worth reading only if the summary is asked for, has something to show, wants pictures
// and has a movie to find them by.
bool reportBatchNeedsStills(const ReportBatchRun& run)
{
    return run.kinds.contains(ReportKind::sessionSummary) && !run.inputs.unavailableReason(ReportKind::sessionSummary)
        && run.inputs.options.includeSnapshots && run.inputs.videoPath;
}

// Runs on the batch's queue; everything the caller hears is posted to the main
// thread from here, so it arrives in the order posted.
void reportBatchWork(const std::shared_ptr<ReportBatchRun>& run)
{
    // Read once for the whole batch and before the first look at the cancel flag, so a cancel
    // during this step takes hold when it is done.
    QMap<QString, QImage> stills;
    if (reportBatchNeedsStills(*run))
        stills = noteSnapshotsForSummary(QUrl::fromLocalFile(*run->inputs.videoPath), true, run->inputs.snapshotRoot);
    QList<ReportResult> results;
    for (const ReportKind kind : run->kinds) {
        if (run->cancelled->load())
            break;
        // The flag is read again on the main thread: a cancel made after this was posted silences
        // the call, even if the worker has already begun the kind.
        runOnMain([run, kind] {
            if (run->progress && !run->cancelled->load())
                run->progress(kind);
        });
        // An unavailable kind still has its progress call and gets a result with the reason, so
        // results line up with the kinds worked on.
        if (const auto reason = run->inputs.unavailableReason(kind)) {
            results.append(ReportResult{kind, std::nullopt, *reason});
        } else {
            // With the movie "Act1.mov" the cue list becomes "Act1_cues.csv" in the batch's
            // folder.
            const QString path = QDir(run->folder).filePath(run->inputs.fileStem() + reportKindFileSuffix(kind));
            results.append(ReportBatch::writeReport(kind, path, run->inputs, stills));
        }
    }
    // The total logged below counts the kinds worked on, not those asked for: four kinds cancelled
    // after two good ones log "2/2 written, cancelled". A cancel during the last kind still marks
    // the line, though no result is absent.
    const bool cancelled = run->cancelled->load();
    const auto written = std::count_if(results.cbegin(), results.cend(), [](const ReportResult& r) { return r.succeeded(); });
    AppLogManager::shared().log(QStringLiteral("INFO"), QStringLiteral("report"),
                                QStringLiteral("Batch reports \u2192 %1: %2/%3 written%4")
                                    .arg(run->folder)
                                    .arg(written)
                                    .arg(results.size())
                                    .arg(cancelled ? QStringLiteral(", cancelled") : QString()));
    // The results move into this task, so the log line that counts them has to come first.
    // Completion is posted after a cancel too, and mutable allows the list to be moved on to the
    // caller.
    runOnMain([run, results = std::move(results)]() mutable {
        if (run->completion)
            run->completion(std::move(results));
        // The callbacks may hold the caller's objects: let them go here, on
        // the main thread.
        run->progress = nullptr;
        run->completion = nullptr;
    });
}

}  // namespace

// These texts are also the results' ids and what reportKindFromName compares with, so a new kind
// needs a case here and an entry in allReportKinds to be found by name.
QString reportKindName(ReportKind kind)
{
    switch (kind) {
    case ReportKind::sessionSummary: return QStringLiteral("sessionSummary");
    case ReportKind::timecodeReport: return QStringLiteral("timecodeReport");
    case ReportKind::cueListCSV: return QStringLiteral("cueListCSV");
    case ReportKind::cueListFDX: return QStringLiteral("cueListFDX");
    }
    return {};
}

// The match is exact, upper and lower case included; an unknown name gives none.
std::optional<ReportKind> reportKindFromName(const QString& name)
{
    for (ReportKind kind : allReportKinds()) {
        if (reportKindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

// availableKinds keeps this order, while a batch follows the order of the list it is given.
QList<ReportKind> allReportKinds()
{
    return {ReportKind::sessionSummary, ReportKind::timecodeReport, ReportKind::cueListCSV, ReportKind::cueListFDX};
}

// The files of a batch share one folder and one stem, so the suffixes must differ or one report
// would overwrite another.
QString reportKindFileSuffix(ReportKind kind)
{
    switch (kind) {
    case ReportKind::sessionSummary: return QStringLiteral("_report.pdf");
    case ReportKind::timecodeReport: return QStringLiteral("_timecode_report.csv");
    case ReportKind::cueListCSV: return QStringLiteral("_cues.csv");
    case ReportKind::cueListFDX: return QStringLiteral("_cues.fdx");
    }
    return {};
}

std::optional<QString> ReportBatchInputs::unavailableReason(ReportKind kind) const
{
    switch (kind) {
    case ReportKind::sessionSummary:
    case ReportKind::cueListCSV:
        // Either list is enough for these two kinds, whereas the FDX list below needs at least one
        // cue and is not made from notes alone.
        if (cues.isEmpty() && notes.isEmpty())
            return QStringLiteral("No cues or notes in this recording");
        return std::nullopt;
    case ReportKind::timecodeReport:
        // Only the sections count: cues without any timecode block do not make this report
        // available.
        if (ltcSections.isEmpty())
            return QStringLiteral("No timecode blocks in this recording");
        return std::nullopt;
    case ReportKind::cueListFDX:
        if (cues.isEmpty())
            return QStringLiteral("No cues in this recording");
        return std::nullopt;
    }
    return std::nullopt;
}

QList<ReportKind> ReportBatchInputs::availableKinds() const
{
    QList<ReportKind> kinds;
    for (ReportKind kind : allReportKinds()) {
        if (!unavailableReason(kind))
            kinds.append(kind);
    }
    return kinds;
}

QString ReportBatchInputs::fileStem() const
{
    QString stem;
    if (videoPath) {
        // The last path component less its extension (the part after the last dot).
        const QString name = QFileInfo(*videoPath).fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A dot in first place is no extension: ".mov" stays ".mov", "take.1.mov" gives "take.1"
        // and "take" stays as it is.
        stem = dot > 0 ? name.left(dot) : name;
    } else {
        stem = showName.isEmpty() ? QStringLiteral("Corvallet") : showName;
    }
    // The stem becomes part of a path, where a slash would be read as a folder: the show name "Act
    // 1/2" gives "Act 1-2".
    stem.replace(QLatin1Char('/'), QLatin1Char('-'));
    return stem;
}

ReportResult ReportBatch::verifyWrittenReport(const QString& path, ReportKind kind)
{
    const QFileInfo info(path);
    // isFile rules out a folder of that name, and the size test a file that was created but holds
    // nothing.
    if (info.exists() && info.isFile() && info.size() >= 1)
        return ReportResult{kind, path, std::nullopt};
    return ReportResult{kind, std::nullopt, reportBatchNothingWritten()};
}

// For a single report outside a batch: it reads the stills itself, on the calling thread, and then
// takes the same path as the batch. The kind's availability is not checked here, so the caller
// asks unavailableReason first.
ReportResult ReportBatch::writeReport(ReportKind kind, const QString& path, const ReportBatchInputs& inputs)
{
    QMap<QString, QImage> stills;
    if (kind == ReportKind::sessionSummary && inputs.options.includeSnapshots && inputs.videoPath)
        stills = noteSnapshotsForSummary(QUrl::fromLocalFile(*inputs.videoPath), true, inputs.snapshotRoot);
    return writeReport(kind, path, inputs, stills);
}

ReportResult ReportBatch::writeReport(ReportKind kind, const QString& path, const ReportBatchInputs& inputs,
                                      const QMap<QString, QImage>& snapshots)
{
    switch (kind) {
    case ReportKind::sessionSummary: {
        SessionSummaryPDFView view;
        view.cues = inputs.cues;
        // With notes switched off the view gets an empty list; the inputs keep theirs.
        view.notes = inputs.options.includeNotes ? inputs.notes : QList<NoteEvent>{};
        view.showName = inputs.showName;
        view.sessionType = inputs.sessionType;
        view.date = inputs.date;
        // Computed here from the cues and timing, so the inputs carry running times only for the
        // previous show.
        view.runTimes = ShowRunningTimes::compute(inputs.cues, inputs.timing);
        view.snapshots = snapshots;
        view.drawAnnotationShapes = inputs.drawAnnotationShapes;
        view.options = inputs.options;
        view.previousRunTimes = inputs.previousRunTimes;
        view.missingCues = inputs.missingCues;
        view.violations = inputs.violations;
        // The date text handed over is the moment of writing; the inputs' own date travels in
        // view.date.
        const std::optional<QByteArray> pdf =
            renderSessionSummaryPDF(view, sessionSummaryDateText(QDateTime::currentDateTime()));
        // Without a page or with a failed write nothing new is there: an older
        // report of the same name must not pass for this one.
        if (!pdf || pdf->isEmpty())
            return ReportResult{kind, std::nullopt, reportBatchNothingWritten()};
        const Expected<void> written = writeSessionSummaryPDF(path, *pdf);
        if (!written)
            return ReportResult{kind, std::nullopt, written.error().message};
        AppLogManager::shared().log(QStringLiteral("INFO"), QStringLiteral("pdf"),
                                    QStringLiteral("Auto-exported session summary: ") + path);
        return verifyWrittenReport(path, kind);
    }
    case ReportKind::timecodeReport: {
        // sectionName may be unset, and calling an empty std::function throws, so a provider that
        // knows no names takes its place.
        const SectionNameProvider names = inputs.sectionName ? inputs.sectionName
                                                             : SectionNameProvider([](const LTCSection&) {
                                                                   return std::optional<QString>();
                                                               });
        // The date is passed on only when there is a movie; otherwise the report gets none.
        const QString text = makeTimecodeReportCSV(
            inputs.ltcSections, names, inputs.cues, inputs.showName, inputs.sessionType,
            inputs.videoPath ? std::optional<QDateTime>(inputs.date) : std::nullopt);
        return reportBatchWriteText(kind, path, text);
    }
    case ReportKind::cueListCSV:
        // Cues go in by video time, notes in the order the inputs hold them.
        return reportBatchWriteText(kind, path,
                                    CueExporter::cuesAndNotesCSV(reportBatchSortedCues(inputs.cues), inputs.notes));
    case ReportKind::cueListFDX:
        return reportBatchWriteText(
            kind, path, CueExporter::finalDraftXML(reportBatchSortedCues(inputs.cues), inputs.notes, inputs.showName));
    }
    // Each case above returns, so only a value outside the enum gets here.
    return ReportResult{kind, std::nullopt, reportBatchNothingWritten()};
}

ReportBatchHandle ReportBatch::write(const QList<ReportKind>& kinds, const ReportBatchInputs& inputs,
                                     const QString& folder, std::function<void(ReportKind)> progress,
                                     std::function<void(QList<ReportResult>)> completion)
{
    ReportBatchHandle handle;
    auto run = std::make_shared<ReportBatchRun>();
    run->kinds = kinds;
    run->inputs = inputs;
    run->folder = folder;
    run->progress = std::move(progress);
    run->completion = std::move(completion);
    // Shared before the task is queued, so a cancel through the returned handle reaches the worker
    // however early it comes.
    run->cancelled = handle.m_cancelled;
    // The queue goes with its last task: destroyed on its own thread, it
    // detaches and ends by itself.
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("corvallet.reports.batch"));
    // The task holds the very queue it runs on, which keeps that queue alive after write returns.
    // The reset at its end breaks the circle, and mutable is what lets it clear the captured
    // pointer.
    queue->async([run, queue]() mutable {
        reportBatchWork(run);
        queue.reset();
    });
    return handle;
}

}  // namespace corvallet
