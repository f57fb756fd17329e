/*
 * Builds the CSV text of a timecode report and formats the lengths in its DURATION column. Each
 * section gives one SEGMENT row, followed by a CUE row for each lighting cue inside it. Cues are
 * matched to sections by seconds on the video, while the START and END columns carry the sections'
 * LTC texts as they stand. A lighting cue outside all sections is left out, and one on an end
 * shared by two sections is listed under both.
 */
#include "timecode/TimecodeReport.h"

#include "foundation/CSVField.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

QString paddedTwoDigits(long long value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

QString formatDurationShort(double seconds)
{
    // Rounding comes before the split into units, so 59.6 becomes 60 and prints as "1m 00s", not
    // "60s".
    double rounded = std::round(seconds);
    // This test and the cap below must precede the cast, because converting NaN or a number too
    // large for long long is undefined.
    if (!std::isfinite(rounded) || rounded < 0)
        rounded = 0;
    rounded = std::min(rounded, 9.0e15);
    const auto total = static_cast<long long>(rounded);
    if (total < 60)
        return QString::number(total) + QLatin1Char('s');
    if (total < 3600)
        return QString::number(total / 60) + QStringLiteral("m ") + paddedTwoDigits(total % 60) + QLatin1Char('s');
    return QString::number(total / 3600) + QStringLiteral("h ") + paddedTwoDigits((total / 60) % 60) + QStringLiteral("m ")
           + paddedTwoDigits(total % 60) + QLatin1Char('s');
}

QString makeTimecodeReportCSV(const QList<LTCSection>& sections, const SectionNameProvider& sectionName,
                              const QList<TimecodeReportCue>& cues, const QString& showName,
                              const QString& session, const std::optional<QDateTime>& recorded)
{
    QStringList lines;
    lines << csvRow({QStringLiteral("Corvallet Timecode Report")});
    lines << csvRow({QStringLiteral("Show"), showName});
    if (!session.isEmpty())
        lines << csvRow({QStringLiteral("Session"), session});
    if (recorded) {
        const QString date = QLocale::system().toString(recorded->toLocalTime(), QStringLiteral("d MMM yyyy HH:mm"));
        lines << csvRow({QStringLiteral("Recorded"), date});
    }
    lines << QString();
    // Table rows keep these nine fields in this order: SEGMENT rows leave CUE and LABEL empty, CUE
    // rows leave END, DURATION and LX CUES empty.
    lines << csvRow({QStringLiteral("TYPE"), QStringLiteral("SEGMENT"), QStringLiteral("NAME"), QStringLiteral("START"),
                     QStringLiteral("END"), QStringLiteral("DURATION"), QStringLiteral("LX CUES"),
                     QStringLiteral("CUE"), QStringLiteral("LABEL")});
    if (sections.isEmpty()) {
        lines << csvRow({QStringLiteral("SEGMENT"), QString(), QStringLiteral("No timecode blocks in this recording"),
                         QString(), QString(), QString(), QStringLiteral("0"), QString(), QString()});
    }
    int number = 0;
    for (const LTCSection& section : sections) {
        ++number;
        QList<const TimecodeReportCue*> inside;
        for (const TimecodeReportCue& cue : cues) {
            if (cue.lighting && cue.videoTimestamp >= section.startTime && cue.videoTimestamp <= section.endTime)
                inside.append(&cue);
        }
        // The stable sort keeps cues with equal timestamps in the order the caller gave.
        std::stable_sort(inside.begin(), inside.end(), [](const TimecodeReportCue* a, const TimecodeReportCue* b) {
            return a->videoTimestamp < b->videoTimestamp;
        });
        const QString block = QStringLiteral("TC") + QString::number(number);
        // Calling an empty std::function throws, so a missing provider gives an empty name.
        const QString name = sectionName ? sectionName(section).value_or(QString()) : QString();
        lines << csvRow({QStringLiteral("SEGMENT"), block, name, section.startLTC, section.endLTC,
                         formatDurationShort(section.endTime - section.startTime), QString::number(inside.size()),
                         QString(), QString()});
        for (const TimecodeReportCue* cue : inside) {
            lines << csvRow({QStringLiteral("CUE"), block, name, cue->ltcTimecode, QString(), QString(), QString(),
                             cue->displayTitle, cue->cleanLabel});
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace corvallet
