/*
 * Pins CueExporter's numbering and text rules and the cuepoint formats built on them: a
 * spreadsheet, a grandMA2 macro, an Eos show file and the cue point files split by timecode
 * segment. Cuepoints are note markers made by the helpers, placed either by video time or by a
 * timecode that a mapping function turns into video time. They are sorted by that time, then
 * numbered, then written, so expected numbers follow the time order and not the order of the
 * input. Most checks compare complete documents, including whether a line break ends them.
 */
#include "cues/CueExporter.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace CueExporterTest_cpp {

using namespace corvallet;

namespace {

const QString kBOM = QStringLiteral("\uFEFF");

// A video-anchored marker, placed by its video time. Without a fade of its own it takes the
// default fade passed to the exporter.
NoteEvent cuepoint(double time, const QString& text, const QString& ltc = QStringLiteral("--:--:--:--"),
                   std::optional<double> fade = std::nullopt)
{
    NoteEvent n;
    n.id = QUuid::createUuid();
    n.videoTimestamp = time;
    n.text = text;
    n.ltcTimecode = ltc;
    n.fadeSeconds = fade;
    n.isMarker = true;
    n.markerKind = MarkerKind::cuepoint;
    n.anchorMode = MarkerAnchor::video;
    return n;
}

// Every start, end and text token read; the document must parse to its end.
QStringList xmlTexts(const QString& xml)
{
    QXmlStreamReader reader(xml);
    QStringList texts;
    while (!reader.atEnd()) {
        reader.readNext();
        // Indentation between elements also arrives as character tokens; skipping it leaves the
        // texts that a console would read as commands.
        if (reader.isCharacters() && !reader.isWhitespace())
            texts.append(reader.text().toString());
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return texts;
}

}  // namespace

TEST(CueExporter, CueNumbersAndTheirText)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Bad input is replaced rather than refused. A start below 0 becomes 0 and an infinite one
    // becomes 1; a NaN step becomes 1, while a negative step gives no advance, so {infinity, -2}
    // yields 1 and 1. Numbers stop at 999999 and then repeat: 999998 with step 1 gives 999998,
    // 999999, 999999.
    const struct {
        double first;
        double step;
        qsizetype count;
        QStringList texts;
    } cases[] = {
        {10, 0.5, 4, {"10", "10.5", "11", "11.5"}},
        {1, nan, 3, {"1", "2", "3"}},
        {-5, 1, 2, {"0", "1"}},
        {999998, 1, 3, {"999998", "999999", "999999"}},
        {1.0 / 3, 1, 1, {"0.333333"}},
        {1.5, 0.25, 3, {"1.5", "1.75", "2"}},
        {std::numeric_limits<double>::infinity(), -2, 2, {"1", "1"}},
        {5, 1e9, 2, {"5", "999999"}},
    };
    for (const auto& c : cases) {
        QStringList texts;
        for (double n : CueExporter::cueNumbers(c.count, c.first, c.step))
            texts.append(CueExporter::numberText(n));
        EXPECT_EQ(texts, c.texts) << c.first << " " << c.step;
    }
    // The limits belong to cueNumbers. numberText formats whatever it is given, with six
    // significant digits and a switch to exponent form for large values.
    EXPECT_EQ(CueExporter::numberText(1e15), QStringLiteral("1e+15"));
    EXPECT_EQ(CueExporter::numberText(-3), QStringLiteral("-3"));
}

TEST(CueExporter, SpreadsheetQuotesEveryField)
{
    // Two cuepoints share time 10 and keep their input order, and the one at 20 moves to the end,
    // so numbers 1 to 3 are given after sorting. Outer spaces and control characters go, but the
    // line break inside the label stays within its quotes. The fade of 3 replaces the default 2.5,
    // and both a placeholder and an empty timecode become an empty field.
    const QList<NoteEvent> cuepoints{
        cuepoint(20, QStringLiteral("  Say \"hi\", then\nleave  "), QStringLiteral("01:00:20:00"), 3),
        cuepoint(10, QStringLiteral("Opening"), QStringLiteral("--:--:--:--")),
        cuepoint(10, QStringLiteral("Second at ten\u0007\u0000"), QStringLiteral("")),
    };
    const QString expected = kBOM
                             + QStringLiteral("\"Cue\",\"Label\",\"Fade\",\"Timecode\"\n"
                                              "\"1\",\"Opening\",\"2.5\",\"\"\n"
                                              "\"2\",\"Second at ten\",\"2.5\",\"\"\n"
                                              "\"3\",\"Say \"\"hi\"\", then\nleave\",\"3\",\"01:00:20:00\"");
    EXPECT_EQ(CueExporter::cuepointsSpreadsheetCSV(cuepoints, 1, 1, 2.5), expected);
    EXPECT_EQ(CueExporter::cuepointsSpreadsheetCSV({}, 1, 1, 2.5),
              kBOM + QStringLiteral("\"Cue\",\"Label\",\"Fade\",\"Timecode\""));
}

// Labels come from consoles and people: one a spreadsheet would run as a
// formula is written as text, also when a dropped control character stood
// before it. Numbers keep their sign.
TEST(CueExporter, SpreadsheetWritesFormulaLabelsAsText)
{
    // A leading minus alone does not decide: "-Blackout-" is no number and gets an apostrophe,
    // while "-12" is one and stays as it is, like the fade of -1.5. The bell character before
    // "+cmd" must be dropped before the first character is examined, or the label would slip past
    // the check.
    const QList<NoteEvent> cuepoints{
        cuepoint(1, QStringLiteral("=HYPERLINK(\"http://x\")"), QStringLiteral("01:00:01:00"), -1.5),
        cuepoint(2, QStringLiteral("\u0007+cmd|' /C calc'!A0")),
        cuepoint(3, QStringLiteral("-Blackout-")),
        cuepoint(4, QStringLiteral("@SUM(A1)")),
        cuepoint(5, QStringLiteral("-12")),
    };
    const QString expected = kBOM
                             + QStringLiteral("\"Cue\",\"Label\",\"Fade\",\"Timecode\"\n"
                                              "\"1\",\"'=HYPERLINK(\"\"http://x\"\")\",\"-1.5\",\"01:00:01:00\"\n"
                                              "\"2\",\"'+cmd|' /C calc'!A0\",\"2.5\",\"\"\n"
                                              "\"3\",\"'-Blackout-\",\"2.5\",\"\"\n"
                                              "\"4\",\"'@SUM(A1)\",\"2.5\",\"\"\n"
                                              "\"5\",\"-12\",\"2.5\",\"\"");
    // Compared as std::string, so GoogleTest prints a mismatch as readable lines.
    EXPECT_EQ(CueExporter::cuepointsSpreadsheetCSV(cuepoints, 1, 1, 2.5).toStdString(), expected.toStdString());
}

TEST(CueExporter, GrandMA2Macro)
{
    // The second label holds a line break followed by a complete console command. The break
    // becomes a space, which keeps that command inside the quoted label instead of on a line of
    // its own.
    const QList<NoteEvent> cuepoints{cuepoint(5, QStringLiteral("Say \"hi\" & <go>")),
                                     cuepoint(9, QStringLiteral("Line one\nStore Sequence 9 Cue 9"))};
    // Local time, written without an offset, so the expected text does not depend on the machine's
    // time zone.
    const QDateTime now(QDate(2025, 3, 1), QTime(19, 30, 5), Qt::LocalTime);
    // The sequence number 0 is raised to 1, and the cues count 10, 10.5 from the given start and
    // step.
    const QString xml = CueExporter::grandMA2MacroXML(cuepoints, 0, QStringLiteral("Rock & Roll"), 1, 10, 0.5, now);
    // A label stands in double quotes within the command, so its own double quotes turn into
    // single ones first. XML escaping comes after that, which is why the outer quotes show as
    // &quot; and the inner ones as &apos;.
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<MA xmlns=\"http://schemas.malighting.de/grandma2/xml/MA\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://schemas.malighting.de/grandma2/xml/MA "
        "http://schemas.malighting.de/grandma2/xml/3.9.60/MA.xsd\" major_vers=\"3\" minor_vers=\"9\" "
        "stream_vers=\"60\">\n"
        "    <Info datetime=\"2025-03-01T19:30:05\" showfile=\"Corvallet\" />\n"
        "    <Macro index=\"1\" name=\"Rock &amp; Roll\">\n"
        "        <Macroline index=\"0\">\n"
        "            <text>Store Sequence 1 Cue 10</text>\n"
        "        </Macroline>\n"
        "        <Macroline index=\"1\">\n"
        "            <text>Label Sequence 1 Cue 10 &quot;Say &apos;hi&apos; &amp; &lt;go&gt;&quot;</text>\n"
        "        </Macroline>\n"
        "        <Macroline index=\"2\">\n"
        "            <text>Store Sequence 1 Cue 10.5</text>\n"
        "        </Macroline>\n"
        "        <Macroline index=\"3\">\n"
        "            <text>Label Sequence 1 Cue 10.5 &quot;Line one Store Sequence 9 Cue 9&quot;</text>\n"
        "        </Macroline>\n"
        "    </Macro>\n"
        "</MA>");
    EXPECT_EQ(xml, expected);
    // Two commands for each of the two cuepoints, Store and then Label.
    EXPECT_EQ(xmlTexts(xml).size(), 4);

    // Without cuepoints the macro element is still written, with an empty line in it. The macro
    // index may be 0, so -4 becomes 0, whereas the sequence starts at 1.
    const QString none = CueExporter::grandMA2MacroXML({}, 5, QStringLiteral("X"), -4, 1, 1, now);
    EXPECT_TRUE(none.contains(QStringLiteral("<Macro index=\"0\" name=\"X\">\n\n    </Macro>\n</MA>")));
    EXPECT_FALSE(none.endsWith(QLatin1Char('\n')));
}

TEST(CueExporter, EosShowFileKeepsEveryLabelOnItsLine)
{
    // In this format a line starts a new record or property. The breaks and the tab in the second
    // label become spaces, so its "Cue 99 1" and "Up 0" remain label text. Double quotes can stay,
    // since the text is not quoted here.
    const QList<NoteEvent> cuepoints{cuepoint(1, QStringLiteral("Say \"hi\""), {}, 0.5),
                                     cuepoint(2, QStringLiteral("Bad\nCue 99 1\r\n\tUp 0"))};
    // The fade appears twice for a cue, under Up and $$TimeUp, and both must agree: 0.5 from the
    // cuepoint, 3 from the default. The cue list number -3 is raised to 1, and this format ends
    // with a line break.
    const QString expected = QStringLiteral("Ident 3:0\n"
                                            "Manufacturer ETC\n"
                                            "Console Eos\n"
                                            "$$Format 3.00\n"
                                            "$CueList 1\n"
                                            "\tText Hamlet\n"
                                            "\n"
                                            "Cue 1 1\n"
                                            "\tText Say \"hi\"\n"
                                            "\tUp 0.5\n"
                                            "\t$$TimeUp 0.5 0 0 1\n"
                                            "\n"
                                            "Cue 2 1\n"
                                            "\tText Bad Cue 99 1  Up 0\n"
                                            "\tUp 3\n"
                                            "\t$$TimeUp 3 0 0 1\n");
    EXPECT_EQ(CueExporter::eosASCII(cuepoints, -3, QStringLiteral("  Hamlet \n"), 1, 1, 3).toStdString(),
              expected.toStdString());
    // With neither cuepoints nor title, the header and an empty Text line remain.
    EXPECT_TRUE(CueExporter::eosASCII({}, 7, {}, 1, 1, 3).endsWith(QStringLiteral("$CueList 7\n\tText \n")));
}

TEST(CueExporter, XmlEscapingDropsWhatXmlCannotHold)
{
    // Text that already looks escaped is escaped again, so a reader gets back exactly what the
    // user typed.
    EXPECT_EQ(CueExporter::xmlEscaped(QStringLiteral("&lt; \"a\" 'b' <c>")),
              QStringLiteral("&amp;lt; &quot;a&quot; &apos;b&apos; &lt;c&gt;"));
    // The lone surrogate 0xD800 has to go, but the four-byte UTF-8 character at the end is stored
    // by QString as a pair of surrogates and must survive. Dropping surrogates one by one would
    // destroy it.
    const QString raw = QStringLiteral("a") + QChar(0x0001) + QChar(0xFFFE) + QChar(0xD800) + QStringLiteral("b\tc")
                        + QString::fromUtf8("\xF0\x9F\x8E\xAD");
    EXPECT_EQ(CueExporter::xmlEscaped(raw), QStringLiteral("ab\tc") + QString::fromUtf8("\xF0\x9F\x8E\xAD"));
}

namespace {

NoteEvent ltcCuepoint(const QString& ltc, const QString& text)
{
    // Video time 0 is a dummy: the place must come from the timecode through the mapping.
    NoteEvent n = cuepoint(0, text, ltc);
    n.anchorMode = MarkerAnchor::ltc;
    return n;
}

TimecodeSegment segment(double start, double duration, const QString& startLTC)
{
    TimecodeSegment s;
    s.id = QUuid::createUuid();
    s.startTime = start;
    s.duration = duration;
    s.startLTC = startLTC;
    return s;
}

// The take recorded 10:00:00 to 10:10:00 from video time 100 on.
std::optional<double> takeMapping(double seconds)
{
    // Seconds since midnight: 10:00:05 is 36005 and maps to video time 105. Both ends of the range
    // count as recorded; 11:00:00 is 39600, past 36600, and has no place.
    const double start = 10 * 3600;
    if (seconds < start || seconds > start + 600)
        return std::nullopt;
    return 100 + (seconds - start);
}

}  // namespace

TEST(CueExporter, CuePointsWithoutSegmentsIsOneFile)
{
    NoteEvent anchorless = ltcCuepoint(QStringLiteral("10:00:05:00"), QStringLiteral("B"));
    // Without an anchor mode the cuepoint is still placed by its timecode, at 105, between A at 50
    // and C at 200.
    anchorless.anchorMode.reset();
    const QList<NoteEvent> cuepoints{
        cuepoint(200, QStringLiteral("C, \"quoted\""), QStringLiteral("10:01:40:00"), 1.5),
        anchorless,                                                 // placed at 105
        ltcCuepoint(QStringLiteral("11:00:00:00"), QStringLiteral("outside")),
        ltcCuepoint(QString(), QStringLiteral("empty")),
        ltcCuepoint(QStringLiteral("10:61:00"), QStringLiteral("bad")),
        cuepoint(50, QStringLiteral("A"), QStringLiteral("--:--:--:--")),
    };
    const auto [files, leftOut] = CueExporter::cuePointsFiles(cuepoints, {}, false, 25, 1, 1, 2, takeMapping);
    // Left out are the timecode beyond the take, the empty one and the one that cannot be read.
    // They use up no number: A, B and C are 1, 2 and 3.
    EXPECT_EQ(leftOut, 3);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].sectionTag, QStringLiteral("all"));
    EXPECT_EQ(files[0].startLTC, QString());
    EXPECT_EQ(files[0].count, 3);
    // Unlike the cuepoint spreadsheet, these files have no byte order mark and do end with a line
    // break.
    EXPECT_EQ(files[0].csv, QStringLiteral("\"Timecode\",\"Cue Name\",\"Cue ID\",\"Fade\"\n"
                                           "\"\",\"A\",\"1\",\"2\"\n"
                                           "\"10:00:05:00\",\"B\",\"2\",\"2\"\n"
                                           "\"10:01:40:00\",\"C, \"\"quoted\"\"\",\"3\",\"1.5\"\n"));

    // No cuepoints means no file at all, not one with just a header.
    const auto [noFiles, noneLeft] = CueExporter::cuePointsFiles({}, {}, false, 25, 1, 1, 2, takeMapping);
    EXPECT_TRUE(noFiles.isEmpty());
    EXPECT_EQ(noneLeft, 0);
}

TEST(CueExporter, CuePointsOneFilePerSegmentWithCuepoints)
{
    // Numbers are given over all cuepoints before they are split up, so "boundary" is cue 2 in
    // both files that hold it. The cuepoint at 95 lies in no segment; it appears in no file, yet
    // does not count as left out.
    const QList<NoteEvent> cuepoints{
        cuepoint(10, QStringLiteral("first")),
        cuepoint(20, QStringLiteral("boundary")),  // end of the first and start of the second segment
        cuepoint(25.5, QStringLiteral("second")),
        cuepoint(95, QStringLiteral("nowhere")),
    };
    // Given out of order; the files follow the start times. The segment from 60 to 70 holds no
    // cuepoint and gets no file.
    const QList<TimecodeSegment> segments{segment(20, 10, QStringLiteral("10:00:00;00")),
                                          segment(0, 20, QStringLiteral("09:59:40;00")),
                                          segment(60, 10, QStringLiteral("11:00:00;00"))};
    // The empty mapping is enough, as these cuepoints are anchored to video time.
    const auto [files, leftOut] = CueExporter::cuePointsFiles(cuepoints, segments, true, 29.97, 1, 1, 0, {});
    EXPECT_EQ(leftOut, 0);
    ASSERT_EQ(files.size(), 2);
    // Colons become dots in the tag, while startLTC keeps the original label.
    EXPECT_EQ(files[0].sectionTag, QStringLiteral("09.59.40;00"));
    EXPECT_EQ(files[0].startLTC, QStringLiteral("09:59:40;00"));
    EXPECT_EQ(files[0].count, 2);
    // Offsets are rounded to whole frames at 29.97. Ten seconds are 299.7 frames, rounded to 300,
    // which gives 09:59:50;00. Twenty seconds are 599.4, rounded to 599, one frame short of
    // 10:00:00;00.
    EXPECT_EQ(files[0].csv, QStringLiteral("\"Timecode\",\"Cue Name\",\"Cue ID\",\"Fade\"\n"
                                           "\"09:59:50;00\",\"first\",\"1\",\"0\"\n"
                                           "\"09:59:59;29\",\"boundary\",\"2\",\"0\"\n"));
    EXPECT_EQ(files[1].sectionTag, QStringLiteral("10.00.00;00"));
    EXPECT_EQ(files[1].count, 2);
    EXPECT_TRUE(files[1].csv.contains(QStringLiteral("\"10:00:00;00\",\"boundary\",\"2\"")));
    // 5.5 seconds are 164.8 frames, rounded to 165: 5 seconds and 15 frames.
    EXPECT_TRUE(files[1].csv.contains(QStringLiteral("\"10:00:05;15\",\"second\",\"3\"")));

    // An unreadable start label leaves the timecode field empty.
    const auto [plain, none] =
        CueExporter::cuePointsFiles(cuepoints, {segment(0, 30, QStringLiteral("x"))}, false, 25, 1, 1, 0, {});
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0].sectionTag, QStringLiteral("x"));
    EXPECT_TRUE(plain[0].csv.contains(QStringLiteral("\"\",\"first\",\"1\"")));
}

}  // namespace CueExporterTest_cpp
