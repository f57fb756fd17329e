// The notes PDF read back by poppler-utils: one page 612 points wide and as
// tall as the notes need (pdfinfo), the title fallback, the note order and
// the footer (pdftotext), a department's colour and the red drawing on a
// still (pdftoppm); the still lookup that takes a plain file name only, and
// an export that is cancelled or fails leaving the destination untouched.

#include "foundation/Clock.h"
#include "log/AppLogManager.h"
#include "model/AnnotationShape.h"
#include "support/TestSupport.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/notes/NotesPDFExport.h"
#include "ui/notes/NotesPDFView.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace NotesPDFExportTest_cpp {

using namespace corvallet;

namespace {

// Gives the tool's standard output, or an empty string when it cannot start, takes longer than 30
// seconds or exits with an error. Callers get no separate error; their checks on the text fail
// instead.
QString notesPdfRun(const QString& tool, const QStringList& args)
{
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Searches the PATH for all three tools, since the tests between them use each one.
bool notesPdfHasPoppler()
{
    for (const char* tool : {"pdfinfo", "pdftotext", "pdftoppm"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

// Fills the timecode and the last cue as well, so the notes have something to print in the time
// column. The 75 seconds are what the text check later finds as +1m15s.
NoteEvent pdfNote(const QString& text, NoteCategory category = NoteCategory::lighting)
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = text;
    note.category = category;
    note.ltcTimecode = QStringLiteral("01:00:10:00");
    note.lastLXCueLabel = QStringLiteral("LX 12");
    note.timeSinceLastLXCue = 75;
    return note;
}

TEST(NotesPDFExport, PageHeightFileNameAndStillLookup)
{
    // The arguments are the number of notes and the number of stills. Three notes stay at 792
    // points. Twelve take 938, and two stills raise that to 1198, which is 130 more for each
    // still.
    EXPECT_EQ(NotesPDFExport::pageHeight(3, 0), 792);
    EXPECT_EQ(NotesPDFExport::pageHeight(12, 2), 1198);
    EXPECT_EQ(NotesPDFExport::pageHeight(12, 0), 938);
    // The show name is put before " Notes.pdf" as it is, so an empty name leaves the leading
    // space.
    EXPECT_EQ(NotesPDFExport::suggestedFileName(QString()), QStringLiteral(" Notes.pdf"));
    EXPECT_EQ(NotesPDFExport::suggestedFileName(QStringLiteral("Hamlet")), QStringLiteral("Hamlet Notes.pdf"));

    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a"));
    const QString second = dir.filePath(QStringLiteral("b"));
    QDir().mkpath(first);
    QDir().mkpath(second);
    // The still lies in the second folder only, so the lookup has to go on past the first.
    // outside.jpg really exists, so the names that point to it below are refused for their form
    // and not because the file is absent.
    for (const QString& path : {second + QStringLiteral("/note_1.jpg"), dir.filePath(QStringLiteral("outside.jpg"))}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    EXPECT_EQ(NotesPDFExport::stillPath({first, second}, QStringLiteral("note_1.jpg")),
              std::optional<QString>(second + QStringLiteral("/note_1.jpg")));
    for (const QString& name : {QStringLiteral("../outside.jpg"), dir.filePath(QStringLiteral("outside.jpg")),
                                QStringLiteral("b/note_1.jpg"), QStringLiteral(".."), QString(),
                                QStringLiteral("missing.jpg")}) {
        EXPECT_EQ(NotesPDFExport::stillPath({first, second}, name), std::nullopt) << name.toStdString();
    }
    // A note without a still has no file name at all, which gives no path either.
    EXPECT_EQ(NotesPDFExport::stillPath({first}, std::nullopt), std::nullopt);
}

// Fixture for the tests that write a PDF and read it back with the poppler tools. page starts with
// no notes and no show name, and each test fills in what it needs before writing. The temporary
// folder goes away with the fixture.
struct NotesPDFPeer : ::testing::Test {
    QTemporaryDir dir;
    QString stills;
    NotesPDFView::Inputs page;

    void SetUp() override
    {
        // Checked before anything else: without the tools notesPdfRun would return empty text, and
        // the tests would fail without naming the cause.
        if (!notesPdfHasPoppler())
            CORVALLET_MISSING() << "poppler-utils (pdfinfo, pdftotext, pdftoppm) are needed";
        stills = dir.filePath(QStringLiteral("Show_1_note_snapshots"));
        QDir().mkpath(stills);
        QImage still(640, 360, QImage::Format_RGB32);
        // A blue far from the red of the drawing, so the pixel counts cannot mix the two up.
        still.fill(QColor(20, 40, 200));
        ASSERT_TRUE(still.save(stills + QStringLiteral("/note_a.jpg")));
        ASSERT_TRUE(still.save(stills + QStringLiteral("/note_b.jpg")));
        // A fixed time, so the footer's text is known in advance.
        page.generatedAt = QDateTime(QDate(2025, 3, 7), QTime(19, 32));
        page.sessionType = QStringLiteral("Preview");
        // The lambda takes its own copy of the folder path and so does not refer back to the
        // fixture.
        const QString folder = stills;
        page.snapshotURL = [folder](const NoteEvent& note) { return NotesPDFExport::stillPath({folder}, note.snapshotFilename); };
    }

    double pageHeightOf(const QString& pdf)
    {
        const QString info = notesPdfRun(QStringLiteral("pdfinfo"), {pdf});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
        EXPECT_TRUE(size.hasMatch()) << info.toStdString();
        EXPECT_EQ(size.captured(1).toDouble(), 612);
        return size.captured(2).toDouble();
    }
};

TEST_F(NotesPDFPeer, TwelveNotesWithTwoStillsMakeOnePageInOrderWithTheFooter)
{
    for (int i = 1; i <= 12; ++i)
        page.notes.append(pdfNote(QStringLiteral("Note number %1").arg(i)));
    // Indexes count from 0, so this is the note with the text "Note number 3".
    page.notes[2].snapshotFilename = QStringLiteral("note_a.jpg");
    page.notes[2].category = NoteCategory::sound;
    page.notes[2].annotation = QList<AnnotationShape>{AnnotationShape::rect(AnnotationRect{0.1, 0.1, 0.8, 0.8})};
    page.notes[5].snapshotFilename = QStringLiteral("note_b.jpg");
    // A name with a folder in it must not be taken as a still. The height shows it: 1198 is the
    // value for twelve notes with two stills, and a third would add 130.
    page.notes[7].snapshotFilename = QStringLiteral("../note_a.jpg");
    const QString pdf = dir.filePath(QStringLiteral("Notes.pdf"));
    const Expected<double> written = NotesPDFExport::write(page, pdf, CancelToken());
    ASSERT_TRUE(written) << written.error().message.toStdString();
    EXPECT_EQ(*written, 1198);
    EXPECT_EQ(pageHeightOf(pdf), 1198);

    // The last argument sends the text to standard output, where notesPdfRun picks it up.
    const QString text = notesPdfRun(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // No show name is set, so the title falls back to this one.
    EXPECT_TRUE(text.contains(QStringLiteral("Corvallet Notes"))) << text.toStdString();
    qsizetype at = 0;
    for (int i = 1; i <= 12; ++i) {
        // Each search starts where the previous note was found, which proves the order. The line
        // break or space after the number keeps "Note number 1" from matching "Note number 10".
        const qsizetype found = text.indexOf(QStringLiteral("Note number %1\n").arg(i), at);
        const qsizetype foundSpace = text.indexOf(QRegularExpression(QStringLiteral("Note number %1\\s").arg(i)), at);
        const qsizetype next = found >= 0 ? found : foundSpace;
        // Also catches a note that was not found: the index is then -1, and at is never below 0.
        ASSERT_GE(next, at) << i;
        at = next;
    }
    EXPECT_TRUE(text.contains(QStringLiteral("Generated at 7 Mar 2025 19:32"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("corvallet.app")));
    EXPECT_TRUE(text.contains(QStringLiteral("+1m15s")));
    EXPECT_TRUE(text.contains(QStringLiteral("01:00:10:00")));
    EXPECT_GT(text.indexOf(QStringLiteral("Generated at")), text.lastIndexOf(QStringLiteral("Note number 12")));

    // Pixels: the sound department's colour in its label, the red drawing over the blue still.
    const QString prefix = dir.filePath(QStringLiteral("page"));
    // At 144 dots per inch a point is two pixels, so the 612-point page comes out 1224 pixels
    // wide. With -singlefile the image is named after the prefix alone, with no page number.
    notesPdfRun(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                             QStringLiteral("-singlefile"), pdf, prefix});
    const QImage image(prefix + QStringLiteral(".png"));
    ASSERT_FALSE(image.isNull());
    const QColor sound = resolvedColor(NoteCategory::sound, {});
    // Compares each channel with some slack, because text edges are smoothed and the stills went
    // through JPEG.
    const auto near = [](QColor a, QColor b, int tolerance) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
            && std::abs(a.blue() - b.blue()) <= tolerance;
    };
    int soundPixels = 0;
    int redPixels = 0;
    int bluePixels = 0;
    // The label's colour is counted in the left third of the page, and the drawing and the stills
    // in the rest, so colour in one part does not count for the other.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 3; ++x)
            soundPixels += near(image.pixelColor(x, y), sound, 30) ? 1 : 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 3; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            redPixels += near(c, QColor(255, 69, 58), 40) ? 1 : 0;
            bluePixels += near(c, QColor(20, 40, 200), 30) ? 1 : 0;
        }
    EXPECT_GT(soundPixels, 5);
    EXPECT_GT(redPixels, 200);
    // 40000 pixels, the area of two stills of 200 by 100 pixels each, or 100 by 50 points at this
    // resolution.
    EXPECT_GT(bluePixels, 2 * 200 * 100);
}

// The time column holds the longest times a note carries whole: each one
// stands on one line left of its note's text, none runs under it.
TEST_F(NotesPDFPeer, TheTimeColumnHoldsEachTimeWhole)
{
    // A note locked during a take carries its take time and the wall clock.
    const QStringList times{QStringLiteral("0:17.93 \u00B7 30/12/2026 - 19:32:05"),
                            QStringLiteral("127:04.50 \u00B7 30/12/2026 - 23:59:59"), QStringLiteral("23:59:59;29"),
                            QStringLiteral("1:23:45.67")};
    for (qsizetype i = 0; i < times.size(); ++i) {
        // The number follows "Note" without a space, so pdftotext reports it as one word, such as
        // Note0, which serves as the key further down.
        NoteEvent note = pdfNote(QStringLiteral("Note%1 text").arg(i));
        note.lockedTime = times.at(i);
        note.lastLXCueLabel = QStringLiteral("LX 1234.5");
        // The first note gets one second less than 24 hours, for a long elapsed text next to the
        // long cue number.
        note.timeSinceLastLXCue = i == 0 ? 86399 : 59;
        page.notes.append(note);
    }
    const QString pdf = dir.filePath(QStringLiteral("Times.pdf"));
    ASSERT_TRUE(NotesPDFExport::write(page, pdf, CancelToken()));
    // Every word with its box, as a reader lays the page out.
    struct Word {
        QString text;
        double xMin, yMin, xMax;
    };
    QList<Word> words;
    const QString boxes = notesPdfRun(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // The captures are xMin, yMin, xMax and the word itself; yMax is matched but not kept.
    const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        words.append({m.captured(4).replace(QStringLiteral("&amp;"), QStringLiteral("&")), m.captured(1).toDouble(),
                      m.captured(2).toDouble(), m.captured(3).toDouble()});
    }
    ASSERT_FALSE(words.isEmpty()) << qPrintable(boxes);
    for (qsizetype i = 0; i < times.size(); ++i) {
        const QString key = QStringLiteral("Note%1").arg(i);
        const auto text = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == key; });
        ASSERT_NE(text, words.end()) << qPrintable(key);
        // pdftotext gives a box for each word, so a time has to be compared piece by piece. The
        // first one splits into five: the take time, the dot, the date, the dash and the clock.
        const QStringList pieces = times.at(i).split(QLatin1Char(' '));
        // yMin grows down the page, so this takes the first match that is level with the note's
        // text or below it, with one point of slack.
        const auto first = std::find_if(words.begin(), words.end(), [&](const Word& w) {
            return w.text == pieces.first() && w.yMin > text->yMin - 1;
        });
        ASSERT_NE(first, words.end()) << qPrintable(times.at(i));
        for (qsizetype p = 0; p < pieces.size(); ++p) {
            const auto at = first + p;
            // Ends the test before the iterator is read past the last word.
            ASSERT_LT(at - words.begin(), words.size());
            EXPECT_EQ(at->text, pieces.at(p)) << qPrintable(times.at(i));
            // The pieces must follow one another in the word list and share a top edge to within
            // half a point; a wrapped time would put a later piece lower.
            EXPECT_NEAR(at->yMin, first->yMin, 0.5) << qPrintable(times.at(i)) << ": on one line";
            EXPECT_LT(at->xMax, text->xMin) << qPrintable(times.at(i)) << " runs under its note's text";
        }
    }
}

TEST_F(NotesPDFPeer, LongTextsGrowThePageSoTheFooterStaysOnIt)
{
    page.showName = QStringLiteral("Hamlet");
    QString longText;
    // Adds 480 words to each note, 2520 characters, so that every text wraps over many lines.
    for (int i = 0; i < 120; ++i)
        longText += QStringLiteral("words and more words ");
    for (int i = 1; i <= 4; ++i)
        page.notes.append(pdfNote(QStringLiteral("Long %1 ").arg(i) + longText));
    const QString pdf = dir.filePath(QStringLiteral("Long.pdf"));
    const Expected<double> written = NotesPDFExport::write(page, pdf, CancelToken());
    ASSERT_TRUE(written);
    // pageHeight() knows only the counts of notes and stills, so long texts have to push the
    // written height above it.
    EXPECT_GT(*written, NotesPDFExport::pageHeight(4, 0));
    // The height that write() returns must be that of the page in the file, not an estimate.
    EXPECT_EQ(pageHeightOf(pdf), *written);
    const QString text = notesPdfRun(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Hamlet")));
    EXPECT_TRUE(text.contains(QStringLiteral("Long 4")));
    EXPECT_TRUE(text.contains(QStringLiteral("Generated at 7 Mar 2025 19:32")));
}

TEST_F(NotesPDFPeer, ACancelledOrFailedExportLeavesTheDestinationAsItWas)
{
    page.notes = {pdfNote(QStringLiteral("One"))};
    const QString pdf = dir.filePath(QStringLiteral("Existing.pdf"));
    {
        // The inner block closes the file before the export touches it.
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    CancelToken token;
    // The token is cancelled before write() starts, so the call must come back without a value.
    token.cancel();
    EXPECT_FALSE(NotesPDFExport::write(page, pdf, token));
    QFile kept(pdf);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    // A folder stands where the file should go.
    const QString blocked = dir.filePath(QStringLiteral("Folder.pdf"));
    QDir().mkpath(blocked);
    EXPECT_FALSE(NotesPDFExport::write(page, blocked, CancelToken()));
    // The failed export must not remove the folder or put a file in its place.
    EXPECT_TRUE(QFileInfo(blocked).isDir());

    // The exporter logs the outcome; a chosen existing file is replaced.
    ScriptedFilePanels panels;
    // The answer is queued before the export asks for it. The path is the file that still holds
    // "old".
    panels.answerSave(pdf);
    NotesPDFExporter exporter;
    std::optional<NotesPDFExporter::Outcome> outcome;
    QObject::connect(&exporter, &NotesPDFExporter::finished, [&](const NotesPDFExporter::Outcome& o) { outcome = o; });
    // The save panel has been asked for by the time this returns, so it can be checked at once.
    // The result comes later through finished, which is why that signal is connected beforehand
    // and then waited for.
    exporter.exportNotesPDF(page, panels);
    ASSERT_EQ(panels.savePanels().size(), 1);
    EXPECT_EQ(panels.savePanels().first().suggestedName, QStringLiteral(" Notes.pdf"));
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->height);
    EXPECT_EQ(*outcome->height, 792);
    EXPECT_EQ(outcome->path, pdf);
    // pdfinfo can read the file now, so the old bytes, which were no PDF, have been replaced. One
    // note without a still keeps the page at 792 points.
    EXPECT_EQ(pageHeightOf(pdf), 792);
}

}  // namespace

}  // namespace NotesPDFExportTest_cpp
