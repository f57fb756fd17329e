/*
 * Writes batches of show reports into temporary folders and checks the files, the results and the
 * errors for each kind. ReportBatch::write works on its own worker and hands progress and results
 * to callbacks on the main thread, so the tests wait with waitUntil before looking at anything.
 * PDF pages are checked through their extracted text and, for drawings over stills, through the
 * colours of a rendered page. The later tests cover a failed write over an older file, the thread
 * each callback runs on, and cancelling in the middle of a report.
 */
#include "reports/ReportBatch.h"

#include "foundation/AtomicFile.h"
#include "foundation/MainThread.h"
#include "support/PdfReadBack.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>

#include <atomic>
#include <future>

#include <gtest/gtest.h>

namespace ReportBatchTest_cpp {

using namespace corvallet;

namespace {

// One number sets all three times: 40 gives a video time of 40 s, the timecode 10:00:40:00 and the
// wall clock 19:30:40. Keep it below 60, since the timecode's minute is fixed and 75 would read
// 10:00:15:00.
CueEvent batchCue(double number, double at, const QString& label)
{
    CueEvent cue;
    cue.cueNumber = number;
    cue.videoTimestamp = at;
    cue.source = CueSource::eos;
    cue.eosCueList = 1;
    cue.cueLabel = label;
    cue.ltcTimecode = QStringLiteral("10:00:%1:00").arg(int(at) % 60, 2, 10, QLatin1Char('0'));
    cue.wallClockTime = QDateTime(QDate(2025, 3, 7), QTime(19, 30)).addSecs(qint64(at));
    return cue;
}

NoteEvent batchNote(const QString& text, double at)
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = text;
    note.videoTimestamp = at;
    note.ltcTimecode = QStringLiteral("10:00:05:00");
    return note;
}

// Turns the asynchronous batch into a plain call by waiting for its completion callback. If that
// never comes, the wait fails the test and an empty list is returned, so callers assert the size
// before indexing. heard may be null when the progress calls don't matter.
QList<ReportResult> runBatch(const QList<ReportKind>& kinds, const ReportBatchInputs& inputs, const QString& folder,
                             QList<ReportKind>* heard = nullptr)
{
    std::optional<QList<ReportResult>> results;
    ReportBatch::write(
        kinds, inputs, folder, [heard](ReportKind kind) { if (heard) heard->append(kind); },
        [&results](QList<ReportResult> r) { results = std::move(r); });
    EXPECT_TRUE(test::waitUntil([&] { return results.has_value(); }));
    return results.value_or(QList<ReportResult>{});
}

TEST(ReportBatch, EveryKindGetsOneResultInOrderAndMissingDataIsRefused)
{
    const QString folder = test::makeTempDir(QStringLiteral("batch"));
    ReportBatchInputs inputs;
    // The slash cannot stand in a file name. The stem replaces it with a dash, as the paths below
    // show.
    inputs.showName = QStringLiteral("Hamlet/Matinee");
    inputs.sessionType = QStringLiteral("Show");
    inputs.date = QDateTime(QDate(2025, 3, 7), QTime(19, 30));
    inputs.notes = {batchNote(QStringLiteral("Spot late on entrance"), 5)};
    inputs.options.includeNotes = true;

    // Notes but no cues and no timecode blocks.
    EXPECT_EQ(inputs.availableKinds(), (QList<ReportKind>{ReportKind::sessionSummary, ReportKind::cueListCSV}));
    QList<ReportKind> heard;
    // All four kinds are asked for although only two are available, so that the refusals can be
    // seen.
    const QList<ReportResult> results = runBatch(allReportKinds(), inputs, folder, &heard);
    // Progress is reported for the refused kinds as well.
    EXPECT_EQ(heard, allReportKinds());
    ASSERT_EQ(results.size(), 4);
    EXPECT_EQ(results[0].kind, ReportKind::sessionSummary);
    EXPECT_TRUE(results[0].succeeded());
    EXPECT_EQ(results[0].path, QDir(folder).filePath("Hamlet-Matinee_report.pdf"));
    EXPECT_EQ(results[1].error, QStringLiteral("No timecode blocks in this recording"));
    EXPECT_FALSE(results[1].path);
    EXPECT_TRUE(results[2].succeeded());
    EXPECT_EQ(results[2].path, QDir(folder).filePath("Hamlet-Matinee_cues.csv"));
    EXPECT_EQ(results[3].error, QStringLiteral("No cues in this recording"));
    // The two refused kinds must leave no file behind, not even an empty one.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);

    // An empty result means that the tool could not be run, which is reported as missing and not
    // as a faulty PDF.
    const auto info = test::pdfInfo(*results[0].path);
    if (info.isEmpty())
        CORVALLET_MISSING() << "pdfinfo is not available";
    // 612 × 792 points are 8.5 × 11 inches at 72 points per inch. Only the first 11 characters are
    // compared, as pdfinfo adds more text after the size.
    EXPECT_EQ(info.value("Page size").left(11), QStringLiteral("612 x 792 p"));
    // Line breaks are folded into single spaces, so the note is found even where the page wraps
    // it.
    const QString text = test::pdfText(*results[0].path).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Spot late on entrance"))) << text.toStdString();

    // Notes switched off leave the page without them; the CSV keeps them.
    inputs.options.includeNotes = false;
    // The same folder and names are used again, so this run replaces the files of the first.
    const QList<ReportResult> again = runBatch({ReportKind::sessionSummary, ReportKind::cueListCSV}, inputs, folder);
    ASSERT_EQ(again.size(), 2);
    EXPECT_FALSE(test::pdfText(*again[0].path).contains(QStringLiteral("Spot late on entrance")));
    QFile csv(*again[1].path);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(csv.readAll()).contains(QStringLiteral("Spot late on entrance")));
}

TEST(ReportBatch, StemsAndTheTextReports)
{
    ReportBatchInputs inputs;
    // With neither a video nor a show name, the stem falls back to a fixed word.
    EXPECT_EQ(inputs.fileStem(), QStringLiteral("Corvallet"));
    inputs.showName = QStringLiteral("A/B");
    EXPECT_EQ(inputs.fileStem(), QStringLiteral("A-B"));
    // The video's name wins over the show name, and only its last extension is dropped: ".v2"
    // stays.
    inputs.videoPath = QStringLiteral("/shows/Hamlet 7 Mar.v2.mov");
    EXPECT_EQ(inputs.fileStem(), QStringLiteral("Hamlet 7 Mar.v2"));

    const QString folder = test::makeTempDir(QStringLiteral("batch-text"));
    // The later cue, at 40 s, is put first on purpose for the order check below.
    inputs.cues = {batchCue(2, 40, QStringLiteral("Sunrise")), batchCue(1, 10, QStringLiteral("Preset"))};
    // The timecode report is refused without a section. With this one and the cues, all four kinds
    // have their data.
    LTCSection section;
    section.startTime = 0;
    section.endTime = 60;
    section.startLTC = QStringLiteral("10:00:00:00");
    section.endLTC = QStringLiteral("10:01:00:00");
    inputs.ltcSections = {section};
    const QList<ReportResult> results = runBatch(allReportKinds(), inputs, folder);
    ASSERT_EQ(results.size(), 4);
    for (const ReportResult& result : results)
        EXPECT_TRUE(result.succeeded()) << result.id().toStdString() << " " << result.error.value_or("").toStdString();
    EXPECT_EQ(results[1].path, QDir(folder).filePath("Hamlet 7 Mar.v2_timecode_report.csv"));
    QFile fdx(*results[3].path);
    ASSERT_TRUE(fdx.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(fdx.readAll());
    // Cues in recording order, whatever order they came in.
    EXPECT_LT(xml.indexOf(QStringLiteral("Preset")), xml.indexOf(QStringLiteral("Sunrise")));

    // An empty batch must still call its completion, or the wait inside runBatch would fail.
    const QList<ReportResult> none = runBatch({}, inputs, folder);
    EXPECT_TRUE(none.isEmpty());
}

// A summary whose write fails must not pass because an older report of the
// same name is still there.
TEST(ReportBatch, AFailedWriteIsNotHiddenByAnOlderFile)
{
    const QString folder = test::makeTempDir(QStringLiteral("batch-old"));
    ReportBatchInputs inputs;
    inputs.showName = QStringLiteral("Hamlet");
    inputs.cues = {batchCue(1, 10, QStringLiteral("Preset"))};
    const QString path = QDir(folder).filePath("Hamlet_report.pdf");
    {
        // The inner scope closes the older file, so its bytes are on disk before the report is
        // written.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older report");
    }
    // Writes to this path fail for as long as this object lives, so it has to be in place before
    // writeReport is called.
    AtomicWriteFailureInjection failing(path);
    // writeReport is called directly and returns its result, so there is no worker or callback to
    // wait for.
    const ReportResult result = ReportBatch::writeReport(ReportKind::sessionSummary, path, inputs);
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(result.error && result.error->contains(QStringLiteral("injected write failure")));

    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The older report must survive byte for byte: a failed write may neither empty nor shorten
    // it.
    EXPECT_EQ(kept.readAll(), QByteArray("an older report"));
    EXPECT_EQ(ReportBatch::verifyWrittenReport(QDir(folder).filePath("none.pdf"), ReportKind::sessionSummary).error,
              QStringLiteral("Nothing was written"));
}

// A take whose one note has a still (flat magenta) beside the movie and a
// rectangle drawn over it.
struct StillNoteTake {
    // folder has to be declared before movie, whose initial value is built from it; members are
    // initialised in the order of their declaration.
    QString folder = test::makeTempDir(QStringLiteral("batch-still"));
    QString movie = QDir(folder).filePath(QStringLiteral("Take 1.mov"));
    // The page test finds the still by this colour, so it must stay well apart from the green of
    // the test stroke.
    static QColor stillColour() { return QColor(170, 40, 150); }

    // Besides filling the inputs, this writes the still to disk, so call it before the batch
    // starts.
    ReportBatchInputs inputs() const
    {
        // The stills' folder stands beside the movie and carries its base name: "Take 1.mov" gives
        // "Take 1_note_snapshots". The note itself stores only the bare file name.
        QDir(folder).mkpath(QStringLiteral("Take 1_note_snapshots"));
        // 640 × 360 is 16:9, the shape that the page test expects of the printed still.
        QImage still(640, 360, QImage::Format_RGB32);
        still.fill(stillColour());
        EXPECT_TRUE(still.save(QDir(folder).filePath(QStringLiteral("Take 1_note_snapshots/note-1.png"))));
        ReportBatchInputs in;
        in.showName = QStringLiteral("Hamlet");
        in.date = QDateTime(QDate(2025, 3, 7), QTime(19, 30));
        // No movie is created at this path. It gives the report stem "Take 1" and the place to
        // look for the stills.
        in.videoPath = movie;
        NoteEvent note = batchNote(QStringLiteral("Follow spot drifts"), 5);
        note.snapshotFilename = QStringLiteral("note-1.png");
        // The numbers are fractions of the frame: the sides lie at 0.25 and 0.75 both ways, where
        // the page test looks for green.
        note.annotation = QList<AnnotationShape>{AnnotationShape::rect(AnnotationRect{0.25, 0.25, 0.5, 0.5})};
        in.notes = {note};
        in.options.includeNotes = true;
        in.options.includeSnapshots = true;
        return in;
    }
};

// The stroke a test draws for a note's shapes: the rectangles' outlines in
// pure green, 3 points wide.
void batchTestStroke(QPainter& painter, const QList<AnnotationShape>& shapes, const QRectF& frame)
{
    // Saved and restored so that the pen and brush set here do not leak into the rest of the page.
    painter.save();
    painter.setPen(QPen(QColor(0, 255, 0), 3));
    // Without a brush the inside stays unpainted and the still shows through, which the check at
    // the centre depends on.
    painter.setBrush(Qt::NoBrush);
    for (const AnnotationShape& shape : shapes) {
        // Scales fractions to the frame: on one 200 points wide, x 0.25 and width 0.5 give a
        // rectangle 100 points wide that starts 50 points from the left.
        const AnnotationRect& r = shape.rectangle();
        painter.drawRect(QRectF(frame.left() + r.x * frame.width(), frame.top() + r.y * frame.height(),
                                r.width * frame.width(), r.height * frame.height()));
    }
    painter.restore();
}

// The batch reads the stills, draws the page and writes the files on its own
// worker; the caller hears progress and results on the main thread, in order.
// The note's drawing lies over its still on the page.
TEST(ReportBatch, RunsOnItsWorkerAndDrawsTheNotesShapesOverTheirStills)
{
    StillNoteTake take;
    ReportBatchInputs inputs = take.inputs();
    // The counters are atomic because the drawing callback runs on the worker while the test reads
    // them on the main thread.
    std::atomic<int> drawnOnMain{0};
    std::atomic<int> drawnElsewhere{0};
    inputs.drawAnnotationShapes = [&](QPainter& painter, const QList<AnnotationShape>& shapes, const QRectF& frame) {
        (isMainThread() ? drawnOnMain : drawnElsewhere)++;
        batchTestStroke(painter, shapes, frame);
    };
    QList<ReportKind> heard;
    // Stays false once any callback has run on another thread, so a later correct call cannot hide
    // it.
    bool callbacksOnMain = true;
    std::optional<QList<ReportResult>> results;
    // The returned handle is not kept, here or in runBatch. The batch is still expected to run to
    // its end without it.
    ReportBatch::write(
        {ReportKind::sessionSummary, ReportKind::timecodeReport, ReportKind::cueListCSV}, inputs, take.folder,
        [&](ReportKind kind) {
            callbacksOnMain = callbacksOnMain && isMainThread();
            heard.append(kind);
        },
        [&](QList<ReportResult> r) {
            callbacksOnMain = callbacksOnMain && isMainThread();
            results = std::move(r);
        });
    ASSERT_TRUE(test::waitUntil([&] { return results.has_value(); }));
    EXPECT_TRUE(callbacksOnMain);
    EXPECT_EQ(heard, (QList<ReportKind>{ReportKind::sessionSummary, ReportKind::timecodeReport, ReportKind::cueListCSV}));
    ASSERT_EQ(results->size(), 3);
    EXPECT_EQ(results->at(0).kind, ReportKind::sessionSummary);
    // This take has no timecode sections, yet the kind keeps its place in the results, so results
    // can be matched to the kinds by position.
    EXPECT_EQ(results->at(1).kind, ReportKind::timecodeReport);
    EXPECT_EQ(results->at(2).kind, ReportKind::cueListCSV);
    ASSERT_TRUE(results->at(0).succeeded()) << results->at(0).error.value_or(QString()).toStdString();
    EXPECT_EQ(drawnOnMain.load(), 0);
    EXPECT_GE(drawnElsewhere.load(), 1);

    const QImage page = test::pdfPageImage(*results->at(0).path);
    if (page.isNull())
        CORVALLET_MISSING() << "pdftoppm is not available";
    const QRect still = test::pdfColourBox(page, StillNoteTake::stillColour(), 10);
    ASSERT_GT(still.width(), 200) << "the still is not on the page";
    // 200 points at 144 dpi, 16:9.
    EXPECT_NEAR(still.width(), 400, 8);
    // 200 points at 144 dpi are 200 × 144 / 72 = 400 pixels, and 400 × 9 / 16 gives 225.
    EXPECT_NEAR(still.height(), 225, 8);
    const QColor green(0, 255, 0);
    // Maps fractions of the still to page pixels, starting from the box that was found: in one 400
    // × 225, (0.25, 0.5) lies 100 right and 112 down, on the rectangle's left side.
    const auto at = [&](double fx, double fy) {
        return QPoint(still.left() + int(fx * still.width()), still.top() + int(fy * still.height()));
    };
    // The rectangle's four sides, and nothing of it inside.
    EXPECT_TRUE(test::pdfColourNear(page, at(0.25, 0.5), green, 60, 4));
    EXPECT_TRUE(test::pdfColourNear(page, at(0.75, 0.5), green, 60, 4));
    EXPECT_TRUE(test::pdfColourNear(page, at(0.5, 0.25), green, 60, 4));
    EXPECT_TRUE(test::pdfColourNear(page, at(0.5, 0.75), green, 60, 4));
    EXPECT_FALSE(test::pdfColourNear(page, at(0.5, 0.5), green, 60, 20));
    // A point on the still but outside the rectangle, so a stroke drawn too large would be
    // noticed.
    EXPECT_FALSE(test::pdfColourNear(page, at(0.1, 0.1), green, 60, 10));
}

// Cancelled while its first report is drawn, a batch finishes that file and
// writes nothing after it; it completes with what it finished.
TEST(ReportBatch, ACancelledBatchStopsBeforeItsNextReport)
{
    StillNoteTake take;
    ReportBatchInputs inputs = take.inputs();
    // With a cue, both later reports have the data they need, so their absence can only come from
    // the cancel and not from a refusal.
    inputs.cues = {batchCue(1, 10, QStringLiteral("Preset"))};
    std::promise<void> release;
    // A shared future can be copied into the callback and waited on more than once, should the
    // shapes be drawn several times.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> drawing{false};
    inputs.drawAnnotationShapes = [&, released](QPainter& painter, const QList<AnnotationShape>& shapes,
                                                const QRectF& frame) {
        // Tells the test that the first report is under way, then holds the worker there until the
        // promise is set.
        drawing = true;
        released.wait();
        batchTestStroke(painter, shapes, frame);
    };
    QList<ReportKind> heard;
    std::optional<QList<ReportResult>> results;
    ReportBatchHandle batch = ReportBatch::write(
        {ReportKind::sessionSummary, ReportKind::cueListCSV, ReportKind::cueListFDX}, inputs, take.folder,
        [&](ReportKind kind) { heard.append(kind); }, [&](QList<ReportResult> r) { results = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return drawing.load(); }));
    // The worker is held inside the first report at this point, so the cancel cannot come too
    // early or too late. Releasing it before the cancel would let it race on to the next report.
    batch.cancel();
    EXPECT_TRUE(batch.isCancelled());
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return results.has_value(); }));
    // A cancelled batch still calls its completion, with one result for the finished report and no
    // entries for those it skipped.
    ASSERT_EQ(results->size(), 1);
    EXPECT_TRUE(results->at(0).succeeded());
    EXPECT_FALSE(heard.contains(ReportKind::cueListCSV));
    EXPECT_FALSE(heard.contains(ReportKind::cueListFDX));
    // The report that was being drawn at the time of the cancel is finished and kept.
    EXPECT_TRUE(QFileInfo::exists(QDir(take.folder).filePath(QStringLiteral("Take 1_report.pdf"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(take.folder).filePath(QStringLiteral("Take 1_cues.csv"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(take.folder).filePath(QStringLiteral("Take 1_cues.fdx"))));
}

}  // namespace

}  // namespace ReportBatchTest_cpp
