#include "reports/ReportBatch.h"

#include "cues/CueExporter.h"
#include "foundation/AtomicFile.h"
#include "log/AppLogManager.h"
#include "reports/SessionSummaryPDFView.h"
#include "reports/SessionSummaryPdf.h"
#include "timecode/TimecodeReport.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace corvallet {

namespace {

QString reportBatchNothingWritten()
{
    return QStringLiteral("Nothing was written");
}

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
    if (!written)
        return ReportResult{kind, std::nullopt, written.error().message};
    return ReportBatch::verifyWrittenReport(path, kind);
}

struct ReportBatchRun {
    QList<ReportKind> kinds;
    ReportBatchInputs inputs;
    QString folder;
    std::function<void(ReportKind)> progress;
    std::function<void(QList<ReportResult>)> completion;
    QList<ReportResult> results;
};

void reportBatchStep(std::shared_ptr<ReportBatchRun> run)
{
    const qsizetype index = run->results.size();
    if (index >= run->kinds.size()) {
        const auto written = std::count_if(run->results.cbegin(), run->results.cend(),
                                           [](const ReportResult& r) { return r.succeeded(); });
        AppLogManager::shared().log(QStringLiteral("INFO"), QStringLiteral("report"),
                                    QStringLiteral("Batch reports \u2192 %1: %2/%3 written")
                                        .arg(run->folder)
                                        .arg(written)
                                        .arg(run->results.size()));
        if (run->completion)
            run->completion(run->results);
        return;
    }
    const ReportKind kind = run->kinds.at(index);
    if (run->progress)
        run->progress(kind);
    if (const auto reason = run->inputs.unavailableReason(kind)) {
        run->results.append(ReportResult{kind, std::nullopt, *reason});
    } else {
        const QString path = QDir(run->folder).filePath(run->inputs.fileStem() + reportKindFileSuffix(kind));
        run->results.append(ReportBatch::writeReport(kind, path, run->inputs));
    }
    // Back to the event loop before the next kind, so the sheet redraws.
    QTimer::singleShot(0, [run] { reportBatchStep(run); });
}

}  // namespace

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

std::optional<ReportKind> reportKindFromName(const QString& name)
{
    for (ReportKind kind : allReportKinds()) {
        if (reportKindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

QList<ReportKind> allReportKinds()
{
    return {ReportKind::sessionSummary, ReportKind::timecodeReport, ReportKind::cueListCSV, ReportKind::cueListFDX};
}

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
        if (cues.isEmpty() && notes.isEmpty())
            return QStringLiteral("No cues or notes in this recording");
        return std::nullopt;
    case ReportKind::timecodeReport:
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
        stem = dot > 0 ? name.left(dot) : name;
    } else {
        stem = showName.isEmpty() ? QStringLiteral("Corvallet") : showName;
    }
    stem.replace(QLatin1Char('/'), QLatin1Char('-'));
    return stem;
}

ReportResult ReportBatch::verifyWrittenReport(const QString& path, ReportKind kind)
{
    const QFileInfo info(path);
    if (info.exists() && info.isFile() && info.size() >= 1)
        return ReportResult{kind, path, std::nullopt};
    return ReportResult{kind, std::nullopt, reportBatchNothingWritten()};
}

ReportResult ReportBatch::writeReport(ReportKind kind, const QString& path, const ReportBatchInputs& inputs)
{
    switch (kind) {
    case ReportKind::sessionSummary: {
        SessionSummaryPDFView view;
        view.cues = inputs.cues;
        view.notes = inputs.options.includeNotes ? inputs.notes : QList<NoteEvent>{};
        view.showName = inputs.showName;
        view.sessionType = inputs.sessionType;
        view.date = inputs.date;
        view.runTimes = ShowRunningTimes::compute(inputs.cues, inputs.timing);
        view.snapshots = noteSnapshotsForSummary(
            inputs.videoPath ? std::optional<QUrl>(QUrl::fromLocalFile(*inputs.videoPath)) : std::nullopt,
            inputs.options.includeSnapshots);
        view.options = inputs.options;
        view.previousRunTimes = inputs.previousRunTimes;
        view.missingCues = inputs.missingCues;
        view.violations = inputs.violations;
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
        const SectionNameProvider names = inputs.sectionName ? inputs.sectionName
                                                             : SectionNameProvider([](const LTCSection&) {
                                                                   return std::optional<QString>();
                                                               });
        const QString text = makeTimecodeReportCSV(
            inputs.ltcSections, names, inputs.cues, inputs.showName, inputs.sessionType,
            inputs.videoPath ? std::optional<QDateTime>(inputs.date) : std::nullopt);
        return reportBatchWriteText(kind, path, text);
    }
    case ReportKind::cueListCSV:
        return reportBatchWriteText(kind, path,
                                    CueExporter::cuesAndNotesCSV(reportBatchSortedCues(inputs.cues), inputs.notes));
    case ReportKind::cueListFDX:
        return reportBatchWriteText(
            kind, path, CueExporter::finalDraftXML(reportBatchSortedCues(inputs.cues), inputs.notes, inputs.showName));
    }
    return ReportResult{kind, std::nullopt, reportBatchNothingWritten()};
}

void ReportBatch::write(const QList<ReportKind>& kinds, const ReportBatchInputs& inputs, const QString& folder,
                        std::function<void(ReportKind)> progress, std::function<void(QList<ReportResult>)> completion)
{
    auto run = std::make_shared<ReportBatchRun>();
    run->kinds = kinds;
    run->inputs = inputs;
    run->folder = folder;
    run->progress = std::move(progress);
    run->completion = std::move(completion);
    reportBatchStep(run);
}

}  // namespace corvallet
