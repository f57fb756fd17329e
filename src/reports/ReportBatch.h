#pragma once

#include "model/CueEvent.h"
#include "model/LTCSection.h"
#include "model/NoteEvent.h"
#include "project/ShowRunTimes.h"
#include "reports/SessionSummaryExportOptions.h"
#include "reports/ShowRunningTimes.h"
#include "tracking/SafeZoneViolation.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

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

    // Why the kind cannot be made from these inputs; none when it can.
    std::optional<QString> unavailableReason(ReportKind kind) const;
    QList<ReportKind> availableKinds() const;
    // The movie's name without its extension, else the show name, else
    // "Corvallet"; "/" as "-".
    QString fileStem() const;
};

// Writes the report files of one recording into one folder. Main thread: the
// summary page draws text; the files are small.
class ReportBatch {
public:
    // Writes one available kind to `path`. A report counts as written only
    // when its own write succeeded and the file holds at least one byte, so an
    // older file of the same name never passes for a new one.
    static ReportResult writeReport(ReportKind kind, const QString& path, const ReportBatchInputs& inputs);
    // The file at `path` holds at least one byte: written; else "Nothing was written".
    static ReportResult verifyWrittenReport(const QString& path, ReportKind kind);

    // The kinds in the order given, one result each; `progress` hears each
    // kind before it is worked on. Returns to the event loop between kinds so
    // the sheet can show progress; `completion` gets the results on the main
    // thread. Logs "Batch reports → <folder>: <written>/<all> written".
    static void write(const QList<ReportKind>& kinds, const ReportBatchInputs& inputs, const QString& folder,
                      std::function<void(ReportKind)> progress,
                      std::function<void(QList<ReportResult>)> completion);
};

}  // namespace corvallet
