/*
 * Reads a recording schedule from CSV text, writes it back, and builds the labels that preview it.
 * scheduleCSVText() turns bytes into text, importScheduleCSV() splits that into lines and fields,
 * and small parsers make dates, times and paths of them. A parser reports failure as an empty
 * optional, which the import turns into a message before it goes on with the next row. The export
 * writes dates and times in forms that the same parsers accept.
 */
#include "project/ScheduleCSV.h"

#include "foundation/CSVField.h"
#include "foundation/NumberText.h"
#include "foundation/UserDefaults.h"
#include "model/RecordText.h"

#include <QDir>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

#include <pwd.h>

namespace corvallet {

namespace {

const QString kHeaderLine = QStringLiteral("date,start,stop,show,type,number,layout,project");

// Empty pieces vanish, so "19::30" reads like "19:30" and ":30" leaves one piece only.
QStringList piecesWithoutEmpty(const QString& text)
{
    return text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// A two-digit year falls in the century window that ends twenty years from now.
int expandTwoDigitYear(int yy)
{
    // With 2030 as the current year the window starts at 1950: 49 gives 1949, which is too early
    // and becomes 2049, while 50 stays 1950 and is then refused by the year check in
    // parseScheduleDate().
    const int now = QDate::currentDate().year();
    const int windowStart = now - 80;
    int year = (windowStart / 100) * 100 + yy;
    if (year < windowStart)
        year += 100;
    return year;
}

std::optional<QDate> parseTwoDigitYearDate(const QString& text)
{
    // "dd/MM/yy": exactly two digits each.
    if (text.size() != 8 || text[2] != QLatin1Char('/') || text[5] != QLatin1Char('/'))
        return std::nullopt;
    const auto day = parseInteger(QStringView(text).mid(0, 2));
    const auto month = parseInteger(QStringView(text).mid(3, 2));
    const auto yy = parseInteger(QStringView(text).mid(6, 2));
    // The digit check keeps out signs, so "+5/03/25" fails although its length and slashes are
    // right.
    for (QChar c : text) {
        if (c != QLatin1Char('/') && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return std::nullopt;
    }
    if (!day || !month || !yy)
        return std::nullopt;
    const QDate date(expandTwoDigitYear(static_cast<int>(*yy)), static_cast<int>(*month), static_cast<int>(*day));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Walks the line once with a single flag for being inside quotes. A quote may open anywhere in a
// field, and the quote marks themselves are dropped: the line "a ""b""",c gives the fields a "b"
// and c. An opening quote without its partner takes the rest of the line, commas included, into
// one field. An empty line gives one empty field.
QStringList splitCSVLine(QStringView line)
{
    QStringList fields;
    QString current;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"')) {
            if (!inQuotes) {
                inQuotes = true;
            } else if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                current.append(QLatin1Char('"'));
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (c == QLatin1Char(',') && !inQuotes) {
            fields.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    fields.append(current);
    return fields;
}

// Matching by part lets a heading such as "start time" serve for "start", and the leftmost match
// wins. Header cells must already be in lower case, as the import makes them, because the search
// minds case. A row shorter than the header gives empty text for its missing fields.
QString scheduleColumn(const QStringList& fields, const QString& name, const QStringList& header)
{
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (header[i].contains(name))
            return i < fields.size() ? csvFieldText(trimmedOfSpaces(fields[i])) : QString();
    }
    return QString();
}

std::optional<QDateTime> parseScheduleDate(QStringView input)
{
    const QString text = trimmedOfSpaces(input);
    if (text.isEmpty())
        return std::nullopt;
    static const QLocale australian(QLocale::English, QLocale::Australia);
    static const QStringList formats{
        QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy/MM/dd"), QStringLiteral("dd/MM/yyyy"),
        QStringLiteral("dd-MM-yyyy"), QStringLiteral("d/M/yyyy"),   QStringLiteral("d-M-yyyy"),
        QStringLiteral("dd/MM/yy"),   QStringLiteral("d MMM yyyy"), QStringLiteral("d MMMM yyyy")};
    // Forms are tried in turn, and a date outside the year range does not end the search. Day
    // comes before month in the forms that end with the year, so 3/4/2030 is 3 April. The locale
    // is fixed, so month names do not depend on the system language.
    for (const QString& format : formats) {
        std::optional<QDate> date;
        if (format == QLatin1String("dd/MM/yy")) {
            // Qt reads "yy" as 19yy; a schedule means this century.
            date = parseTwoDigitYearDate(text);
        } else {
            const QDate parsed = australian.toDate(text, format);
            if (parsed.isValid())
                date = parsed;
        }
        if (date && date->year() >= 2000 && date->year() <= 2200)
            return date->startOfDay();
    }
    return std::nullopt;
}

// Tries three forms in turn: a 12-hour time with am or pm, a 24-hour time with a separator, and
// four plain digits. A text that enters one of the first two branches is decided there and never
// falls through to the next.
std::optional<ScheduleTime> parseScheduleTime(QStringView input)
{
    QString text = trimmedOfSpaces(input).toLower();
    if (text.isEmpty())
        return std::nullopt;

    if (text.endsWith(QLatin1String("am")) || text.endsWith(QLatin1String("pm"))) {
        const bool pm = text.endsWith(QLatin1String("pm"));
        text = trimmedOfSpaces(QStringView(text).chopped(2));
        const QStringList pieces = piecesWithoutEmpty(text);
        if (pieces.isEmpty())
            return std::nullopt;
        const auto hour = parseInteger(pieces[0]);
        if (!hour || *hour < 1 || *hour > 12)
            return std::nullopt;
        const qint64 minute = pieces.size() > 1 ? parseInteger(pieces[1]).value_or(0) : 0;
        if (minute < 0 || minute > 59)
            return std::nullopt;
        // 12 counts as 0 before the pm shift: 12am is 0, 12pm is 0 + 12 = 12 and 7pm is 7 + 12 =
        // 19.
        const int h = (*hour == 12 ? 0 : static_cast<int>(*hour)) + (pm ? 12 : 0);
        return ScheduleTime{h, static_cast<int>(minute)};
    }

    // From here "19.30" is the same as "19:30". Pieces after the second are ignored, so "19:30:45"
    // gives 19:30.
    text.replace(QLatin1Char('.'), QLatin1Char(':'));
    if (text.contains(QLatin1Char(':'))) {
        const QStringList pieces = piecesWithoutEmpty(text);
        if (pieces.size() < 2)
            return std::nullopt;
        const auto hour = parseInteger(pieces[0]);
        const auto minute = parseInteger(pieces[1]);
        if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59)
            return std::nullopt;
        return ScheduleTime{static_cast<int>(*hour), static_cast<int>(*minute)};
    }

    // The last two digits are the minutes: "0930" is 930, which gives 9 and 30, while "1975" is
    // refused for its 75. Three digits such as "930" are not accepted.
    if (text.size() == 4) {
        const auto value = parseInteger(text);
        if (value && *value >= 0 && *value <= 2399 && *value % 100 < 60)
            return ScheduleTime{static_cast<int>(*value / 100), static_cast<int>(*value % 100)};
    }
    return std::nullopt;
}

QString normaliseProjectPath(QStringView input)
{
    const QString text = trimmedOfSpaces(input);
    if (!text.startsWith(QLatin1Char('~')))
        return text;
    // "~crew/shows/a" splits into the user "crew" and the rest "/shows/a"; "~" alone leaves both
    // empty.
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const QString user = text.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : text.mid(slash);
    if (user.isEmpty())
        return QDir::homePath() + rest;
    // "~name/..." is that user's home, when such a user exists.
    if (const passwd* entry = getpwnam(user.toLocal8Bit().constData()))
        return QString::fromLocal8Bit(entry->pw_dir) + rest;
    return text;
}

// The header is settled first, then each row is read alone. Date, start and stop are required, and
// a row that lacks one is skipped with a message about the first that failed. The other columns
// may be empty.
ScheduleImport importScheduleCSV(const QString& text, const UserDefaults& defaults)
{
    ScheduleImport result;
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    for (const QString& line : normalized.split(QLatin1Char('\n'))) {
        if (!trimmedOfSpaces(line).isEmpty())
            lines.append(line);
    }
    if (lines.isEmpty()) {
        result.messages.append(QStringLiteral("The file is empty."));
        return result;
    }

    QStringList header;
    qsizetype firstDataLine = 0;
    const QStringList firstFields = splitCSVLine(lines.first());
    // A first cell that reads as a date means that the file has no header: the columns then go by
    // position and the first line is data. Otherwise the first line is taken as the header,
    // whatever it holds.
    if (parseScheduleDate(firstFields.value(0))) {
        header = QStringList{QStringLiteral("date"),   QStringLiteral("start"),  QStringLiteral("stop"),
                             QStringLiteral("show"),   QStringLiteral("type"),   QStringLiteral("layout"),
                             QStringLiteral("project"), QStringLiteral("number")};
    } else {
        for (const QString& cell : firstFields)
            header.append(trimmedOfSpaces(cell).toLower());
        firstDataLine = 1;
    }

    for (qsizetype i = firstDataLine; i < lines.size(); ++i) {
        const QString lineNumber = QString::number(i + 1);
        const QStringList fields = splitCSVLine(lines[i]);
        const auto column = [&](const char* name) { return scheduleColumn(fields, QLatin1String(name), header); };

        const QString dateText = column("date");
        const auto date = parseScheduleDate(dateText);
        if (!date) {
            result.messages.append(QStringLiteral("Line ") + lineNumber + QStringLiteral(": couldn\u2019t read the date \u201C")
                                   + dateText + QStringLiteral("\u201D, row skipped."));
            continue;
        }
        const auto start = parseScheduleTime(column("start"));
        if (!start) {
            result.messages.append(QStringLiteral("Line ") + lineNumber
                                   + QStringLiteral(": couldn\u2019t read the start time, row skipped."));
            continue;
        }
        const auto stop = parseScheduleTime(column("stop"));
        if (!stop) {
            result.messages.append(QStringLiteral("Line ") + lineNumber
                                   + QStringLiteral(": couldn\u2019t read the stop time, row skipped."));
            continue;
        }

        ScheduledSession session;
        session.date = *date;
        session.startHour = start->hour;
        session.startMinute = start->minute;
        session.stopHour = stop->hour;
        session.stopMinute = stop->minute;

        const QString typeText = column("type");
        // A known type name wins. Other text is kept as a custom label, and its behaviour comes
        // from the defaults, with techRehearsal when none is stored.
        if (const auto type = sessionTypeFromName(typeText)) {
            session.sessionType = *type;
        } else if (!typeText.isEmpty()) {
            session.customType = typeText;
            session.sessionType = customTypeBehaviour(typeText, defaults).value_or(SessionType::techRehearsal);
        } else {
            session.sessionType = SessionType::techRehearsal;
        }

        // Keeps the number characters only, so "No. 12" leaves "12". Going by code points keeps
        // digits outside the basic plane whole.
        QString digits;
        for (char32_t c : column("number").toUcs4()) {
            if (QChar::isNumber(c))
                digits.append(QString::fromUcs4(&c, 1));
        }
        session.sessionNumber = parseInteger(digits);

        session.showName = column("show");
        session.layoutName = column("layout");
        session.projectPath = normaliseProjectPath(column("project"));
        result.sessions.append(session);
    }

    // Only a file with a header and no rows gets here without a message, since each skipped row
    // has left one.
    if (result.sessions.isEmpty() && result.messages.isEmpty())
        result.messages.append(QStringLiteral("No sessions found. Expected columns: ") + kHeaderLine);
    return result;
}

ScheduleImport importScheduleCSV(const QString& text)
{
    return importScheduleCSV(text, UserDefaults::standard());
}

// Byte-order marks are looked at first because they settle the encoding. The UTF-8 mark is cut off
// by hand; the UTF-16 decoder uses its mark to find the byte order.
QString scheduleCSVText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto decoder = QStringDecoder(QStringDecoder::Utf16, QStringDecoder::Flag::Default);
        return decoder.decode(bytes);
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for more input, so such bytes go to the single-byte fallback.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Windows-1252 where it differs from Latin-1 (0x80 … 0x9F), Latin-1 elsewhere.
    static const char16_t kCp1252High[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString latin;
    latin.reserve(bytes.size());
    for (char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        latin.append(value >= 0x80 && value < 0xA0 ? QChar(kCp1252High[value - 0x80]) : QChar(value));
    }
    return latin;
}

// The field order must match kHeaderLine, since the header names the columns on the way back in.
// The date is taken in local time because parseScheduleDate() sets it to the start of a local day.
QString scheduleCSVRow(const ScheduledSession& s)
{
    const QString type = s.typeLabel();
    const QStringList fields{
        s.date.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")),
        twoDigits(s.startHour) + QLatin1Char(':') + twoDigits(s.startMinute),
        twoDigits(s.stopHour) + QLatin1Char(':') + twoDigits(s.stopMinute),
        s.showName,
        type,
        s.sessionNumber ? QString::number(*s.sessionNumber) : QString(),
        s.layoutName,
        s.projectPath,
    };
    return csvRow(fields, CSVQuoting::whenNeeded);
}

QString exportScheduleCSV(const QList<ScheduledSession>& sessions)
{
    QStringList lines{kHeaderLine};
    for (const ScheduledSession& session : sessions)
        lines.append(scheduleCSVRow(session));
    return lines.join(QLatin1Char('\n'));
}

void sortScheduledSessions(QList<ScheduledSession>& sessions)
{
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const ScheduledSession& a, const ScheduledSession& b) { return a.date < b.date; });
}

// Works on a sorted copy, because continuing the numbers depends on date order. Rows numbered 3,
// blank, blank, 7, blank for one type and show read 3, 4, 5, 7, 8. A blank before the first number
// reads "auto" and stores nothing, so a second blank there is "auto" too.
QStringList schedulePreviewLabels(const QList<ScheduledSession>& sessions)
{
    QList<ScheduledSession> sorted = sessions;
    sortScheduledSessions(sorted);
    QHash<QString, qint64> lastNumber;
    QStringList labels;
    const QLocale locale;
    for (const ScheduledSession& s : sorted) {
        const QString type = s.typeLabel();
        const QString key = type.toLower() + QLatin1Char('|') + s.showName.toLower();
        QString numberText;
        if (s.sessionNumber) {
            lastNumber.insert(key, *s.sessionNumber);
            numberText = QString::number(*s.sessionNumber);
        } else if (lastNumber.contains(key) && lastNumber.value(key) < std::numeric_limits<qint64>::max()) {
            // A number at the top of the range has no successor: the row is
            // left to be numbered when it runs, like a first blank one.
            const qint64 next = lastNumber.value(key) + 1;
            lastNumber.insert(key, next);
            numberText = QString::number(next);
        } else {
            numberText = QStringLiteral("auto");
        }
        QString label = locale.toString(s.date.toLocalTime().date(), QStringLiteral("ddd d MMM")) + QStringLiteral(", ");
        if (!s.showName.isEmpty())
            label += s.showName + QStringLiteral(" \u00B7 ");
        label += type + QLatin1Char(' ') + numberText;
        labels.append(label);
    }
    return labels;
}

}  // namespace corvallet
