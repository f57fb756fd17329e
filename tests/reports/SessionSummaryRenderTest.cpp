/*
 * Renders whole session summaries and checks them by reading the result back. A test fills a
 * SessionSummaryPDFView, the fixture's written() renders it and saves it in a temporary folder,
 * and the PdfReadBack helpers return its text, document information or page image for comparison.
 * One test skips the PDF and looks at the pixels of renderBody instead. Text is flattened before
 * most searches, and for section titles blanks are removed too, because line breaks and letter
 * spacing belong to the layout.
 */
#include "reports/SessionSummaryPdf.h"
#include "reports/SummaryDrawing.h"

#include "support/PdfReadBack.h"
#include "support/WidgetGrab.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace SessionSummaryRenderTest_cpp {

using namespace corvallet;

namespace {

// The common zero point of these tests: cue times are seconds after it, so expected clock texts
// can be worked out by hand.
const QDateTime kRenderStart(QDate(2025, 3, 7), QTime(19, 30));

// Builds a cue whose two clocks agree: a cue at 30 seconds carries the wall-clock time 19:30:30.
// The cast drops fractions of a second from the wall clock, while videoTimestamp keeps them.
CueEvent renderCue(double number, double at, CueSource source = CueSource::eos, const QString& label = {})
{
    CueEvent cue;
    cue.cueNumber = number;
    cue.videoTimestamp = at;
    cue.source = source;
    cue.cueLabel = label;
    // The page number is part of a snapshot's name, so the still cue_1_1_0.jpg is found for cue 1
    // only because the page is 1 here.
    cue.pageNumber = 1;
    // Only cues of this source get a cue list number; the others keep the field as CueEvent sets
    // it, and so stay out of the per-list counts.
    if (source == CueSource::eos)
        cue.eosCueList = 1;
    cue.wallClockTime = kRenderStart.addSecs(static_cast<qint64>(at));
    return cue;
}

// Text as a reader finds it, with runs of white space made one blank, so
// line breaks chosen by the layout do not matter.
QString renderFlat(const QString& text)
{
    // Static, so the pattern is compiled once and not at each call. The text is copied below
    // because replace changes the string it is called on.
    static const QRegularExpression kSpace(QStringLiteral("\\s+"));
    return QString(text).replace(kSpace, QStringLiteral(" "));
}

// Gives each test its own temporary folder and one way to produce a file. The tests differ only in
// the view they fill in and in what they look for afterwards.
class SessionSummaryRenderTest : public ::testing::Test {
protected:
    // Renders and writes the page the way the producers do; the path.
    QString written(const SessionSummaryPDFView& view, const QString& name)
    {
        // The stamp is a fixed text and not the current time, so the footer can be compared word
        // for word.
        const std::optional<QByteArray> bytes = renderSessionSummaryPDF(view, QStringLiteral("7 Mar 2025 22:41"));
        EXPECT_TRUE(bytes);
        const QString path = QDir(folder).filePath(name);
        // An ASSERT cannot be used in a function that returns a value, so a failed render is only
        // recorded. The test of bytes before the dereference keeps that failure from reading an
        // empty optional.
        EXPECT_TRUE(bytes && writeSessionSummaryPDF(path, *bytes));
        return path;
    }

    QString folder = test::makeTempDir(QStringLiteral("render"));
};

// Cue rows get their thumbnail column only when some cue has a snapshot: with
// per-cue snapshots off, no empty frame stands beside every cue. A note's
// time shows whole, its date too.
TEST_F(SessionSummaryRenderTest, CueRowsShowFramesOnlyForSnapshotsAndNoteTimesShowWhole)
{
    // The colour is taken from the drawing code's own helpers rather than written out, so the
    // pixel search follows a change of the secondary colour. The alpha is repeated here and has to
    // match the one the frame is drawn with.
    const QColor emptyFrame = SummaryDrawing::withAlpha(SummaryDrawing::secondary(), 0.08);
    // The frame's tint as it lands on the white page.
    const double a = emptyFrame.alphaF();
    // Each channel is blended over white, whose value is 1: c * a + (1 - a). With a = 0.08 a
    // channel of 0.5 lands at 0.04 + 0.92 = 0.96, so the tint is close to white and the search
    // below needs a narrow tolerance.
    const QColor onPaper = QColor::fromRgbF(float(emptyFrame.redF() * a + (1 - a)), float(emptyFrame.greenF() * a + (1 - a)),
                                            float(emptyFrame.blueF() * a + (1 - a)));
    struct Case {
        const char* name;
        bool cueSnapshot;
        bool framesDrawn;
    };
    // Snapshots are switched on in the options both times. What differs is whether a cue has one,
    // and that alone must decide about the column.
    const Case cases[] = {{"per-cue snapshots off", false, false}, {"one cue with its snapshot", true, true}};
    for (const Case& c : cases) {
        SessionSummaryPDFView view;
        view.showName = QStringLiteral("Hamlet");
        view.sessionType = QStringLiteral("Show");
        view.date = kRenderStart;
        view.cues = {renderCue(1, 10), renderCue(2, 30), renderCue(3, 50)};
        if (c.cueSnapshot) {
            QImage still(320, 180, QImage::Format_RGB32);
            still.fill(Qt::darkCyan);
            // The first cue's still, named as the take's snapshots are
            // ("cue_<page>_<number>_...").
            view.snapshots.insert(QStringLiteral("cue_1_1_0.jpg"), still);
            // Proves the name given above really matches the first cue. Without this a wrong name
            // would show up later only as a puzzling pixel count.
            ASSERT_TRUE(view.cueSnapshot(view.cues.first()).has_value());
        }
        NoteEvent note;
        note.text = QStringLiteral("Follow spot late");
        note.category = NoteCategory::lighting;
        // The time, the separator and the date are one string, long enough to be shortened in a
        // narrow column. The search for all of it fails if any part is cut.
        note.lockedTime = QStringLiteral("0:47.22 \u00B7 28/12/2026 19:30:05");
        view.notes = {note};
        view.options.includeCueList = true;
        view.options.includeSnapshots = true;
        view.options.includeNotes = true;

        // The flag goes into the name, so the two cases do not write over each other's file.
        const QString path = written(view, QStringLiteral("frames-%1.pdf").arg(c.cueSnapshot));
        const QString text = renderFlat(test::pdfText(path));
        // The view always has a name and a note, so empty text is taken as a sign that the tool is
        // not there and not as a blank page.
        if (text.isEmpty())
            CORVALLET_MISSING() << "pdftotext is not available";
        EXPECT_TRUE(text.contains(QStringLiteral("0:47.22 \u00B7 28/12/2026 19:30:05"))) << c.name << ": " << text.toStdString();
        const QImage page = test::pdfPageImage(path);
        if (page.isNull())
            CORVALLET_MISSING() << "pdftoppm is not available";
        // The frames' column at the page's left edge (at 144 dpi two pixels
        // a point) below the header: an empty 80 x 45 point frame fills
        // 14400 pixels of it, the rules between rows a few hundred.
        const int tinted = test::pixelsNear(page, QRect(40, 240, 180, page.height() - 480), onPaper, 2);
        // 10000 lies between the few hundred pixels of the rules and the 14400 of a single empty
        // frame. In the second case cues 2 and 3 have no still, so their frames stay empty and
        // supply the tint. Comparing with framesDrawn checks both directions in one line.
        EXPECT_EQ(tinted > 10000, c.framesDrawn) << c.name << ": " << tinted;
    }
}

// Fills every kind of section at once with values that can be followed by hand to the printed
// text. The checks then go from the page count and document information to the texts, the section
// titles with their counts, and last the order of the sections.
TEST_F(SessionSummaryRenderTest, AFullPageShowsEverySectionInARealPdf)
{
    SessionSummaryPDFView view;
    view.showName = QStringLiteral("Hamlet");
    view.sessionType = QStringLiteral("Show");
    view.date = kRenderStart;
    CueEvent second = renderCue(2, 30, CueSource::eos, QStringLiteral("Sunrise"));
    // Moves this cue to a second list. List 1 is left with cues 1, 50, 51 and 99, which is the "4
    // cues" from LX 1 to LX 99, and list 2 has "1 cue".
    second.eosCueList = 2;
    view.cues = {renderCue(1, 10), second, renderCue(50, 2000), renderCue(51, 2900), renderCue(99, 5000),
                 renderCue(7, 40, CueSource::qlab, QStringLiteral("Thunder")), renderCue(3, 60, CueSource::automation)};
    // Act 1 runs from 10 to 2000, which is 1990 seconds or 33:10, and act 2 from 2900 to 5000,
    // which is 2100. Together they give the running time 4090, or 1:08:10. Curtain to curtain is
    // 5000 - 10 = 4990, or 1:23:10.
    view.runTimes = ShowRunningTimes::compute(view.cues, {1, {ShowIntervalTiming{QUuid(), 50, 51, 900, {}, {}, {}}}, 99});
    ShowRunTimes previous;
    previous.actSeconds = {2000, 2100};
    // This figure is held against curtain to curtain, not against the running time: 4990 - 4950
    // prints as +0:40. Act 1 is ten seconds shorter than the 2000 above, printed with a real minus
    // sign (U+2212) and not a hyphen.
    previous.totalSeconds = 4950;
    view.previousRunTimes = previous;
    // The numbers print without needless decimals, as Q12 and Q12.5.
    view.missingCues = {12, 12.5};

    QImage still(320, 180, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    view.snapshots.insert(QStringLiteral("note_1.jpg"), still);
    NoteEvent note;
    note.text = QStringLiteral("Spot late on the entrance");
    note.category = NoteCategory::lighting;
    note.lockedTime = QStringLiteral("01:00:12:03");
    note.author = QStringLiteral("Sam");
    note.authorRole = QStringLiteral("DSM");
    // Must equal the key used in view.snapshots above; that is how the note finds its picture.
    note.snapshotFilename = QStringLiteral("note_1.jpg");
    note.annotation = QList<AnnotationShape>{AnnotationShape::line({0.1, 0.1}, {0.9, 0.9})};
    view.notes = {note};
    // The drawing goes over the still, in the still's frame, once per page drawn.
    QList<QRectF> drawnOver;
    // The callback holds drawnOver by reference and runs while written() renders, so the list has
    // to be declared before it and outlive the view's last rendering.
    view.drawAnnotationShapes = [&drawnOver](QPainter&, const QList<AnnotationShape>& shapes, const QRectF& frame) {
        EXPECT_EQ(shapes.size(), 1);
        drawnOver.append(frame);
    };

    ShowEvent event;
    event.source = QStringLiteral("Stage Display");
    event.title = QStringLiteral("Standby");
    event.detail = QStringLiteral("Act two beginners");
    // 1800 seconds after 19:30 gives the 20:00:00 looked for in the text.
    event.wallClock = kRenderStart.addSecs(1800);
    SafeZoneViolation violation;
    violation.zoneName = QStringLiteral("Orchestra pit");
    violation.trackerName = QStringLiteral("Hamlet mic");
    violation.cueNumber = 51;
    // Printed with one decimal as 2950.3s, and the depth below with two, so 0.374 becomes 0.37m.
    violation.enterTimestamp = 2950.25;
    violation.maxPenetration = 0.374f;
    violation.severity = SafeZoneViolation::Severity::violation;
    view.violations = {violation};

    SessionSummaryExportOptions& options = view.options;
    options.includeCueList = true;
    options.includeSnapshots = true;
    options.includeNotes = true;
    options.includeEvents = true;
    options.includePositionEvents = true;
    options.companyName = QStringLiteral("Harbour Players");
    options.showNumber = QStringLiteral("12B");
    options.showEvents = {event};
    // Cue 1 fires at 19:30:10, ten seconds after this curtain time.
    options.scheduledCurtain = kRenderStart;
    options.aiSummary = QStringLiteral("A clean show.\nAct two ran long.");
    // This run has the cue at 125 seconds against a usual 118, so the row reads "usual 1:58" and
    // "+7s later", measured over 5 earlier runs.
    options.cueTrend = {CueTimingTrendRow{QStringLiteral("eos:1#50"), QStringLiteral("50"), 125, 118, 5, 1}};

    const QString path = written(view, QStringLiteral("full.pdf"));
    // The document has two pages, yet the callback must run once: a note's drawing may not be
    // repeated for pages it is not on. The check is an ASSERT because first() on the next line
    // needs an entry.
    ASSERT_EQ(drawnOver.size(), 1);
    // The still is 320 x 180, so a width of 200 gives 200 * 180 / 320 = 112.5. The frame keeps the
    // picture's proportions.
    EXPECT_EQ(drawnOver.first().size(), QSizeF(200, 112.5));
    const auto info = test::pdfInfo(path);
    if (info.isEmpty())
        CORVALLET_MISSING() << "pdfinfo is not available";
    EXPECT_EQ(info.value(QStringLiteral("Pages")), QStringLiteral("2"));
    EXPECT_EQ(info.value(QStringLiteral("Page size")), QStringLiteral("612 x 792 pts (letter)"));
    // value() returns an empty string for a key that is absent, so a field left out and a field
    // left blank both pass.
    EXPECT_TRUE(info.value(QStringLiteral("Title")).isEmpty()) << "no document information";
    EXPECT_TRUE(info.value(QStringLiteral("Author")).isEmpty()) << "no document information";

    const QString text = renderFlat(test::pdfText(path));
    for (const QString& expected : {
             QStringLiteral("HARBOUR PLAYERS"), QStringLiteral("Hamlet"), QStringLiteral("No. 12B"),
             QStringLiteral("TIMELINE"), QStringLiteral("SHOW START"), QStringLiteral("INTERVAL 1 FINISH"),
             QStringLiteral("on time"),
             QStringLiteral("ACT 1"), QStringLiteral("33:10"), QStringLiteral("\u22120:10 vs last"),
             QStringLiteral("on time (planned"), QStringLiteral("RUNNING"), QStringLiteral("1:08:10"),
             QStringLiteral("CURTAIN TO CURTAIN"), QStringLiteral("1:23:10"), QStringLiteral("+0:40 vs last"),
             QStringLiteral("\u0394 vs previous show"),
             QStringLiteral("Cues not fired this session (fired last session): Q12, Q12.5"),
             QStringLiteral("A clean show."), QStringLiteral("Act two ran long."),
             QStringLiteral("AI-generated from this session's cues, notes, run times and events."),
             QStringLiteral("List 1"), QStringLiteral("4 cues"), QStringLiteral("LX 1 \u2192 LX 99"), QStringLiteral("List 2"), QStringLiteral("1 cue"),
             QStringLiteral("usual 1:58"), QStringLiteral("+7s later"), QStringLiteral("vs 5 earlier runs"),
             QStringLiteral("LX 2 \u2013 Sunrise"), QStringLiteral("QLAB"), QStringLiteral("7 \u2013 Thunder"),
             QStringLiteral("LIGHTING"), QStringLiteral("01:00:12:03"), QStringLiteral("Spot late on the entrance"),
             QStringLiteral("\u2014 Sam (DSM)"),
             QStringLiteral("STAGE DISPLAY"), QStringLiteral("20:00:00"), QStringLiteral("Standby, Act two beginners"),
             QStringLiteral("AUTO"),
             QStringLiteral("Advisory only, best-effort detection from PSN data, not a safety system."),
             QStringLiteral("Orchestra pit"), QStringLiteral("Hamlet mic"), QStringLiteral("2950.3s \u00B7 0.37m"),
             QStringLiteral("Generated at 7 Mar 2025 22:41"), QStringLiteral("Page 1 of 2"), QStringLiteral("Page 2 of 2"), QStringLiteral("corvallet.app"),
         })
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // Section titles are spaced out; their letters still read in order.
    const QString letters = QString(text).remove(QLatin1Char(' '));
    // The number in brackets is the count of entries, so the cue list shows 7 with all sources
    // together, while the lighting lists count 2 lists and not their cues.
    for (const QString& title : {QStringLiteral("SUMMARY"), QStringLiteral("LIGHTINGCUELISTS(2)"),
                                 QStringLiteral("CUETIMINGACROSSPERFORMANCES(1)"), QStringLiteral("CUELIST(7)"),
                                 QStringLiteral("NOTES(1)"), QStringLiteral("EVENTS(1)"),
                                 QStringLiteral("POSITION/AUTOMATION(1)"), QStringLiteral("SAFE-ZONEVIOLATIONS(1)")})
        EXPECT_TRUE(letters.contains(title)) << title.toStdString();
    // In page order: the sections stand as the page lays them out.
    qsizetype at = -1;
    // The open bracket in "CUELIST(" matters: without it the search could stop at a "CUELISTS("
    // heading.
    for (const QString& title : {QStringLiteral("SUMMARY"), QStringLiteral("LIGHTINGCUELISTS"),
                                 QStringLiteral("CUETIMINGACROSS"), QStringLiteral("CUELIST("), QStringLiteral("NOTES("),
                                 QStringLiteral("EVENTS("), QStringLiteral("POSITION/"), QStringLiteral("SAFE-ZONE")}) {
        // Each search starts behind the last hit, so a section that stands too early is not found.
        // A miss sets the position back to -1, and the remaining titles are then searched from the
        // start.
        const qsizetype found = letters.indexOf(title, at + 1);
        EXPECT_GT(found, at) << title.toStdString();
        at = found;
    }
}

// One hundred and twenty labelled cues force several page breaks. The page total must already be
// known when the first page is drawn, since every footer names it.
TEST_F(SessionSummaryRenderTest, ALongCueListRunsOverPagesThatEachCountThemAll)
{
    SessionSummaryPDFView view;
    view.date = kRenderStart;
    view.options.includeCueList = true;
    view.options.includeEveryLXCue = true;
    for (int i = 1; i <= 120; ++i)
        view.cues.append(renderCue(i, i * 10.0, CueSource::eos, QStringLiteral("Look %1").arg(i)));
    // Fired before all the others and from another source, so it would be listed if the rows were
    // not filtered by source.
    view.cues.append(renderCue(500, 5, CueSource::qlab));

    const QString path = written(view, QStringLiteral("long.pdf"));
    const auto info = test::pdfInfo(path);
    if (info.isEmpty())
        CORVALLET_MISSING() << "pdfinfo is not available";
    const int pages = info.value(QStringLiteral("Pages")).toInt();
    // Stops the test when the count is too low or could not be read. toInt gives 0 for text that
    // is no number, and the loop below would then check nothing.
    ASSERT_GE(pages, 3);
    for (int page = 1; page <= pages; ++page) {
        const QString text = renderFlat(test::pdfText(path, page, page));
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages))) << page;
    }
    // The row count further down searches for "Look 1 " with its blank, so that Look 12 and Look
    // 120 are not counted for 1. The blank added to the end serves a label that closes the text.
    const QString all = renderFlat(test::pdfText(path));
    EXPECT_TRUE(QString(all).remove(QLatin1Char(' ')).contains(QStringLiteral("LXCUES(120)")));
    // The view has no show name, and this title is expected on the page all the same.
    EXPECT_TRUE(all.contains(QStringLiteral("Session Summary")));
    EXPECT_TRUE(all.contains(QStringLiteral("LX 120 \u2013 Look 120")));
    EXPECT_FALSE(all.contains(QStringLiteral("QLAB"))) << "the LX form lists the lighting cues only";
    // No row is lost or drawn twice at a page break.
    for (int i = 1; i <= 120; ++i)
        EXPECT_EQ((all + QLatin1Char(' ')).count(QStringLiteral("Look %1 ").arg(i)), 1) << i;
}

// Renders one view twice and changes only the logo data, so a difference in the header comes from
// the logo alone.
TEST_F(SessionSummaryRenderTest, ALogoTakesThePlaceOfTheSessionChips)
{
    SessionSummaryPDFView view;
    view.showName = QStringLiteral("Gala");
    view.sessionType = QStringLiteral("Dress Rehearsal");
    view.date = kRenderStart;
    view.options.showNumber = QStringLiteral("12B");
    // Logo data that is no picture falls through: the chips stay.
    view.options.logoPNGData = QByteArray("not a picture");
    QString text = renderFlat(test::pdfText(written(view, QStringLiteral("no-logo.pdf"))));
    if (text.isEmpty())
        CORVALLET_MISSING() << "pdftotext is not available";
    EXPECT_TRUE(text.contains(QStringLiteral("Dress Rehearsal"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No. 12B")));

    QImage logo(240, 88, QImage::Format_ARGB32);
    logo.fill(Qt::darkRed);
    QByteArray png;
    // The buffer writes straight into png, so png holds the encoded picture once save returns.
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && logo.save(&buffer, "PNG"));
    view.options.logoPNGData = png;
    text = renderFlat(test::pdfText(written(view, QStringLiteral("logo.pdf"))));
    EXPECT_TRUE(text.contains(QStringLiteral("Gala")));
    // The show's name stays while both chips go, which the check for Gala just above sets apart
    // from a header that is missing altogether.
    EXPECT_FALSE(text.contains(QStringLiteral("Dress Rehearsal"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("No. 12B")));
}

TEST_F(SessionSummaryRenderTest, TheBodyIsOneUnbrokenColumnOfTheSameBlocks)
{
    SessionSummaryPDFView view;
    view.date = kRenderStart;
    view.options.includeCueList = true;
    // Sixty rows pass the 792 points of a page as soon as each is more than 13.2 points high.
    for (int i = 1; i <= 60; ++i)
        view.cues.append(renderCue(i, i * 10.0));
    const QImage body = view.renderBody();
    // Taller than a page: nothing is cut into pages.
    EXPECT_EQ(body.width(), 612);
    EXPECT_GT(body.height(), 792);
    // The header's accent bar at the top left of the content, white beside it.
    EXPECT_EQ(body.pixelColor(21, 30), QColor(59, 110, 246));
    // The two samples are in the same row of pixels: x = 21 is inside the bar and x = 10 is in the
    // margin left of it.
    EXPECT_EQ(body.pixelColor(10, 30), QColor(Qt::white));
    const QImage doubled = view.renderBody(2);
    EXPECT_EQ(doubled.width(), 1224);
    // The height is rounded to whole pixels at each scale, so twice the plain height may miss the
    // doubled one slightly. The width is exact, 2 * 612.
    EXPECT_NEAR(doubled.height(), 2 * body.height(), 2);
}

// With no cues the chosen section still appears with a count of 0, while the blocks made from run
// times are left out. The total in the footer is 1, never 0.
TEST_F(SessionSummaryRenderTest, AnEmptyPageStillMakesADocument)
{
    SessionSummaryPDFView view;
    view.date = kRenderStart;
    view.options.includeCueList = true;
    const QString path = written(view, QStringLiteral("empty.pdf"));
    const QString text = renderFlat(test::pdfText(path));
    if (text.isEmpty())
        CORVALLET_MISSING() << "pdftotext is not available";
    EXPECT_TRUE(QString(text).remove(QLatin1Char(' ')).contains(QStringLiteral("CUELIST(0)")));
    EXPECT_FALSE(text.contains(QStringLiteral("TIMELINE")));
    EXPECT_FALSE(text.contains(QStringLiteral("RUNNING")));
    EXPECT_TRUE(text.contains(QStringLiteral("Page 1 of 1")));
}

}  // namespace

// A written summary longer than a page goes on over the next page, split
// between lines: its last paragraph is there, nothing is cut at the footer.
TEST_F(SessionSummaryRenderTest, ASummaryLongerThanAPageGoesOnOverTheNext)
{
    SessionSummaryPDFView view;
    view.showName = QStringLiteral("Hamlet");
    view.date = kRenderStart;
    QStringList paragraphs;
    // At two lines each this makes about 120 lines. They would have to be under 6.6 points high to
    // fit into 792, so one page cannot hold them.
    for (int i = 1; i <= 60; ++i)
        paragraphs << QStringLiteral("Paragraph %1 of the written overview, long enough to wrap over two lines "
                                     "of the summary box on a US Letter page.")
                          .arg(i);
    view.options.aiSummary = paragraphs.join(QLatin1Char('\n'));
    const QString path = written(view, QStringLiteral("long-summary.pdf"));
    const QString text = test::pdfText(path);
    if (text.isEmpty())
        CORVALLET_MISSING() << "pdftotext is not available";
    EXPECT_GE(test::pdfInfo(path).value(QStringLiteral("Pages")).toInt(), 2);
    const QString flat = renderFlat(text);
    // Samples the start, the middle and the last two paragraphs, which are the first to vanish if
    // the text is cut at the foot of a page.
    for (int i : {1, 30, 59, 60})
        EXPECT_TRUE(flat.contains(QStringLiteral("Paragraph %1 of the written overview").arg(i))) << i;
    // The line naming the text's origin has to survive the split as well.
    EXPECT_TRUE(flat.contains(QStringLiteral("AI-generated from this session")));
}

}  // namespace SessionSummaryRenderTest_cpp
