#pragma once

#include "recording/ScheduledSession.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace corvallet {

class UserDefaults;

// The recording schedule as CSV: "date,start,stop,show,type,number,layout,project".
struct ScheduleImport {
    QList<ScheduledSession> sessions;  // file order
    QStringList messages;              // one per row that could not be read, in row order
};

// Reads every row it can and reports the others; never refuses a whole file.
// Custom labels take their stored behaviour from `defaults`.
ScheduleImport importScheduleCSV(const QString& text, const UserDefaults& defaults);
ScheduleImport importScheduleCSV(const QString& text);

// The bytes of a schedule file as text: UTF-8 (with or without a byte-order
// mark) or UTF-16 with a mark; anything else is taken as Windows-1252/Latin-1,
// as spreadsheets save "CSV" on many systems, rather than turned into
// replacement characters.
QString scheduleCSVText(const QByteArray& bytes);

QString exportScheduleCSV(const QList<ScheduledSession>& sessions);
QString scheduleCSVRow(const ScheduledSession& session);

// "Sat 15 Mar, Hamlet · Tech Rehearsal 3", in date order; sessions without a
// number continue from the last numbered one of the same type and show, or
// read "auto".
QStringList schedulePreviewLabels(const QList<ScheduledSession>& sessions);
// By date; sessions of one day keep their order.
void sortScheduledSessions(QList<ScheduledSession>& sessions);

// Comma-separated fields with double-quote quoting ("" inside quotes is one
// quote); fields are not trimmed.
QStringList splitCSVLine(QStringView line);
// The field under the first header cell that contains `name`, trimmed of
// spaces, with the formula guard of the export taken off; empty when there is
// none.
QString scheduleColumn(const QStringList& fields, const QString& name, const QStringList& header);
// Accepts the usual day-first and ISO forms; years outside 2000 … 2200 are
// refused.
std::optional<QDateTime> parseScheduleDate(QStringView text);
struct ScheduleTime {
    int hour = 0;
    int minute = 0;
    bool operator==(const ScheduleTime&) const = default;
};
// "19:30", "19.30", "1930", "7:30pm", "9 pm", "12am".
std::optional<ScheduleTime> parseScheduleTime(QStringView text);
// Trimmed, with a leading "~" expanded to the home folder.
QString normaliseProjectPath(QStringView text);

}  // namespace corvallet
