// The documents of a whole recording: the cue and note spreadsheet, the
// media-cue spreadsheet and the Final Draft script.

#include "cues/CueExporter.h"

#include "model/CueSourceDescriptor.h"
#include "model/NoteCategory.h"
#include "model/RecordText.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

const QString kDocumentByteOrderMark = QStringLiteral("\uFEFF");

// For each cue of `sortedCues`, the indices into `sortedNotes` of the notes
// taken while it stood: cue time ≤ t < next cue time.
QList<QList<qsizetype>> notesPerCue(const QList<CueEvent>& sortedCues, const QList<NoteEvent>& sortedNotes)
{
    // One entry per cue, empty when no note fits. Notes earlier than the first cue are in no
    // entry, and callers that want them have to find them by their absence.
    QList<QList<qsizetype>> out(sortedCues.size());
    for (qsizetype c = 0; c < sortedCues.size(); ++c) {
        const double from = sortedCues[c].videoTimestamp;
        const bool last = c + 1 == sortedCues.size();
        // The last cue has no end, so its 0 is a filler that the test below does not read.
        const double to = last ? 0 : sortedCues[c + 1].videoTimestamp;
        // Notes are sorted, so the notes of this cue start at the first one
        // not earlier than its time.
        auto it = std::lower_bound(sortedNotes.begin(), sortedNotes.end(), from,
                                   [](const NoteEvent& note, double t) { return note.videoTimestamp < t; });
        for (; it != sortedNotes.end(); ++it) {
            const double t = it->videoTimestamp;
            // Because the notes are sorted, the first one outside the span ends the search. Of two
            // cues at the same time the earlier gets no notes: with cues at 10, 10 and 20 s, a
            // note at 12 s goes to the second. A note whose time is NaN also stops the loop.
            if (!(from <= t) || (!last && !(t < to)))
                break;
            out[c].append(it - sortedNotes.begin());
        }
    }
    return out;
}

QString wallClockText(const QDateTime& date)
{
    // An invalid date gives an empty column. Valid ones are converted to UTC, so rows do not
    // depend on the time zone of the computer.
    if (!date.isValid())
        return QString();
    return date.toUTC().toString(Qt::ISODateWithMs);
}

QString departmentTag(const NoteEvent& note)
{
    return QLatin1Char('[') + displayName(note.category) + QLatin1Char(']');
}

// Escapes both arguments, so callers pass plain text; text escaped beforehand would be escaped
// twice.
QString finalDraftParagraph(const QString& type, const QString& text)
{
    return QStringLiteral("    <Paragraph Type=\"") + CueExporter::xmlEscaped(type) + QStringLiteral("\">\n")
           + QStringLiteral("      <Text>") + CueExporter::xmlEscaped(text) + QStringLiteral("</Text>\n")
           + QStringLiteral("    </Paragraph>");
}

// Prefers the locked time, then the timecode, then a placeholder. Both are trimmed first, so a
// value of nothing but spaces counts as missing.
QString scriptNoteTime(const NoteEvent& note)
{
    const QString locked = trimmedText(note.lockedTime);
    if (!locked.isEmpty())
        return locked;
    const QString ltc = trimmedText(note.ltcTimecode);
    if (!ltc.isEmpty())
        return ltc;
    return QStringLiteral("--:--:--:--");
}

}  // namespace

QString CueExporter::categoryWord(CueSource source)
{
    QString family = rawValue(descriptorOf(source).family);
    // Needs a raw value with at least one character, since index 0 of an empty string is out of
    // range.
    family[0] = family[0].toUpper();
    return family;
}

QString CueExporter::clockText(double x)
{
    if (!std::isfinite(x) || x < 0 || x >= 360000)
        return QString();
    // Rounds once to whole tenths and takes every part from that number, so a carry reaches the
    // minutes: 59.96 s becomes 600 tenths and "0:01:00.0", not 60 seconds. 3725.4 s becomes 37254
    // tenths and "1:02:05.4".
    const auto tenths = static_cast<qint64>(std::round(x * 10));
    const qint64 hours = tenths / 36000;
    const qint64 minutes = (tenths / 600) % 60;
    const qint64 seconds = (tenths / 10) % 60;
    const auto twoDigits = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds)
           + QLatin1Char('.') + QString::number(tenths % 10);
}

QString CueExporter::cuesAndNotesCSV(const QList<CueEvent>& cues, const QList<NoteEvent>& notes)
{
    const QList<CueEvent> sortedCues = sortedByTime(cues);
    const QList<NoteEvent> sortedNotes = sortedByTime(notes);
    const QList<QList<qsizetype>> perCue = notesPerCue(sortedCues, sortedNotes);
    // Marks the notes that belong to a cue, so that the second loop can list the rest.
    QList<bool> claimed(sortedNotes.size(), false);

    QStringList rows{csvRow({QStringLiteral("LTC Timecode"), QStringLiteral("Wall Clock"), QStringLiteral("Category"),
                             QStringLiteral("Label"), QStringLiteral("Notes")})};
    for (qsizetype c = 0; c < sortedCues.size(); ++c) {
        const CueEvent& cue = sortedCues[c];
        QStringList parts;
        for (const qsizetype index : perCue[c]) {
            // Set before the text is looked at: a blank note under a cue adds nothing to the row,
            // and it must not turn up again as a row of its own.
            claimed[index] = true;
            const NoteEvent& note = sortedNotes[index];
            const QString text = trimmedText(note.text);
            if (!text.isEmpty())
                parts.append(departmentTag(note) + QLatin1Char(' ') + text);
        }
        rows.append(csvRow({cue.ltcTimecode, wallClockText(cue.wallClockTime), categoryWord(cue.source),
                            cue.titleWithLabel(), parts.join(QStringLiteral(" | "))}));
    }
    // What remains are mainly notes taken before the first cue, or all notes when there are no
    // cues. Their rows follow after all cue rows and are not merged by time.
    for (qsizetype n = 0; n < sortedNotes.size(); ++n) {
        if (claimed[n])
            continue;
        const NoteEvent& note = sortedNotes[n];
        // The Label column is empty for a flag and holds the department tag for a note. The text
        // is written as it stands, not trimmed as in the cue rows.
        rows.append(csvRow({note.ltcTimecode, wallClockText(note.wallClock),
                            note.isMarker ? QStringLiteral("Flag") : QStringLiteral("Note"),
                            note.isMarker ? QString() : departmentTag(note), note.text}));
    }
    return kDocumentByteOrderMark + rows.join(QLatin1Char('\n'));
}

QString CueExporter::mediaCuesCSV(const QList<CueEvent>& cues)
{
    QStringList rows{csvRow({QStringLiteral("Cue"), QStringLiteral("Label"), QStringLiteral("Source"),
                             QStringLiteral("Timecode"), QStringLiteral("Start"), QStringLiteral("Duration"),
                             QStringLiteral("End")})};
    for (const CueEvent& cue : sortedByTime(cues)) {
        QString duration;
        QString end;
        // A missing end, or one not later than the start, leaves both Duration and End empty.
        if (cue.endVideoTimestamp && *cue.endVideoTimestamp > cue.videoTimestamp) {
            // Rounded on its own and not taken from the rounded columns, so it can differ from
            // them by a tenth: 1.04 s to 2.06 s shows as 1.0 and 2.1 with a duration of 1.0.
            duration = clockText(*cue.endVideoTimestamp - cue.videoTimestamp);
            end = clockText(*cue.endVideoTimestamp);
        }
        rows.append(csvRow({cue.displayTitle(), cue.cleanLabel(), cue.sourceDisplayName(),
                            timecodeColumn(cue.ltcTimecode), clockText(cue.videoTimestamp), duration, end}));
    }
    return kDocumentByteOrderMark + rows.join(QLatin1Char('\n'));
}

QString CueExporter::finalDraftXML(const QList<CueEvent>& cues, const QList<NoteEvent>& notes, const QString& title)
{
    const QList<CueEvent> sortedCues = sortedByTime(cues);
    const QList<NoteEvent> sortedNotes = sortedByTime(notes);
    const QList<QList<qsizetype>> perCue = notesPerCue(sortedCues, sortedNotes);

    // Trimming serves just to detect a blank title; any other title is used as given, outer spaces
    // included.
    const QString shownTitle = trimmedText(title).isEmpty() ? QStringLiteral("Corvallet Cue Export") : title;
    QStringList paragraphs{
        finalDraftParagraph(QStringLiteral("Title"), shownTitle),
        finalDraftParagraph(QStringLiteral("Action"), QStringLiteral("Generated by Corvallet. Rough Final Draft cue export.")),
    };
    for (qsizetype c = 0; c < sortedCues.size(); ++c) {
        const CueEvent& cue = sortedCues[c];
        paragraphs.append(finalDraftParagraph(QStringLiteral("Scene Heading"),
                                              cue.ltcTimecode + QStringLiteral(" - ") + categoryWord(cue.source).toUpper()
                                                  + QStringLiteral(" - ") + cue.titleWithLabel()));
        // Notes are reached through their cue, so those before the first cue do not appear in the
        // script, unlike in the cue and note spreadsheet.
        for (const qsizetype index : perCue[c]) {
            const NoteEvent& note = sortedNotes[index];
            const QString text = trimmedText(note.text);
            if (text.isEmpty())
                continue;
            paragraphs.append(finalDraftParagraph(QStringLiteral("Action"),
                                                  QStringLiteral("NOTE ") + scriptNoteTime(note) + QStringLiteral(" [")
                                                      + displayName(note.category) + QStringLiteral("]: ") + text));
        }
    }
    // The paragraphs are already escaped and go in as they are. The declaration names UTF-8, so
    // the text must be written to disk in that encoding.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<FinalDraft DocumentType=\"Script\" Template=\"No\" Version=\"1\">\n"
                          "  <Content>\n")
           + paragraphs.join(QLatin1Char('\n')) + QStringLiteral("\n  </Content>\n</FinalDraft>");
}

}  // namespace corvallet
