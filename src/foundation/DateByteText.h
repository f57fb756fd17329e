#pragma once

// The date and size texts of the library views: one set, so every list,
// sheet and tab words a date or a file size the same way.

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace corvallet {

// "Just now", "12 mins ago", "1 hour ago", "Yesterday", "Last Tuesday"
// (local days); none for a week or more ago and for a later day.
std::optional<QString> relativeDayText(const QDateTime& date, const QDateTime& now);

// A take's date with the fixed pattern "EEE d MMM yyyy, HH:mm" in the user's
// locale ("Tue 1 Dec 2026, 20:00" in English), local time.
QString takeDateText(const QDateTime& date);

// A date in the locale's abbreviated date style: its long date pattern
// without the weekday and with the month's short name ("Dec 18, 2026" in
// American English, "18 Dec 2026" in British English).
QString abbreviatedDateText(const QDate& date, const QLocale& locale = QLocale());

// A moment in the locale's abbreviated date style followed by its short time
// style, local time: "Dec 18, 2026, 10:00 AM" in American English,
// "18 Dec 2026, 10:00" in British English.
QString sessionDateText(const QDateTime& date);

// Whether a byte count keeps the zeros at the end of its decimals ("1.0 MB",
// "5.00 GB") or drops them ("1 MB", "5 GB").
enum class ByteCountZeros { kept, dropped };

// A file size in decimal units as file browsers show it: "999 bytes",
// "150 KB", "1.5 MB", "2.25 GB" (no decimals for KB, one for MB, two from GB
// on); a value that rounds to 1000 moves up a unit. Digits are ASCII
// whatever the locale.
QString fileByteCountText(qint64 bytes, ByteCountZeros zeros = ByteCountZeros::kept);

// The watched folders tab's scan time, redrawn as it ages: "Not yet
// scanned", else "Last scanned: 12s ago" (minutes, then hours).
QString lastScannedText(const std::optional<QDateTime>& scanned, const QDateTime& now);

// A moment relative to now in words, as the platform's relative date
// formatter writes it with named presentation and full unit names:
// "now", "5 seconds ago", "in 3 minutes", "2 hours ago", "yesterday",
// "3 days ago", "last week", "2 weeks ago", "last month", "in 2 years".
// The largest unit of which at least one whole lies between the two moments
// is used; the count is truncated towards zero. English only.
QString relativeNamedDateText(const QDateTime& now, const QDateTime& date);

// The same in numbers with abbreviated units, as the platform's formatter
// writes them in its abbreviated style: "in 0 sec.", "5 sec. ago",
// "3 min. ago", "2 hr. ago", "1 day ago", "3 days ago", "2 wk. ago",
// "4 mo. ago", "1 yr. ago", "in 2 hr.". English only.
QString relativeAbbreviatedDateText(const QDateTime& now, const QDateTime& date);

}  // namespace corvallet
