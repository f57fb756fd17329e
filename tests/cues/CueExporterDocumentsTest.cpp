/*
 * Pins the exact text CueExporter produces for the cues-and-notes spreadsheet, the media cue
 * spreadsheet and the Final Draft script. Two small builders make cues and notes with a fixed wall
 * clock and predictable timecodes, so the expected documents can be written out as literals. The
 * tests feed items that are out of time order, blank or oddly spelled and compare whole documents,
 * which makes order, trimming, quoting and line ends part of what is checked.
 */
#include "cues/CueExporter.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace CueExporterDocumentsTest_cpp {

using namespace corvallet;

namespace {

// Both spreadsheets start with this byte order mark, even when they hold just a header row. The
// Final Draft script has none.
const QString kBOM = QStringLiteral("\uFEFF");
const QDateTime kWall = QDateTime(QDate(2025, 3, 1), QTime(19, 30, 5, 120), Qt::UTC);

CueEvent cue(double time, double number, CueSource source, const QString& label = {},
             const QString& ltc = QStringLiteral("01:00:00:00"))
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.videoTimestamp = time;
    c.cueNumber = number;
    c.source = source;
    c.cueLabel = label;
    c.ltcTimecode = ltc;
    c.wallClockTime = kWall;
    return c;
}

NoteEvent note(double time, const QString& text, NoteCategory category = NoteCategory::lighting)
{
    NoteEvent n;
    n.id = QUuid::createUuid();
    n.videoTimestamp = time;
    n.text = text;
    n.category = category;
    // One digit of the whole seconds goes into the timecode, so the text keeps its width: a note
    // at 2 and one at 12 both read 01:00:02:00.
    n.ltcTimecode = QStringLiteral("01:00:0") + QString::number(int(time) % 10) + QStringLiteral(":00");
    n.wallClock = kWall;
    return n;
}

}  // namespace

TEST(CueExporterDocuments, CategoryWords)
{
    // An unknown source counts as lighting, and psn has a word of its own.
    const struct {
        CueSource source;
        const char* word;
    } cases[] = {
        {CueSource::qlab, "Media"},       {CueSource::millumin, "Media"},      {CueSource::pixera, "Media"},
        {CueSource::disguise, "Media"},   {CueSource::mediaServer, "Media"},   {CueSource::audioConsole, "Audio"},
        {CueSource::theatreMix, "Audio"}, {CueSource::automation, "Automation"}, {CueSource::psn, "Position"},
        {CueSource::grandMA3, "Lighting"}, {CueSource::grandMA2, "Lighting"}, {CueSource::eos, "Lighting"},
        {CueSource::unknown, "Lighting"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CueExporter::categoryWord(c.source), QLatin1String(c.word));
}

TEST(CueExporterDocuments, CuesAndNotesSpreadsheet)
{
    // A marker that no cue claims is listed as "Flag" with an empty label, and its text keeps the
    // outer spaces.
    NoteEvent flag = note(1, QStringLiteral("  early flag "), NoteCategory::sound);
    flag.isMarker = true;
    // Given latest first; the rows must come out by video time, so the cue at 10 leads.
    const QList<CueEvent> cues{cue(20, 2, CueSource::qlab, QStringLiteral("Thunder, \"loud\"")),
                               cue(10, 1, CueSource::eos, QStringLiteral("Open\nup"))};
    // A note belongs to the latest cue at or before its time: 10, 12 and 15 go to the cue at 10,
    // while 20 falls exactly on the second cue. The notes at 1 and 2 come before the first cue and
    // get rows of their own after the cue rows. Claimed texts are trimmed and joined with " | ",
    // which is not escaped when a note contains it.
    const QList<NoteEvent> notes{
        note(20, QStringLiteral("at the second cue")),
        note(10, QStringLiteral("  too dark  ")),
        note(15, QStringLiteral("   ")),  // claimed, contributes nothing, not listed again
        note(12, QStringLiteral("a | b"), NoteCategory::sound),
        flag,
        note(2, QStringLiteral(" raw\ttext "), NoteCategory::props),
    };
    // Quotes inside a field are doubled and a line break stays inside its quotes. Rows are joined
    // by line breaks, with none after the last.
    const QString expected =
        kBOM
        + QStringLiteral("\"LTC Timecode\",\"Wall Clock\",\"Category\",\"Label\",\"Notes\"\n"
                         "\"01:00:00:00\",\"2025-03-01T19:30:05.120Z\",\"Lighting\",\"LX 1 - Open\nup\","
                         "\"[Lighting] too dark | [Sound] a | b\"\n"
                         "\"01:00:00:00\",\"2025-03-01T19:30:05.120Z\",\"Media\",\"2 - Thunder, \"\"loud\"\"\","
                         "\"[Lighting] at the second cue\"\n"
                         "\"01:00:01:00\",\"2025-03-01T19:30:05.120Z\",\"Flag\",\"\",\"  early flag \"\n"
                         "\"01:00:02:00\",\"2025-03-01T19:30:05.120Z\",\"Note\",\"[Props]\",\" raw\ttext \"");
    EXPECT_EQ(CueExporter::cuesAndNotesCSV(cues, notes), expected);
    EXPECT_EQ(CueExporter::cuesAndNotesCSV({}, {}),
              kBOM + QStringLiteral("\"LTC Timecode\",\"Wall Clock\",\"Category\",\"Label\",\"Notes\""));
    // Without cues every note is listed on its own.
    EXPECT_EQ(CueExporter::cuesAndNotesCSV({}, notes).count(QLatin1Char('\n')), 6);
}

TEST(CueExporterDocuments, MediaCuesSpreadsheetAndClockText)
{
    // Times are rounded to tenths before they are split, so 59.95 carries into the minute and
    // reads 0:01:00.0. The upper limit applies to the unrounded value: 359999.96 still gives
    // 100:00:00.0, while 360000 gives nothing, as do negative values and NaN.
    const struct {
        double seconds;
        const char* text;
    } clock[] = {
        {0, "0:00:00.0"},   {3725.46, "1:02:05.5"}, {359999.96, "100:00:00.0"}, {360000, ""},
        {-0.1, ""},         {std::nan(""), ""},      {59.95, "0:01:00.0"},
    };
    for (const auto& c : clock)
        EXPECT_EQ(CueExporter::clockText(c.seconds), QLatin1String(c.text)) << c.seconds;

    CueEvent ran = cue(3725.46, 12, CueSource::qlab, QStringLiteral("Storm"));
    // Ten seconds after the start, so the duration is 0:00:10.0 and the end 1:02:15.5.
    ran.endVideoTimestamp = 3735.46;
    ran.qlabInstanceLabel = QStringLiteral("Main");
    // Number 0 is shown as a dash, the placeholder timecode as an empty field, and a cue without
    // an end has neither duration nor end.
    CueEvent open = cue(1, 0, CueSource::millumin, QStringLiteral(" col 3 "), QStringLiteral("--:--:--:--"));
    CueEvent backwards = cue(5, 2, CueSource::disguise, QString());
    // An end equal to the start is no run: duration and end stay empty.
    backwards.endVideoTimestamp = 5;
    const QString expected =
        kBOM
        + QStringLiteral("\"Cue\",\"Label\",\"Source\",\"Timecode\",\"Start\",\"Duration\",\"End\"\n"
                         "\"\u2013\",\"col 3\",\"Millumin\",\"\",\"0:00:01.0\",\"\",\"\"\n"
                         "\"2\",\"\",\"disguise\",\"01:00:00:00\",\"0:00:05.0\",\"\",\"\"\n"
                         "\"12\",\"Storm\",\"QLab Main\",\"01:00:00:00\",\"1:02:05.5\",\"0:00:10.0\",\"1:02:15.5\"");
    const QString csv = CueExporter::mediaCuesCSV({ran, open, backwards});
    EXPECT_EQ(csv, expected);
}

TEST(CueExporterDocuments, FinalDraftScript)
{
    // The second cue has no label, so its heading falls back to "Fly 4".
    const QList<CueEvent> cues{cue(10, 1, CueSource::grandMA3, QStringLiteral("Dawn <warm> & 'soft'")),
                               cue(30, 4, CueSource::automation)};
    // The control character is dropped, since XML 1.0 cannot hold it. The locked time, trimmed,
    // wins over the note's own timecode, which would have been 01:00:02:00.
    NoteEvent locked = note(12, QStringLiteral(" fix \u0001the \"gobo\" "));
    locked.lockedTime = QStringLiteral(" 01:00:12:05 ");
    NoteEvent timeless = note(31, QStringLiteral("move later"), NoteCategory::scenic);
    // A blank timecode is written as the dashed placeholder.
    timeless.ltcTimecode = QStringLiteral("  ");
    // The note at 5 has no cue to follow and the one at 30 is blank; neither reaches the script.
    const QList<NoteEvent> notes{note(5, QStringLiteral("before the first cue")), locked, timeless,
                                 note(30, QStringLiteral(" \n "))};
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<FinalDraft DocumentType=\"Script\" Template=\"No\" Version=\"1\">\n"
        "  <Content>\n"
        "    <Paragraph Type=\"Title\">\n"
        "      <Text> Act 1 </Text>\n"
        "    </Paragraph>\n"
        "    <Paragraph Type=\"Action\">\n"
        "      <Text>Generated by Corvallet. Rough Final Draft cue export.</Text>\n"
        "    </Paragraph>\n"
        "    <Paragraph Type=\"Scene Heading\">\n"
        "      <Text>01:00:00:00 - LIGHTING - LX 1 - Dawn &lt;warm&gt; &amp; &apos;soft&apos;</Text>\n"
        "    </Paragraph>\n"
        "    <Paragraph Type=\"Action\">\n"
        "      <Text>NOTE 01:00:12:05 [Lighting]: fix the &quot;gobo&quot;</Text>\n"
        "    </Paragraph>\n"
        "    <Paragraph Type=\"Scene Heading\">\n"
        "      <Text>01:00:00:00 - AUTOMATION - Fly 4</Text>\n"
        "    </Paragraph>\n"
        "    <Paragraph Type=\"Action\">\n"
        "      <Text>NOTE --:--:--:-- [Scenic]: move later</Text>\n"
        "    </Paragraph>\n"
        "  </Content>\n"
        "</FinalDraft>");
    const QString xml = CueExporter::finalDraftXML(cues, notes, QStringLiteral(" Act 1 "));
    EXPECT_EQ(xml, expected);
    // Matching text alone does not show that the document is well formed. The reader also reaches
    // its end on an error, so the loop stops either way and hasError tells the two apart.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();

    // A blank title gives the default one, although a title with text keeps its outer spaces.
    EXPECT_TRUE(CueExporter::finalDraftXML({}, notes, QStringLiteral("   "))
                    .contains(QStringLiteral("<Text>Corvallet Cue Export</Text>")));
    // Unlike in the spreadsheet, notes without any cue are left out altogether.
    EXPECT_FALSE(CueExporter::finalDraftXML({}, notes, {}).contains(QStringLiteral("NOTE")));
}

}  // namespace CueExporterDocumentsTest_cpp
