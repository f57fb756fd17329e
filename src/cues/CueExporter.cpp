// Text rules shared by every export, and the cuepoint exports for consoles
// and spreadsheets. The documents of a whole recording are in
// CueExporterDocuments.cpp.

#include "cues/CueExporter.h"

#include "foundation/CSVField.h"
#include "model/RecordText.h"
#include "model/Timecode.h"
#include "model/TimecodeSection.h"

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvallet {

namespace {

// Caps the first number and the step, and then each number worked out from them.
constexpr double kHighestCueNumber = 999999;
// Lets spreadsheet programs recognise the text as UTF-8 once it is written in that encoding. The
// timecoded CuePoints files go out without it.
const QString kByteOrderMark = QStringLiteral("\uFEFF");

// NaN sorts after every time, so the order stays a strict weak one.
double sortKey(double t)
{
    // A NaN compares false with everything and would count as equal to all times at once, which
    // std::stable_sort does not allow. Times 2, NaN, 1 come out as 1, 2, NaN.
    return std::isnan(t) ? std::numeric_limits<double>::infinity() : t;
}

// C0 controls other than tab, line feed and carriage return break XML and
// many CSV readers; XML 1.0 cannot hold U+FFFE, U+FFFF or lone surrogates.
QString withoutUnsafeCharacters(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return pass, so a caller that needs a single line must deal
        // with them itself.
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        // A high surrogate survives only together with the low one after it. D83C DFAD is kept as
        // a pair, while D83C followed by "a" loses the surrogate and keeps the "a".
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                out.append(c);
                out.append(text[i + 1]);
                ++i;
            }
            continue;
        }
        // A low surrogate seen here has no partner, since the branch above steps past the low half
        // of a pair.
        if (c.isLowSurrogate())
            continue;
        out.append(c);
    }
    return out;
}

// Puts line feeds between the lines and none after the last, so a builder that wants a closing
// line feed adds it itself.
QString joinedLines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

// For labels that stand between double quotes in a console command, where a quote of their own
// would end the label early. XML escaping does not help there, because the reader turns &quot;
// back into a quote before the command is run.
QString withDoubleQuotesAsApostrophes(QString text)
{
    text.replace(QLatin1Char('"'), QLatin1Char('\''));
    return text;
}

// The cuepoint's own fade wins whenever it is set, also when it is 0; the default fills in for a
// missing value and not for a zero.
QString fadeFor(const NoteEvent& cuepoint, double defaultFade)
{
    return CueExporter::numberText(cuepoint.fadeSeconds.value_or(defaultFade));
}

// Takes the command as raw text and escapes it here as a whole. A caller that escaped it first
// would get "&" written as "&amp;amp;".
QString grandMA2Macroline(qsizetype index, const QString& command)
{
    return QStringLiteral("        <Macroline index=\"") + QString::number(index) + QStringLiteral("\">\n")
           + QStringLiteral("            <text>") + CueExporter::xmlEscaped(command) + QStringLiteral("</text>\n")
           + QStringLiteral("        </Macroline>");
}

}  // namespace

double CueExporter::clampedCueNumber(double value)
{
    // Tested before the range, so infinity gives 1 and not the upper limit, and minus infinity
    // gives 1 and not 0. Finite values are clamped: -5 gives 0 and 10000000 gives 999999.
    if (!std::isfinite(value))
        return 1;
    if (value < 0)
        return 0;
    return std::min(value, kHighestCueNumber);
}

QString CueExporter::numberText(double value)
{
    // The finite and magnitude tests also protect the cast, which is undefined for NaN and for
    // values outside the range of qint64. 2.0 becomes "2", while 2.5 goes on to formatG.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return formatG(value);
}

QList<double> CueExporter::cueNumbers(qsizetype count, double firstCue, double step)
{
    // Both inputs are clamped first, so a step that is not finite counts as 1 and a negative one
    // as 0, which gives every cue the same number.
    const double first = clampedCueNumber(firstCue);
    const double by = clampedCueNumber(step);
    QList<double> numbers;
    numbers.reserve(count);
    // Multiplies instead of adding the step again and again, so rounding errors do not pile up
    // along a long list. First cue 1, step 0.5 and three cues give 1, 1.5, 2. Numbers that would
    // pass the limit stay at 999999.
    for (qsizetype k = 0; k < count; ++k)
        numbers.append(std::min(first + by * double(k), kHighestCueNumber));
    return numbers;
}

// Cleans each field before it is quoted, so quoting sees the final text.
QString CueExporter::csvRow(const QStringList& fields)
{
    QStringList safe;
    safe.reserve(fields.size());
    for (const QString& field : fields)
        safe.append(withoutUnsafeCharacters(field));
    // The namespace must be spelled out: a plain csvRow would find this member function and call
    // itself without end.
    return corvallet::csvRow(safe);
}

QString CueExporter::xmlEscaped(QStringView text)
{
    QString out = withoutUnsafeCharacters(text);
    // Has to come before the other replacements, since they add ampersands of their own. Done
    // last, it would turn "<" into "&amp;lt;".
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    out.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return out;
}

QString CueExporter::label(const NoteEvent& cuepoint)
{
    return trimmedText(cuepoint.text);
}

// Makes text fit for line-based console formats. withoutUnsafeCharacters lets line feeds through,
// so getting a single line rests on the two replacements here and on singleLineLabel.
QString CueExporter::commandLabel(QStringView text)
{
    QString line = text.toString();
    // Unicode line and paragraph separators end a line for some readers too.
    line.replace(QChar(0x2028), QLatin1Char(' '));
    line.replace(QChar(0x2029), QLatin1Char(' '));
    return withoutUnsafeCharacters(singleLineLabel(line));
}

QString CueExporter::timecodeColumn(QStringView ltcTimecode)
{
    // A placeholder such as "--:--:--:--" holds no digit and leaves the column empty. Any text
    // with a digit passes unchanged and is not checked for being a valid timecode.
    const bool hasDigit = std::any_of(ltcTimecode.begin(), ltcTimecode.end(), [](QChar c) { return c.isDigit(); });
    return hasDigit ? ltcTimecode.toString() : QString();
}

// Works on its own copy, so the caller's list keeps its order. Cuepoints at the same time stay in
// input order, which matters because cue numbers are given out by position after the sort.
QList<NoteEvent> CueExporter::sortedByTime(QList<NoteEvent> notes)
{
    std::stable_sort(notes.begin(), notes.end(), [](const NoteEvent& a, const NoteEvent& b) {
        return sortKey(a.videoTimestamp) < sortKey(b.videoTimestamp);
    });
    return notes;
}

// Same order as for notes. The recording documents match notes to cues by time and need both lists
// sorted this way.
QList<CueEvent> CueExporter::sortedByTime(QList<CueEvent> cues)
{
    std::stable_sort(cues.begin(), cues.end(), [](const CueEvent& a, const CueEvent& b) {
        return sortKey(a.videoTimestamp) < sortKey(b.videoTimestamp);
    });
    return cues;
}

QString CueExporter::cuepointsSpreadsheetCSV(const QList<NoteEvent>& cuepoints, double firstCue, double step,
                                             double defaultFade)
{
    // Sorting comes before numbering, and both lists share the index k. With first cue 1 and step
    // 1, cuepoints at 12 s and 5 s get 2 and 1. An empty list still gives the header row.
    const QList<NoteEvent> sorted = sortedByTime(cuepoints);
    const QList<double> numbers = cueNumbers(sorted.size(), firstCue, step);
    QStringList rows{csvRow({QStringLiteral("Cue"), QStringLiteral("Label"), QStringLiteral("Fade"),
                             QStringLiteral("Timecode")})};
    for (qsizetype k = 0; k < sorted.size(); ++k) {
        const NoteEvent& cuepoint = sorted[k];
        rows.append(csvRow({numberText(numbers[k]), label(cuepoint), fadeFor(cuepoint, defaultFade),
                            timecodeColumn(cuepoint.ltcTimecode)}));
    }
    return kByteOrderMark + joinedLines(rows);
}

QString CueExporter::grandMA2MacroXML(const QList<NoteEvent>& cuepoints, qint64 sequence, const QString& name,
                                      qint64 macroIndex, double firstCue, double step, const QDateTime& now)
{
    // Sequence numbers below 1 are written as 1, so 0 and -3 both address sequence 1.
    const QString s = QString::number(sequence < 2 ? 1 : sequence);
    const qint64 index = std::max<qint64>(macroIndex, 0);
    const QList<NoteEvent> sorted = sortedByTime(cuepoints);
    const QList<double> numbers = cueNumbers(sorted.size(), firstCue, step);

    QStringList macrolines;
    // Counts macro lines, not cues. Each cue takes two, so cue k gets the indices 2k and 2k + 1,
    // and three cues fill 0 to 5.
    qsizetype command = 0;
    for (qsizetype k = 0; k < sorted.size(); ++k) {
        const QString n = numberText(numbers[k]);
        // The quotes are replaced before the label is put between the command's own quotes below.
        const QString cueLabel = withDoubleQuotesAsApostrophes(commandLabel(label(sorted[k])));
        // Store comes before Label because the label command addresses the cue that this one
        // creates.
        macrolines.append(grandMA2Macroline(command++, QStringLiteral("Store Sequence ") + s + QStringLiteral(" Cue ") + n));
        macrolines.append(grandMA2Macroline(command++, QStringLiteral("Label Sequence ") + s + QStringLiteral(" Cue ")
                                                           + n + QStringLiteral(" \"") + cueLabel
                                                           + QLatin1Char('"')));
    }

    // A valid time is converted to local time first, because the text written below carries no
    // offset from UTC.
    const QDateTime stamp = now.isValid() ? now.toLocalTime() : QDateTime::currentDateTime();
    // The macro name is escaped here, while the macro lines arrive already escaped and must not be
    // escaped again.
    const QStringList lines{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"),
        QStringLiteral("<MA xmlns=\"http://schemas.malighting.de/grandma2/xml/MA\" "
                       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xsi:schemaLocation=\"http://schemas.malighting.de/grandma2/xml/MA "
                       "http://schemas.malighting.de/grandma2/xml/3.9.60/MA.xsd\" "
                       "major_vers=\"3\" minor_vers=\"9\" stream_vers=\"60\">"),
        QStringLiteral("    <Info datetime=\"") + stamp.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
            + QStringLiteral("\" showfile=\"Corvallet\" />"),
        QStringLiteral("    <Macro index=\"") + QString::number(index) + QStringLiteral("\" name=\"")
            + xmlEscaped(name) + QStringLiteral("\">"),
        joinedLines(macrolines),
        QStringLiteral("    </Macro>"),
        QStringLiteral("</MA>"),
    };
    return joinedLines(lines);
}

QString CueExporter::eosASCII(const QList<NoteEvent>& cuepoints, qint64 cueList, const QString& listLabel,
                              double firstCue, double step, double defaultFade)
{
    const QList<NoteEvent> sorted = sortedByTime(cuepoints);
    const QList<double> numbers = cueNumbers(sorted.size(), firstCue, step);
    // The format is read line by line, with details indented by a tab under their heading line.
    // The list label is made a single line for that reason, and list numbers below 1 are written
    // as 1.
    QStringList lines{
        QStringLiteral("Ident 3:0"),
        QStringLiteral("Manufacturer ETC"),
        QStringLiteral("Console Eos"),
        QStringLiteral("$$Format 3.00"),
        QStringLiteral("$CueList ") + QString::number(cueList < 2 ? 1 : cueList),
        QStringLiteral("\tText ") + commandLabel(trimmedText(listLabel)),
        QString(),
    };
    for (qsizetype k = 0; k < sorted.size(); ++k) {
        const QString n = numberText(numbers[k]);
        const QString f = fadeFor(sorted[k], defaultFade);
        lines.append(QStringLiteral("Cue ") + n + QStringLiteral(" 1"));
        lines.append(QStringLiteral("\tText ") + commandLabel(label(sorted[k])));
        lines.append(QStringLiteral("\tUp ") + f);
        // Repeats the fade of the Up line, so both have to be written from the same value.
        lines.append(QStringLiteral("\t$$TimeUp ") + f + QStringLiteral(" 0 0 1"));
        // The empty line closes the cue's block. After the last cue it also makes the text end in
        // a line feed.
        lines.append(QString());
    }
    return joinedLines(lines);
}

// Works in three steps: give each cuepoint a time in the video, number all of them in that order,
// then deal them out to the timecode sections, one file for each section that has cuepoints.
std::pair<QList<CueExporter::CuePointsFile>, qint64>
CueExporter::cuePointsFiles(const QList<NoteEvent>& cuepoints, const QList<TimecodeSegment>& segments, bool dropFrame,
                            double frameRate, double firstCue, double step, double defaultFade,
                            const TimecodeToVideoTime& videoTimeForTimecode)
{
    // A cuepoint with the video time it was resolved to, which can differ from its stored
    // videoTimestamp. Sorting and the choice of section go by this time.
    struct Placed {
        NoteEvent cuepoint;
        double time = 0;
    };
    QList<Placed> placed;
    for (const NoteEvent& cuepoint : cuepoints) {
        // Cuepoints not anchored to the video are placed by looking up their timecode. Other
        // marker kinds, and cuepoints anchored to the video, keep their stored video time.
        const bool byTimecode = cuepoint.markerKind == MarkerKind::cuepoint
                                && cuepoint.anchorMode != MarkerAnchor::video;
        if (!byTimecode) {
            placed.append({cuepoint, cuepoint.videoTimestamp});
            continue;
        }
        if (cuepoint.ltcTimecode.isEmpty())
            continue;
        const auto seconds = parseTimecodeComponents(cuepoint.ltcTimecode);
        // The callback has to be tested before use, because calling an empty std::function throws.
        // Without one, each cuepoint placed by timecode is left out.
        if (!seconds || !videoTimeForTimecode)
            continue;
        const auto videoTime = videoTimeForTimecode(*seconds);
        if (!videoTime)
            continue;
        placed.append({cuepoint, *videoTime});
    }
    // Counts the cuepoints skipped in the loop above. One that has a video time but lies in no
    // section is not part of this count.
    const qint64 leftOut = cuepoints.size() - placed.size();
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return sortKey(a.time) < sortKey(b.time); });

    // Numbers run through the whole take before it is split, so they do not restart in each file.
    // With first cue 1 and step 1, sections of three and two cuepoints hold 1 to 3 and 4 to 5.
    const QList<double> numbers = cueNumbers(placed.size(), firstCue, step);
    QHash<QUuid, double> numberByID;
    for (qsizetype k = 0; k < placed.size(); ++k)
        numberByID.insert(placed[k].cuepoint.id, numbers[k]);
    const double fallbackNumber = clampedCueNumber(firstCue);
    const auto row = [&](const Placed& p, const QString& timecode) {
        return csvRow({timecode, label(p.cuepoint), numberText(numberByID.value(p.cuepoint.id, fallbackNumber)),
                       fadeFor(p.cuepoint, defaultFade)});
    };
    const QString header = csvRow({QStringLiteral("Timecode"), QStringLiteral("Cue Name"), QStringLiteral("Cue ID"),
                                   QStringLiteral("Fade")});
    // Unlike the plain spreadsheet, each of these files ends in a line feed.
    const auto fileText = [&header](const QStringList& rows) {
        return header + QLatin1Char('\n') + joinedLines(rows) + QLatin1Char('\n');
    };

    QList<CuePointsFile> files;
    // Without sections there is no start to count from, so all cuepoints go into one file with the
    // timecode text they carry. If none could be placed, no file is made.
    if (segments.isEmpty()) {
        if (placed.isEmpty())
            return {files, leftOut};
        QStringList rows;
        for (const Placed& p : placed)
            rows.append(row(p, timecodeColumn(p.cuepoint.ltcTimecode)));
        files.append({QStringLiteral("all"), QString(), rows.size(), fileText(rows)});
        return {files, leftOut};
    }

    QList<TimecodeSegment> ordered = segments;
    std::stable_sort(ordered.begin(), ordered.end(), [](const TimecodeSegment& a, const TimecodeSegment& b) {
        return sortKey(a.startTime) < sortKey(b.startTime);
    });
    // Files come out in order of section start, whatever order the segments were passed in.
    for (const TimecodeSegment& segment : ordered) {
        const auto start = Timecode::parse(segment.startLTC, dropFrame, frameRate);
        QStringList rows;
        for (const Placed& p : placed) {
            // Both ends belong to the section, so with sections 0 to 10 s and 10 to 20 s a
            // cuepoint at 10 s is in both files. The negated test also skips a time that is NaN.
            if (!(segment.startTime <= p.time && p.time <= segment.startTime + segment.duration))
                continue;
            QString timecode;
            // The timecode is counted from the section's start and not taken from the cuepoint's
            // text. At 25 fps, a cuepoint 4 s into a section starting at 01:00:00:00 lies 100
            // frames on and gets 01:00:04:00. If the start does not parse or the count is
            // negative, the row stays with an empty timecode.
            if (start) {
                const auto delta = framesForSeconds(p.time - segment.startTime, frameRate);
                const std::int64_t count = delta ? start->totalFrames() + *delta : -1;
                if (count >= 0)
                    timecode = Timecode::fromFrameCount(count, start->dropFrame, frameRate).description();
            }
            rows.append(row(p, timecode));
        }
        if (rows.isEmpty())
            continue;
        QString tag = segment.startLTC;
        // Colons are not allowed in Windows file names; 01:00:00:00 becomes 01.00.00.00.
        tag.replace(QLatin1Char(':'), QLatin1Char('.'));
        files.append({tag, segment.startLTC, rows.size(), fileText(rows)});
    }
    return {files, leftOut};
}

}  // namespace corvallet
