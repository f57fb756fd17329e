/*
 * Converts the two report enums to stored text and back. Both follow one pattern: a switch gives
 * the text, an exact reader compares the input with the text of each listed value, and a lenient
 * reader adds a fallback to the exact one. Since reading goes through the switch, the two
 * directions cannot drift apart.
 */
#include "project/ReportSettings.h"

namespace corvallet {

// A new mode must be added here as well as to the switch, or its text would be written but not
// read back.
const QList<ReportMode>& allReportModes()
{
    static const QList<ReportMode> all{ReportMode::autoSend, ReportMode::storeDraft, ReportMode::storeDraftNotify};
    return all;
}

QString rawValue(ReportMode mode)
{
    switch (mode) {
    case ReportMode::autoSend: return QStringLiteral("auto");
    case ReportMode::storeDraft: return QStringLiteral("draft");
    case ReportMode::storeDraftNotify: return QStringLiteral("draft_notify");
    }
    // Reached only by a value outside the enum; it matches the fallback of the lenient reader.
    return QStringLiteral("auto");
}

std::optional<ReportMode> reportModeFromExactRawValue(QStringView raw)
{
    for (ReportMode mode : allReportModes()) {
        if (raw == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

ReportMode reportModeFromRawValue(const QString& raw)
{
    return reportModeFromExactRawValue(raw).value_or(ReportMode::autoSend);
}

const QList<AutoSendTrigger>& allAutoSendTriggers()
{
    static const QList<AutoSendTrigger> all{AutoSendTrigger::everyRecording, AutoSendTrigger::oncePerDayLast,
                                            AutoSendTrigger::completedShow};
    return all;
}

QString rawValue(AutoSendTrigger trigger)
{
    switch (trigger) {
    case AutoSendTrigger::everyRecording: return QStringLiteral("every");
    case AutoSendTrigger::oncePerDayLast: return QStringLiteral("daily");
    case AutoSendTrigger::completedShow: return QStringLiteral("completed");
    }
    return QStringLiteral("every");
}

std::optional<AutoSendTrigger> autoSendTriggerFromExactRawValue(QStringView raw)
{
    for (AutoSendTrigger trigger : allAutoSendTriggers()) {
        if (raw == rawValue(trigger))
            return trigger;
    }
    return std::nullopt;
}

// "Daily" gives everyRecording, since case counts.
AutoSendTrigger autoSendTriggerFromRawValue(const QString& raw)
{
    return autoSendTriggerFromExactRawValue(raw).value_or(AutoSendTrigger::everyRecording);
}

}  // namespace corvallet
