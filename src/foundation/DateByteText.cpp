/*
 * Turns dates and byte counts into short display texts. The relative texts take the current time
 * as an argument instead of reading a clock, so the caller decides what "now" is. They measure in
 * two ways: relativeDayText compares local calendar days, while the named and abbreviated forms
 * divide the elapsed time by the units of one shared table. Absolute dates follow a locale's
 * pattern, but byte counts keep plain digits and a point in every locale.
 */
#include "foundation/DateByteText.h"

#include "foundation/TextFormat.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace corvallet {

std::optional<QString> relativeDayText(const QDateTime& date, const QDateTime& now)
{
    const QDateTime localDate = date.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    // Counts calendar days, not spans of 24 hours: 23:50 seen at 00:10 the next day is one day
    // back and reads "Yesterday", although only 20 minutes have passed.
    const qint64 days = localDate.date().daysTo(localNow.date());
    if (days == 0) {
        const qint64 minutes = localDate.secsTo(localNow) / 60;
        // A time later on the same day gives a negative or zero count and so lands here as well.
        if (minutes < 1)
            return QStringLiteral("Just now");
        if (minutes < 60)
            return QStringLiteral("%1 min%2 ago").arg(QString::number(minutes), minutes == 1 ? QString() : QStringLiteral("s"));
        const qint64 hours = minutes / 60;
        return QStringLiteral("%1 hour%2 ago").arg(QString::number(hours), hours == 1 ? QString() : QStringLiteral("s"));
    }
    if (days == 1)
        return QStringLiteral("Yesterday");
    // Stops at six because seven days back falls on today's weekday, whose name would be
    // ambiguous. Older dates and future days get no relative text.
    if (days >= 2 && days <= 6)
        return QStringLiteral("Last ") + QLocale().toString(localDate.date(), QStringLiteral("dddd"));
    return std::nullopt;
}

QString takeDateText(const QDateTime& date)
{
    // One locale object for every row: rows are redrawn often while scrolling.
    static const QLocale locale;
    return locale.toString(date.toLocalTime(), QStringLiteral("ddd d MMM yyyy, HH:mm"));
}

namespace {

// The long date pattern of `locale` with the weekday and the separator that
// follows or precedes it taken out, and full month names shortened.
QString abbreviatedDatePattern(const QLocale& locale)
{
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    const qsizetype weekday = pattern.indexOf(QLatin1String("dddd"));
    // With the weekday first, the separator after it goes too: "dddd, MMMM d, yyyy" ends up as
    // "MMM d, yyyy".
    if (weekday >= 0) {
        qsizetype end = weekday + 4;
        while (end < pattern.size() && (pattern[end] == QLatin1Char(',') || pattern[end].isSpace()))
            ++end;
        qsizetype start = weekday;
        // With the weekday last there is no separator after it, so the one before it is removed;
        // otherwise the text would end in a stray comma.
        if (end == pattern.size())
            while (start > 0 && (pattern[start - 1] == QLatin1Char(',') || pattern[start - 1].isSpace()))
                --start;
        pattern.remove(start, end - start);
    }
    pattern.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return pattern.trimmed();
}

}  // namespace

QString abbreviatedDateText(const QDate& date, const QLocale& locale)
{
    return locale.toString(date, abbreviatedDatePattern(locale));
}

QString sessionDateText(const QDateTime& date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    return abbreviatedDateText(local.date(), locale) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QString fileByteCountText(qint64 bytes, ByteCountZeros zeros)
{
    if (bytes < 1000)
        return QString::number(std::max<qint64>(bytes, 0)) + QStringLiteral(" bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    const auto decimalsFor = [](int unit) { return unit == 0 ? 0 : (unit == 1 ? 1 : 2); };
    double value = double(bytes) / 1000.0;
    int unit = 0;
    while (unit < 5) {
        const double scale = std::pow(10.0, decimalsFor(unit));
        // Tests the value as it will be shown, not as it is: 999999 bytes is 999.999 KB, which
        // would print as "1000 KB", so it moves on to "1.0 MB", or "1 MB" with zeros dropped.
        if (std::round(value * scale) / scale < 1000.0)
            break;
        value /= 1000.0;
        ++unit;
    }
    // QString::number never uses the locale's digits or separators.
    QString number = QString::number(value, 'f', decimalsFor(unit));
    // Without the check for a point, whole numbers would lose real digits: "120" would become
    // "12".
    if (zeros == ByteCountZeros::dropped && number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString lastScannedText(const std::optional<QDateTime>& scanned, const QDateTime& now)
{
    if (!scanned || !scanned->isValid())
        return QStringLiteral("Not yet scanned");
    return QStringLiteral("Last scanned: ") + relativeAgoText(now, *scanned);
}

namespace {

struct RelativeDateUnit {
    double seconds;
    const char* singular;
    const char* plural;
    const char* last;  // the named form for one unit back
    const char* next;  // and ahead
    const char* abbreviated;        // "hr.", "day"
    const char* abbreviatedPlural;  // "hr.", "days"
};

// Ordered from longest to shortest, since both lookups take the first unit that fits at least
// once. A month is 30 days and a year 365, so 364 days counts as 12 months. A null `last` marks
// units without a named form.
constexpr RelativeDateUnit kRelativeDateUnits[] = {
    {365.0 * 86400, "year", "years", "last year", "next year", "yr.", "yr."},
    {30.0 * 86400, "month", "months", "last month", "next month", "mo.", "mo."},
    {7.0 * 86400, "week", "weeks", "last week", "next week", "wk.", "wk."},
    {86400, "day", "days", "yesterday", "tomorrow", "day", "days"},
    {3600, "hour", "hours", nullptr, nullptr, "hr.", "hr."},
    {60, "minute", "minutes", nullptr, nullptr, "min.", "min."},
    {1, "second", "seconds", nullptr, nullptr, "sec.", "sec."},
};

}  // namespace

QString relativeNamedDateText(const QDateTime& now, const QDateTime& date)
{
    if (!now.isValid() || !date.isValid())
        return QString();
    const double span = double(now.msecsTo(date)) / 1000.0;
    const double magnitude = std::fabs(span);
    for (const RelativeDateUnit& unit : kRelativeDateUnits) {
        // Truncates instead of rounding: 90 minutes back is "1 hour ago", and 13 days back is one
        // week, so "last week".
        const qint64 count = qint64(magnitude / unit.seconds);
        if (count < 1)
            continue;
        if (count == 1 && unit.last)
            return QString::fromLatin1(span < 0 ? unit.last : unit.next);
        const QString amount =
            QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? unit.singular : unit.plural);
        return span < 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
    return QStringLiteral("now");
}

QString relativeAbbreviatedDateText(const QDateTime& now, const QDateTime& date)
{
    if (!now.isValid() || !date.isValid())
        return QString();
    const double span = double(now.msecsTo(date)) / 1000.0;
    const double magnitude = std::fabs(span);
    qint64 count = 0;
    // Seconds stay chosen when no unit fits. A span of 0.4 s in either direction then leaves count
    // at 0 and reads "in 0 sec.", because the past form needs a count above 0.
    const RelativeDateUnit* chosen = &kRelativeDateUnits[std::size(kRelativeDateUnits) - 1];
    for (const RelativeDateUnit& unit : kRelativeDateUnits) {
        count = qint64(magnitude / unit.seconds);
        if (count >= 1) {
            chosen = &unit;
            break;
        }
    }
    const QString amount = QString::number(count) + QLatin1Char(' ')
                           + QString::fromLatin1(count == 1 ? chosen->abbreviated : chosen->abbreviatedPlural);
    return span < 0 && count > 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

}  // namespace corvallet
