#pragma once

#include "model/CueEvent.h"
#include "model/LTCSection.h"
#include "model/NoteEvent.h"
#include "project/ShowRunTimes.h"
#include "reports/SessionSummaryExportOptions.h"
#include "reports/ShowRunningTimes.h"
#include "tracking/SafeZoneViolation.h"

#include <QDateTime>
#include <QImage>
#include <QMap>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QRectF;

namespace corvallet {

// The report files a recording can be turned into, in the order a batch
// writes them.
enum class ReportKind { sessionSummary, timecodeReport, cueListCSV, cueListFDX };

QString reportKindName(ReportKind kind);
std::optional<ReportKind> reportKindFromName(const QString& name);
QList<ReportKind> allReportKinds();
// "_report.pdf", "_timecode_report.csv", "_cues.csv", "_cues.fdx".
QString reportKindFileSuffix(ReportKind kind);

// The outcome of one kind of one batch: the file written, or why none is.
struct ReportResult {
    ReportKind kind = ReportKind::sessionSummary;
    std::optional<QString> path;
    std::optional<QString> error;

    QString id() const { return reportKindName(kind); }
    bool succeeded() const { return path.has_value() && !error.has_value(); }
    bool operator==(const ReportResult&) const = default;
};

// Everything a batch is made from, filled by the caller.
struct ReportBatchInputs {
    QString showName;
    QString sessionType;
    QString showNumber;  // carried for the caller; the summary reads options.showNumber
    QDateTime date;
    QList<CueEvent> cues;
    QList<NoteEvent> notes;
    ShowTimingCues timing;
    std::optional<QString> videoPath;
    QList<LTCSection> ltcSections;
    std::function<std::optional<QString>(const LTCSection&)> sectionName;
    SessionSummaryExportOptions options;
    std::optional<ShowRunTimes> previousRunTimes;
    QList<double> missingCues;
    QList<SafeZoneViolation> violations;
    // Where the project keeps its stills when not beside the movie; none:
    // beside the movie only.
    std::optional<QString> snapshotRoot;
    // Strokes a note's drawing over its still on the summary page (shapes in
    // fractions of the picture, into `frame`); none: stills without their
    // drawings. Called on the batch's worker: it must only paint.
    std::function<void(QPainter& painter, const QList<AnnotationShape>& shapes, const QRectF& frame)> drawAnnotationShapes;

    // Why the kind cannot be made from these inputs; none when it can.
    std::optional<QString> unavailableReason(ReportKind kind) const;
    QList<ReportKind> availableKinds() const;
    // The movie's name without its extension, else the show name, else
    // "Corvallet"; "/" as "-".
    QString fileStem() const;
};

// A batch that is running. cancel() (any thread) stops it before the next
// kind: the kind being written finishes its atomic write, so no half file is
// left, and the kinds after it are neither worked on nor reported.
class ReportBatchHandle {
public:
    void cancel() { m_cancelled->store(true); }
    bool isCancelled() const { return m_cancelled->load(); }

private:
    friend class ReportBatch;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};

// Writes the report files of one recording into one folder. The stills are
// read, the summary page drawn and every file written on a worker queue of the
// batch's own; what the caller hears comes back on the main thread, in order.
class ReportBatch {
public:
    // Writes one available kind to `path`. A report counts as written only
    // when its own write succeeded and the file holds at least one byte, so an
    // older file of the same name never passes for a new one.
    static ReportResult writeReport(ReportKind kind, const QString& path, const ReportBatchInputs& inputs);
    // The file at `path` holds at least one byte: written; else "Nothing was written".
    static ReportResult verifyWrittenReport(const QString& path, ReportKind kind);

    // Writes one available kind with the stills already read (`snapshots`,
    // keyed by file name). Any thread.
    static ReportResult writeReport(ReportKind kind, const QString& path, const ReportBatchInputs& inputs,
                                    const QMap<QString, QImage>& snapshots);

    // The kinds in the order given, one result each, worked on off the main
    // thread. On the main thread and in order: `progress` hears each kind
    // before it is worked on, then `completion` gets the results, once. A
    // cancelled batch completes with the results of the kinds finished before
    // the cancel took hold. Logs "Batch reports → <folder>: <written>/<all>
    // written" (", cancelled" when cancelled). Called on the main thread.
    static ReportBatchHandle write(const QList<ReportKind>& kinds, const ReportBatchInputs& inputs, const QString& folder,
                                   std::function<void(ReportKind)> progress,
                                   std::function<void(QList<ReportResult>)> completion);
};

}  // namespace corvallet
