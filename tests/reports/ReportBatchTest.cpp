#include "reports/ReportBatch.h"

#include "foundation/AtomicFile.h"
#include "support/PdfReadBack.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace corvallet;

namespace {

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
    inputs.showName = QStringLiteral("Hamlet/Matinee");
    inputs.sessionType = QStringLiteral("Show");
    inputs.date = QDateTime(QDate(2025, 3, 7), QTime(19, 30));
    inputs.notes = {batchNote(QStringLiteral("Spot late on entrance"), 5)};
    inputs.options.includeNotes = true;

    // Notes but no cues and no timecode blocks.
    EXPECT_EQ(inputs.availableKinds(), (QList<ReportKind>{ReportKind::sessionSummary, ReportKind::cueListCSV}));
    QList<ReportKind> heard;
    const QList<ReportResult> results = runBatch(allReportKinds(), inputs, folder, &heard);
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
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);

    const auto info = test::pdfInfo(*results[0].path);
    if (info.isEmpty())
        GTEST_SKIP() << "pdfinfo is not available";
    EXPECT_EQ(info.value("Page size").left(11), QStringLiteral("612 x 792 p"));
    const QString text = test::pdfText(*results[0].path).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Spot late on entrance"))) << text.toStdString();

    // Notes switched off leave the page without them; the CSV keeps them.
    inputs.options.includeNotes = false;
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
    EXPECT_EQ(inputs.fileStem(), QStringLiteral("Corvallet"));
    inputs.showName = QStringLiteral("A/B");
    EXPECT_EQ(inputs.fileStem(), QStringLiteral("A-B"));
    inputs.videoPath = QStringLiteral("/shows/Hamlet 7 Mar.v2.mov");
    EXPECT_EQ(inputs.fileStem(), QStringLiteral("Hamlet 7 Mar.v2"));

    const QString folder = test::makeTempDir(QStringLiteral("batch-text"));
    inputs.cues = {batchCue(2, 40, QStringLiteral("Sunrise")), batchCue(1, 10, QStringLiteral("Preset"))};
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
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older report");
    }
    AtomicWriteFailureInjection failing(path);
    const ReportResult result = ReportBatch::writeReport(ReportKind::sessionSummary, path, inputs);
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(result.error && result.error->contains(QStringLiteral("injected write failure")));

    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("an older report"));
    EXPECT_EQ(ReportBatch::verifyWrittenReport(QDir(folder).filePath("none.pdf"), ReportKind::sessionSummary).error,
              QStringLiteral("Nothing was written"));
}

}  // namespace
