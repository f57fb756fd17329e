// Labels that come from consoles, media servers and people may hold anything:
// every export must stay a well-formed file with exactly the rows, lines and
// elements it was built with.

#include "cues/CueExportActions.h"
#include "cues/CueExporter.h"
#include "foundation/CSVField.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace CueExportOutsideLabelsTest_cpp {

using namespace corvallet;

namespace {

// RFC 4180 reader: quoted fields may hold commas, doubled quotes and line breaks.
QList<QStringList> parseCSV(QString text)
{
    // A byte-order mark is no part of the first field and would count as a character outside
    // quotes.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    // The first flag says that the reader is between quotes. The second remembers that the current
    // field had quotes at all, which tells an empty quoted field at the end of the text from no
    // field.
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one: "a""b" reads as a"b. The second is skipped so
                // that it does not close the field.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            // A quote may only open a field, so text before it, or a second quoted part in the
            // same field, fails the test.
            EXPECT_TRUE(field.isEmpty() && !wasQuoted) << "quote inside an unquoted field";
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('\n')) {
            row.append(field);
            rows.append(row);
            row.clear();
            field.clear();
            wasQuoted = false;
        } else {
            // Stricter than general CSV: each field has to be quoted. A carriage return between
            // rows ends up here too, so rows must end in a bare line feed.
            ADD_FAILURE() << "character outside quotes";
        }
    }
    EXPECT_FALSE(quoted) << "unterminated quoted field";
    // Takes in a last row without a line feed. After a final line feed nothing is pending, so no
    // empty row is added.
    if (!field.isEmpty() || !row.isEmpty() || wasQuoted) {
        row.append(field);
        rows.append(row);
    }
    return rows;
}

struct XmlRead {
    QStringList texts;  // character data of elements
    QStringList commands;  // Command attributes
    int elements = 0;
};

// Reads the document to its end. A syntax error also ends the loop, and the check after it then
// fails the test.
XmlRead parseXML(const QString& xml)
{
    XmlRead read;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++read.elements;
            if (reader.attributes().hasAttribute(QStringLiteral("Command")))
                read.commands.append(reader.attributes().value(QStringLiteral("Command")).toString());
        }
        // Text made of white space alone is the indentation between elements and would spoil the
        // counts.
        if (reader.isCharacters() && !reader.isWhitespace())
            read.texts.append(reader.text().toString());
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return read;
}

// One character outside the basic plane, held as two UTF-16 units. Code that drops lone surrogates
// has to keep this pair.
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x8E\xAD");

// Each label is awkward for some format: separators and quotes for CSV, markup and a CDATA end for
// XML, line breaks for command files, a leading equals sign for spreadsheets. Control characters,
// noncharacters and a lone low surrogate may not appear in XML at all.
QStringList outsideLabels()
{
    return {
        QStringLiteral("plain"),
        QStringLiteral("comma, \"quote\" and 'apostrophe'"),
        QStringLiteral("line\nbreak\r\nand\rreturn"),
        QStringLiteral("<tag attr=\"x\">&amp;</tag>]]>"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("bell") + QChar(7) + QStringLiteral("esc") + QChar(0x1B),
        QStringLiteral("noncharacter") + QChar(0xFFFE) + QChar(0xFFFF) + QStringLiteral("lone") + QChar(0xDC00),
        QStringLiteral("emoji ") + kEmoji + QStringLiteral(" sep") + QChar(0x2028) + QStringLiteral("next"),
        QStringLiteral("=HYPERLINK(\"x\")"),
        QStringLiteral("Store Sequence 1 Cue 1\nGo"),
    };
}

// What survives in a CSV field or XML text: the text trimmed, characters no
// file can carry dropped.
QString cleaned(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows, so they stay.
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            continue;
        // Looks back in the source text, not in the output, so the second half of a proper pair is
        // kept. Lone high surrogates are not searched for; the labels contain none.
        if (text[i].isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate()))
            continue;
        out.append(text[i]);
    }
    return out;
}

// What a spreadsheet shows of a field: a text that would run as a formula
// is written behind an apostrophe, which marks it as text and is not shown.
QString shown(const QString& field)
{
    return csvFieldText(field);
}

// The fixed timecode lets the timecoded export work without sections and gives the last
// spreadsheet column a known value.
NoteEvent cuepoint(double time, const QString& text)
{
    NoteEvent n;
    n.id = QUuid::createUuid();
    n.videoTimestamp = time;
    n.text = text;
    n.ltcTimecode = QStringLiteral("01:00:00:00");
    n.markerKind = MarkerKind::cuepoint;
    n.anchorMode = MarkerAnchor::video;
    n.isMarker = true;
    return n;
}

}  // namespace

TEST(CueExportOutsideLabels, SpreadsheetsReadBackEveryField)
{
    for (const QString& label : outsideLabels()) {
        SCOPED_TRACE(label.toStdString());
        // The second cuepoint is plain: if the label before it broke out of its field, this row
        // would be shifted or split.
        const QList<NoteEvent> points{cuepoint(1, label), cuepoint(2, QStringLiteral("after"))};
        const auto rows = parseCSV(CueExporter::cuepointsSpreadsheetCSV(points, 1, 1, 0));
        ASSERT_EQ(rows.size(), 3);
        ASSERT_EQ(rows[1].size(), 4);
        EXPECT_EQ(rows[1][0], QStringLiteral("1"));
        EXPECT_EQ(shown(rows[1][1]), cleaned(label.trimmed()));
        // The apostrophe must be there for a label that begins with an equals sign and missing for
        // the others, so it is checked on the raw field.
        EXPECT_EQ(rows[1][1].startsWith(QLatin1Char('\'')), label.startsWith(QLatin1Char('=')));
        EXPECT_EQ(rows[1][2], QStringLiteral("0"));
        EXPECT_EQ(rows[1][3], QStringLiteral("01:00:00:00"));
        EXPECT_EQ(rows[2][1], QStringLiteral("after"));

        // With no sections given, both cuepoints go into a single file.
        const auto files = CueExporter::cuePointsFiles(points, {}, false, 25, 1, 1, 0, {}).first;
        ASSERT_EQ(files.size(), 1);
        const auto timecoded = parseCSV(files[0].csv);
        ASSERT_EQ(timecoded.size(), 3);
        EXPECT_EQ(shown(timecoded[1][1]), cleaned(label.trimmed()));

        CueEvent cue;
        cue.source = CueSource::qlab;
        cue.cueNumber = 1;
        cue.cueLabel = label;
        cue.videoTimestamp = 5;
        // The note is no marker and lies before the cue at 5 seconds, so no cue claims it and it
        // gets a row of its own: three rows with the header and the cue.
        NoteEvent early = cuepoint(0, label);
        early.isMarker = false;
        const auto document = parseCSV(CueExporter::cuesAndNotesCSV({cue}, {early}));
        ASSERT_EQ(document.size(), 3);
        EXPECT_EQ(shown(document[2][4]), cleaned(label));  // unclaimed notes keep their text untrimmed
        const auto media = parseCSV(CueExporter::mediaCuesCSV({cue}));
        ASSERT_EQ(media.size(), 2);
        // Seven columns even for the label with a comma.
        ASSERT_EQ(media[1].size(), 7);
    }
}

TEST(CueExportOutsideLabels, ConsoleFilesKeepOneCommandPerLine)
{
    for (const QString& label : outsideLabels()) {
        SCOPED_TRACE(label.toStdString());
        const QList<NoteEvent> points{cuepoint(1, label), cuepoint(2, QStringLiteral("after"))};

        const XmlRead ma2 = parseXML(CueExporter::grandMA2MacroXML(points, 1, label, 1, 1, 1, QDateTime::currentDateTime()));
        // Two cuepoints with two commands each. A label that split a command or added an element
        // would change the count.
        ASSERT_EQ(ma2.texts.size(), 4);
        for (const QString& command : ma2.texts) {
            EXPECT_FALSE(command.contains(QLatin1Char('\n')) || command.contains(QLatin1Char('\r')));
            // The only quotes in a Label command are the pair around the name, so a quote inside
            // the label must have been replaced.
            EXPECT_EQ(command.count(QLatin1Char('"')), command.startsWith(QStringLiteral("Label")) ? 2 : 0);
        }
        EXPECT_TRUE(ma2.texts[3].endsWith(QStringLiteral("Cue 2 \"after\"")));

        const XmlRead ma3 = parseXML(CueExportActions::grandMA3Macro(points, 1, label, 1, 1));
        ASSERT_EQ(ma3.commands.size(), 4);
        for (const QString& command : ma3.commands) {
            EXPECT_FALSE(command.contains(QLatin1Char('\n')));
            // A Set command quotes the property name and the label, which makes four.
            EXPECT_EQ(command.count(QLatin1Char('"')), command.startsWith(QStringLiteral("Set")) ? 4 : 0);
        }

        const QStringList eos = CueExporter::eosASCII(points, 1, label, 1, 1, 0).split(QLatin1Char('\n'));
        ASSERT_EQ(eos.size(), 7 + 2 * 5);  // the final line feed ends the last block
        EXPECT_EQ(eos.filter(QRegularExpression(QStringLiteral("^Cue "))).size(), 2);
        // Seven lines come before the cue blocks, so the first block starts at index 7 and its
        // text line is index 8.
        EXPECT_EQ(eos[8].left(6), QStringLiteral("\tText "));
        for (const QString& line : eos) {
            // The line separator U+2028 is checked as well, since some readers treat it as a line
            // break.
            EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QChar(0x2028)) || line.contains(QChar(0)));
        }
    }
}

TEST(CueExportOutsideLabels, FinalDraftStaysWellFormed)
{
    for (const QString& label : outsideLabels()) {
        SCOPED_TRACE(label.toStdString());
        CueEvent cue;
        cue.source = CueSource::eos;
        cue.cueNumber = 1;
        cue.cueLabel = label;
        // The label is also used as timecode, locked time and title, so each text in the script
        // has to be escaped, not just the cue's name.
        cue.ltcTimecode = label;
        NoteEvent under = cuepoint(1, label);
        under.lockedTime = label;
        const XmlRead script = parseXML(CueExporter::finalDraftXML({cue}, {under}, label));
        // FinalDraft, Content, and four paragraphs with a Text each.
        EXPECT_EQ(script.elements, 2 + 4 * 2);
        // XML readers turn CR LF and a lone CR into LF; nothing else changes.
        QString expected = cleaned(label);
        // The pair has to be replaced first. The other way round, CR LF would become two line
        // feeds instead of one.
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        expected.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        EXPECT_EQ(script.texts.first(), expected);
    }
}

}  // namespace CueExportOutsideLabelsTest_cpp
