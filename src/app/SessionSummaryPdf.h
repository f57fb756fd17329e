#pragma once

#include "foundation/Expected.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/ShowEvent.h"
#include "project/ShowRunTimes.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// What the session summary contains.
struct SessionSummaryExportOptions {
    bool includeEveryLXCue = false;
    bool includeCueList = false;
    bool includeSnapshots = false;
    bool includeNotes = false;
    bool includeEvents = false;
    bool includePositionEvents = false;
    QString companyName;
    QString logoPNGPath;
    std::optional<QByteArray> logoPNGData;
    QString showNumber;
    QList<ShowEvent> showEvents;
    std::optional<QDateTime> scheduledCurtain;
    QString aiSummary;
};

// The page of a session summary.
struct SessionSummaryPage {
    QList<CueEvent> cues;
    QList<NoteEvent> notes;
    QString showName;
    QString sessionType;
    QDateTime date;
    SessionSummaryExportOptions options;
    std::optional<ShowRunTimes> previousRunTimes;
    QList<double> missingCues;
};

// The session summary PDF of one take: its file name and its pages, drawn with
// PdfPages (US Letter, paged as the lines need). Rendering draws text, which
// belongs on the main thread (platforms without threaded font rendering
// corrupt their font caches otherwise); it touches no disk, and saving the
// bytes is a separate step for a worker.
class SessionSummaryPdf {
public:
    // The cleaned show name ("Session" when empty), " - ", the day as
    // yyyy-MM-dd taken 6 hours earlier (a show ending after midnight stays on
    // its evening), " - ", the time as HH-mm-ss, ".pdf"; local time.
    static QString fileName(const QString& showName, const QDateTime& date);
    // Slashes, colons, backslashes, ?, %, *, |, ", <, >, line breaks and
    // control characters become "-", runs of white space one blank, trimmed.
    static QString cleanedShowName(const QString& showName);
    // "d MMM yyyy HH:mm" in English.
    static QString generatedStamp(const QDateTime& date);
    // The document title the PDF carries.
    static QString documentTitle(const SessionSummaryPage& page);

    // The PDF's bytes; none when nothing could be drawn. Main thread.
    static std::optional<QByteArray> render(const SessionSummaryPage& page, const QString& generatedAt);
    // Writes `bytes` to `path` atomically (beside it, then renamed). Any thread.
    static Expected<void> save(const QString& path, const QByteArray& bytes);
};

}  // namespace corvallet
