#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvallet {

// What happens to a session report when it is ready.
enum class ReportMode { autoSend, storeDraft, storeDraftNotify };
// Which recordings produce a session report.
enum class AutoSendTrigger { everyRecording, oncePerDayLast, completedShow };

const QList<ReportMode>& allReportModes();
QString rawValue(ReportMode mode);  // "auto", "draft", "draft_notify"
// Exact raw value match (case included); none otherwise.
std::optional<ReportMode> reportModeFromExactRawValue(QStringView raw);
// The project document's rule: text that is no raw value is the first case.
ReportMode reportModeFromRawValue(const QString& raw);

const QList<AutoSendTrigger>& allAutoSendTriggers();
QString rawValue(AutoSendTrigger trigger);  // "every", "daily", "completed"
std::optional<AutoSendTrigger> autoSendTriggerFromExactRawValue(QStringView raw);
AutoSendTrigger autoSendTriggerFromRawValue(const QString& raw);

}  // namespace corvallet
