#pragma once

#include "foundation/Expected.h"
#include "reports/SessionSummaryPDFView.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvallet {

// The session summary PDF of one take as its producers use it: the file
// name, the generated-at stamp, the snapshot images, the rendering and the
// atomic write.

// Slashes, colons, backslashes, ?, %, *, |, ", <, >, line breaks and control
// characters become "-", runs of white space one blank, both ends trimmed.
QString sanitizedFileNameComponent(const QString& text);

// The cleaned show name ("Session" when empty), " - ", the day as yyyy-MM-dd
// taken 6 hours earlier (a show running past midnight keeps its evening),
// " - ", the time as HH-mm-ss, ".pdf"; local time, locale-independent digits.
QString sessionSummaryPDFFileName(const QString& showName, const QDateTime& date);

// "d MMM yyyy HH:mm" in English month names, local time: "7 Mar 2025 19:32".
QString sessionSummaryDateText(const QDateTime& date);
// The generated-at text of every page footer (the same form).
QString summaryGeneratedStamp(const QDateTime& date);

// The folder "<movie name without extension><suffix>" beside the movie, or
// the folder of that name under `alternativeRoot` when one exists there.
// Creates nothing.
QString recordingSnapshotFolder(const QUrl& movie, const QString& suffix,
                                const std::optional<QString>& alternativeRoot = std::nullopt);

// The take's stills from "<name>_snapshots" then "<name>_note_snapshots"
// (a note still wins over a cue still of the same name), keyed by file name;
// JPG, JPEG and PNG in any letter case. Empty when not wanted or without a
// movie; folders that cannot be listed are skipped. Reads the disk: call it
// off the main thread.
QMap<QString, QImage> noteSnapshotsForSummary(const std::optional<QUrl>& movie, bool includeSnapshots,
                                              const std::optional<QString>& alternativeRoot = std::nullopt);

// The PDF's bytes; none when nothing could be drawn. Touches no disk. Any
// thread once the GUI application exists (its text is drawn with the
// application's fonts); the report batch draws it on its worker.
std::optional<QByteArray> renderSessionSummaryPDF(const SessionSummaryPDFView& view, const QString& generatedAt);

// Writes `bytes` to `path` in one atomic write (beside it, then renamed over
// any file of that name). Any thread; a worker in practice.
Expected<void> writeSessionSummaryPDF(const QString& path, const QByteArray& bytes);

}  // namespace corvallet
