/*
 * Reads named sections out of spreadsheet text and reports what came of it. The import cuts the
 * text into lines and each line into fields, works out from the fields that parse as timecode
 * which column order the line uses, and appends new sections to a copy of the given list while it
 * counts the rest. A separate count compares sections with LTC stretches in seconds, and the
 * message function puts both results into words. Nothing is kept between calls.
 */
#include "timecode/TimecodeSectionsCSV.h"

#include "foundation/CSVField.h"
#include "foundation/TextTrim.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool sameSection(const TimecodeSection& section, const QString& name, double start, double end)
{
    return section.name == name && std::fabs(section.startSeconds - start) < 0.5
           && std::fabs(section.endSeconds - end) < 0.5;
}

}  // namespace

QStringList sectionsCSVLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // The loop runs one step past the last character so that a final line without a break is still
    // taken; the `i < n` test keeps that step from reading text[n].
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !isLineBreak(text[i]))
            continue;
        if (i > start)
            lines.append(text.mid(start, i - start));
        // CR LF is one break.
        if (i + 1 < n && text[i] == QLatin1Char('\r') && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    return lines;
}

QStringList splitSectionsCSVFields(QStringView line)
{
    QChar separator = QLatin1Char('\t');
    if (line.contains(QLatin1Char(',')))
        separator = QLatin1Char(',');
    else if (line.contains(QLatin1Char(';')))
        separator = QLatin1Char(';');

    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // The doubled quote must be tested before the single one, which would otherwise switch
        // quoting off and on again and lose the character. With this order "a ""b""" reads as a
        // "b".
        if (c == QLatin1Char('"') && quoted && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
            field.append(c);
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            fields.append(csvFieldText(trimSpacesAndTabs(field)));
            field.clear();
        } else {
            field.append(c);
        }
    }
    // The last field has no separator after it, so it is added here; this is also why even an
    // empty line gives one field.
    fields.append(csvFieldText(trimSpacesAndTabs(field)));
    return fields;
}

SectionsCSVImport importSectionsCSV(const QString& text, const QList<TimecodeSection>& existing)
{
    SectionsCSVImport result;
    result.sections = existing;
    for (const QString& line : sectionsCSVLines(text)) {
        const QStringList fields = splitSectionsCSVFields(line);
        // Two times and a name need three fields. A shorter line of nothing but spaces or tabs is
        // passed over without being counted.
        if (fields.size() < 3) {
            if (!trimSpacesAndTabs(line).isEmpty())
                ++result.rejected;
            continue;
        }
        std::optional<double> start;
        std::optional<double> end;
        QString name;
        const auto first = parseTimecodeComponents(fields[0]);
        const auto second = parseTimecodeComponents(fields[1]);
        // The start,end,name order is tried first, and all fields after the second belong to the
        // name: "00:01:00,00:02:00,Act 1,Part 2" gives "Act 1, Part 2".
        if (first && second) {
            start = first;
            end = second;
            name = fields.mid(2).join(QStringLiteral(", "));
        } else if (const auto third = parseTimecodeComponents(fields[2]); second && third) {
            // In the name,start,end order, fields after the third are ignored.
            start = second;
            end = third;
            name = fields[0];
        }
        // An end at or before the start, or an empty name, makes the line no section, and it goes
        // on to the header test below.
        if (start && end && *end > *start && !name.isEmpty()) {
            const bool known = std::any_of(result.sections.cbegin(), result.sections.cend(),
                                           [&](const TimecodeSection& s) { return sameSection(s, name, *start, *end); });
            if (known) {
                ++result.skipped;
            } else {
                result.sections.append(TimecodeSection{QUuid::createUuid(), name, *start, *end, QString()});
                ++result.added;
            }
            continue;
        }
        // Only the first field decides, in upper or lower case, and a header is accepted on any
        // line, not just the first.
        const QString head = fields[0].toLower();
        if (head != QLatin1String("start") && head != QLatin1String("name"))
            ++result.rejected;
    }
    return result;
}

int countCoveringSections(const QList<TimecodeSection>& sections, const QList<LTCSection>& stretches)
{
    QList<std::pair<double, double>> spans;
    for (const LTCSection& stretch : stretches) {
        const auto s = parseTimecodeComponents(stretch.startLTC);
        if (!s)
            continue;
        spans.append({*s, parseTimecodeComponents(stretch.endLTC).value_or(*s)});
    }
    return static_cast<int>(std::count_if(sections.cbegin(), sections.cend(), [&](const TimecodeSection& section) {
        // Each section counts once, however many spans it overlaps. Touching ends are no overlap:
        // for 60 to 120 against 120 to 180, the later start and the earlier end are both 120, and
        // the comparison is strict.
        return std::any_of(spans.cbegin(), spans.cend(), [&](const std::pair<double, double>& span) {
            return std::max(section.startSeconds, span.first) < std::min(section.endSeconds, span.second);
        });
    }));
}

QString sectionsImportMessage(const SectionsCSVImport& result, std::optional<int> covering)
{
    QStringList lines;
    if (result.added > 0)
        lines << QString::number(result.added) + (result.added == 1 ? QStringLiteral(" section") : QStringLiteral(" sections"))
                     + QStringLiteral(" added to the project and saved.");
    else
        lines << QStringLiteral("No new sections.");
    if (result.skipped > 0)
        lines << QString::number(result.skipped) + QStringLiteral(" already in the project, skipped.");
    if (result.rejected > 0)
        lines << QString::number(result.rejected) + (result.rejected == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"))
                     + QStringLiteral(" not understood (expected start,end,name as HH:MM:SS).");
    // No value leaves this line out, while a value of 0 prints the sentence that none cover the
    // recording.
    if (covering) {
        if (*covering > 0)
            lines << QString::number(*covering) + QStringLiteral(" cover blocks in this recording.");
        else
            lines << QStringLiteral("None cover this recording's timecode. Open a take that does to see them here.");
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace corvallet
