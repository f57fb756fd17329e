/*
 * Turns schedule data into the texts the schedule settings show, and typed text into values the
 * schedule can hold. The functions keep no state and touch no widgets; a missing value is returned
 * as nullopt, which leaves it to the caller to hide a section or refuse the input. The one
 * question about the file system, whether a project exists, is asked through a function the caller
 * passes in.
 */
#include "ui/sessions/ScheduleRules.h"

#include "foundation/DateByteText.h"
#include "recording/ScheduleCalendar.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace corvallet {

namespace {

// Casting a double that doesn't fit into qint64 is undefined, so the range is checked first. The
// limit of 9.2e18 lies just under the type's maximum of about 9.22e18. Zero, negative and
// non-finite values give 0.
qint64 byteValue(double bytes)
{
    // Only an absurd custom bit rate leaves the 64-bit range: clamp.
    if (!std::isfinite(bytes) || bytes <= 0)
        return 0;
    if (bytes >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(bytes);
}

}  // namespace

std::optional<QString> scheduleStorageEstimate(const RecordingSchedule& schedule, double bytesPerSecond, const QTimeZone& zone)
{
    qint64 windowSeconds = 0;
    // Adds up the weekly windows in seconds. 19:00 to 22:30 gives 210 minutes, or 12600 seconds; a
    // slot whose stop isn't later than its start adds nothing.
    for (const TimeSlot& slot : schedule.timeSlots)
        windowSeconds += std::max<qint64>(0, ScheduleCalendar::clockMinute(slot.stopHour, slot.stopMinute) -
                                                 ScheduleCalendar::clockMinute(slot.startHour, slot.startMinute)) *
                         60;
    if (schedule.mode == ScheduleMode::weekly && windowSeconds <= 0)
        return std::nullopt;

    double perSession = 0;
    double total = 0;
    qint64 count = 0;
    if (schedule.mode == ScheduleMode::dates) {
        qint64 seconds = 0;
        for (const ScheduledSession& session : schedule.sessions) {
            // A stop at or before the start belongs to the next day. 22:00 to 01:00 is 60 - 1320 =
            // -1260, plus 1440 makes 180 minutes; equal times count as a full day.
            qint64 minutes = session.stopMinuteOfDay() - session.startMinuteOfDay();
            if (minutes <= 0)
                minutes += 1440;
            seconds += minutes * 60;
        }
        // An empty list ends here, which also keeps the division by count below from dividing by
        // zero.
        if (seconds <= 0)
            return std::nullopt;
        total = bytesPerSecond * static_cast<double>(seconds);
        count = schedule.sessions.size();
        // Dated sessions can differ in length, so this is their average.
        perSession = total / static_cast<double>(count);
    } else {
        if (!schedule.startDate.isValid() || !schedule.endDate.isValid() || schedule.endDate < schedule.startDate)
            return std::nullopt;
        const QDateTime start = schedule.startDate.toTimeZone(zone);
        // Looks at most 365 days past the start, which bounds the loop however far away the end
        // date is.
        QDateTime end = start.addDays(365);
        if (!end.isValid())
            end = schedule.endDate;
        end = std::min(end, schedule.endDate);
        // Both ends are included, and the start's time of day is kept at each step. Monday to the
        // Sunday after next, with Monday and Wednesday chosen, counts 4 days.
        for (QDateTime day = start; day.isValid() && day <= end; day = day.addDays(1))
            if (schedule.weekdays.contains(ScheduleCalendar::weekday(day.date())))
                ++count;
        if (count == 0)
            return std::nullopt;
        // A weekly session is one day with all its windows together.
        perSession = static_cast<double>(windowSeconds) * bytesPerSecond;
        total = perSession * static_cast<double>(count);
    }
    return fileByteCountText(byteValue(perSession)) + QStringLiteral(" per session \u00B7 ") + QString::number(count) +
           QStringLiteral(" session") + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" \u00B7 ") +
           fileByteCountText(byteValue(total)) + QStringLiteral(" total");
}

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

QString scheduleProjectLabel(const QString& projectPath)
{
    const QString trimmed = trimSpacesAndTabs(projectPath);
    if (trimmed.isEmpty())
        return QStringLiteral("Stay in the open project");
    // cleanPath() drops a trailing slash, which would otherwise leave the file name empty.
    return QFileInfo(QDir::cleanPath(trimmed)).fileName();
}

// Ignores everything but number characters, so "Show 12" gives 12 and "S2 E05" gives 205. Text
// without any gives nullopt.
std::optional<qint64> sessionNumberFromText(const QString& text)
{
    QString kept;
    for (const QChar c : text)
        if (c.isNumber())
            kept.append(c);
    if (kept.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : kept) {
        // isNumber() also accepts digits of other scripts and signs such as ½. Those make the
        // whole text invalid instead of being skipped.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Tests before multiplying, so the value can't overflow: 9223372036854775807 still passes,
        // and one more is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<QString> customTypeFromText(const QString& text)
{
    if (trimSpacesAndTabs(text).isEmpty())
        return std::nullopt;
    // Blanks are trimmed only for the test; the text is returned as typed.
    return text;
}

QString sessionTypeMenuHelp(const std::optional<QString>& customType)
{
    if (!customType || customType->isEmpty())
        return QStringLiteral("Built-in session type.");
    return QStringLiteral("What \u201C") + *customType +
           QStringLiteral("\u201D behaves as, show-safe rules follow this, the name only drives the filename.");
}

QString seasonHeaderText(qsizetype sessions)
{
    return QStringLiteral("Season (") + QString::number(sessions) + QStringLiteral(" session") +
           (sessions == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(")");
}

QStringList scheduleImportSummary(const ScheduleImport& import, const QStringList& presetNames,
                                  const std::function<bool(const QString& path)>& exists)
{
    const qsizetype read = import.sessions.size();
    QStringList lines{QStringLiteral("Imported ") + QString::number(read) + QStringLiteral(" session") +
                      (read == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(".")};
    lines += import.messages;

    // Layout names are compared without regard to case.
    QSet<QString> known;
    for (const QString& name : presetNames)
        known.insert(name.toLower());
    // Sets name each missing item once, in sorted order, however many sessions use it.
    std::set<QString> missingLayouts;
    std::set<QString> missingProjects;
    for (const ScheduledSession& session : import.sessions) {
        const QString layout = trimSpacesAndTabs(session.layoutName);
        if (!layout.isEmpty() && !known.contains(layout.toLower()))
            missingLayouts.insert(layout);
        const QString project = trimSpacesAndTabs(session.projectPath);
        // Without an exists function, every named project is reported as not found.
        if (!project.isEmpty() && !(exists && exists(project)))
            missingProjects.insert(project);
    }
    for (const QString& name : missingLayouts)
        lines.append(QStringLiteral("No overlay layout named \u201C") + name +
                     QStringLiteral("\u201D, those sessions will keep the current layout."));
    for (const QString& path : missingProjects)
        lines.append(QStringLiteral("Project file not found: ") + path +
                     QStringLiteral(", those sessions will record into the open project."));
    const QStringList preview = schedulePreviewLabels(import.sessions);
    if (!preview.isEmpty()) {
        lines.append(QStringLiteral("Each row will record as:"));
        lines += preview;
    }
    return lines;
}

QString scheduleImportMessage(const QStringList& lines)
{
    // With 15 lines, the first 12 are shown, followed by "…and 3 more."
    QString message = lines.mid(0, 12).join(QLatin1Char('\n'));
    if (lines.size() > 12)
        message += QStringLiteral("\n\u2026and ") + QString::number(lines.size() - 12) + QStringLiteral(" more.");
    return message;
}

}  // namespace corvallet
