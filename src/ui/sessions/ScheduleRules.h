#pragma once

// The schedule settings' rules as plain functions: the storage estimate, the
// project label, the dated rows' number and custom-type fields, the season
// header and the import summary.

#include "project/ScheduleCSV.h"
#include "recording/RecordingSchedule.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace corvallet {

// "44.21 GB per session · 3 sessions · 132.64 GB total"; none when the
// schedule has nothing to record (no weekly window time, no chosen day in
// the first year of the range, an end before the start, no dated session).
// `bytesPerSecond` is the recording rate at 1080p.
std::optional<QString> scheduleStorageEstimate(const RecordingSchedule& schedule, double bytesPerSecond,
                                               const QTimeZone& zone = QTimeZone::systemTimeZone());

// Spaces and tabs off both ends (line breaks stay).
QString trimSpacesAndTabs(const QString& text);
// The last path component of the trimmed path, or "Stay in the open project".
QString scheduleProjectLabel(const QString& projectPath);

// What "No." stores: the numeric characters of the text read as a decimal
// number of ASCII digits; none when nothing is left, a numeral is not an
// ASCII digit or the value leaves the 64-bit range.
std::optional<qint64> sessionNumberFromText(const QString& text);
// What "Custom type" stores: none when only spaces and tabs are typed, else
// the text as typed.
std::optional<QString> customTypeFromText(const QString& text);
QString sessionTypeMenuHelp(const std::optional<QString>& customType);

// "Season (1 session)", "Season (12 sessions)".
QString seasonHeaderText(qsizetype sessions);

// The import summary: the count, the reader's messages, the missing layouts
// and projects (sorted, each once) and the preview lines.
QStringList scheduleImportSummary(const ScheduleImport& import, const QStringList& presetNames,
                                  const std::function<bool(const QString& path)>& exists);
// The alert's message: the first 12 lines and "…and N more.".
QString scheduleImportMessage(const QStringList& lines);

}  // namespace corvallet
