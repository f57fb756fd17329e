/*
 * Checks the report of a scored run, first the texts derived from its scorecard and then the
 * finished PDF as outside tools see it. Both tests start from the same hand-made document. The PDF
 * test writes a file, reads its facts and text, renders it and has the picture decoded, then
 * writes the same path again without a QR code. It needs pdfinfo, pdftotext, pdftoppm and zbarimg
 * to be found by name.
 */
#include "trainer/CallReportDocument.h"

#include "platform/qr/QRCode.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace CallReportDocumentTest_cpp {

using namespace corvallet;

namespace {

// The grade is handed in, not worked out from delta, so a test can pair the two freely. An empty
// delta stands for a cue nobody called.
ScoredCall call(CallGrade grade, double number, std::optional<int> delta, std::optional<QString> text = std::nullopt,
                CallType type = CallType::lx)
{
    ScoredCall c;
    c.id = QUuid::createUuid();
    c.type = type;
    c.cueNumber = number;
    c.cueNumberText = text;
    c.deltaMs = delta;
    c.grade = grade;
    return c;
}

// One call of each grade, with card figures set by hand rather than scored from the calls. The
// average offset can thus be 0 beside calls up to 1260 ms off, and the "0.0s" looked for in the
// PDF can come from no row.
CallReportDocument document()
{
    CallReportDocument doc;
    doc.card.calls = {call(CallGrade::onTime, 1, 20), call(CallGrade::early, 12, -420), call(CallGrade::late, 12.5, 1260),
                      call(CallGrade::miss, 14, std::nullopt, std::nullopt, CallType::fly),
                      call(CallGrade::wrong, 15, 300, QStringLiteral("15A"), CallType::qlab)};
    doc.card.totalScore = 412;
    doc.card.grade = QStringLiteral("C");
    doc.card.accuracyPct = 79.6;
    doc.card.bestStreak = 3;
    doc.card.avgAbsDeltaMs = 0;
    doc.card.misses = 1;
    doc.card.wrongCalls = 1;
    doc.card.videoShownPct = 40;
    doc.showName = QStringLiteral("The Gala");
    doc.caller = QStringLiteral("Sam Prompt");
    doc.date = QDateTime(QDate(2026, 12, 19), QTime(19, 30));
    doc.passPercent = 80;
    return doc;
}

struct ToolRun {
    // Stays at -1 when the tool could not start or did not finish, so a check for 0 fails in those
    // cases too.
    int exitCode = -1;
    QString output;
};

ToolRun run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // False both for a program that cannot start and after two minutes. The QProcess destructor
    // kills a tool that is still running.
    if (!process.waitForFinished(120'000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

}  // namespace

TEST(CallReportDocument, TextsOfTheVerdictFiguresAndRows)
{
    CallReportDocument doc = document();
    EXPECT_FALSE(doc.passed());  // 79.6 < 80, though the line rounds to 80
    EXPECT_EQ(doc.accuracyLine(), QStringLiteral("80% accuracy \u00b7 pass mark 80%"));
    // The pass mark itself passes: 80 against 80 is enough.
    doc.card.accuracyPct = 80;
    EXPECT_TRUE(doc.passed());
    // Without a company name the title falls back to the application's.
    EXPECT_EQ(doc.title(), QStringLiteral("Corvallet"));
    doc.companyName = QStringLiteral("Northern Stage");
    EXPECT_EQ(doc.title(), QStringLiteral("Northern Stage"));
    EXPECT_EQ(doc.onPointText(), QStringLiteral("1/5"));
    // A report without calls still gives a text.
    EXPECT_EQ(CallReportDocument().onPointText(), QStringLiteral("0/0"));

    struct Case {
        ScoredCall call;
        const char* cue;
        const char* outcome;
        const char* offset;
    };
    // Offsets are seconds with one decimal and always a sign: -420 ms is -0.42 s and reads -0.4,
    // 1260 ms reads +1.3, and 0 takes a plus. A cue's text wins over its number, so 4 with "4A"
    // reads 4A.
    const Case cases[] = {
        {call(CallGrade::early, 12, -420), "LX 12", "called early", "off by -0.4s"},
        {call(CallGrade::late, 12.5, 1260), "LX 12.5", "called late", "off by +1.3s"},
        {call(CallGrade::miss, 3, std::nullopt, std::nullopt, CallType::fly), "Fly 3", "missed", "no call"},
        {call(CallGrade::wrong, 4, 0, QStringLiteral("4A"), CallType::millumin), "Millumin 4A", "wrong cue number", "off by +0.0s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallReportDocument::cueText(c.call), QString::fromUtf8(c.cue));
        EXPECT_EQ(CallReportDocument::outcomeText(c.call.grade), QString::fromUtf8(c.outcome));
        EXPECT_EQ(CallReportDocument::offsetText(c.call.deltaMs), QString::fromUtf8(c.offset));
    }
    // Bytes that do not decode as an image give no logo instead of an error.
    doc.logoData = QByteArrayLiteral("not an image");
    EXPECT_FALSE(doc.logo().has_value());
}

// The page through the PDF tools: one A4 page, its texts, and for a
// certified run a QR code that a reader decodes.
TEST(CallReportDocument, APageThatPopplerReadsAndZbarDecodes)
{
    CallReportDocument doc = document();
    const QString url = QStringLiteral("https://corvallet.app/verify/abc123");
    const std::optional<QRCode> code = QRCode::encode(url);
    ASSERT_TRUE(code.has_value());
    doc.qrImage = code->toImage(192);
    doc.verifyURL = url;
    doc.fileHash = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    doc.fileMetaLine = QStringLiteral("2:05:07 \u00b7 1.2 GB \u00b7 212 cues");
    const QString folder = test::makeTempDir(QStringLiteral("callreport"));
    const QString pdf = folder + QStringLiteral("/report.pdf");
    ASSERT_TRUE(doc.writePDF(pdf).hasValue());

    const ToolRun info = run(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_EQ(info.exitCode, 0);
    // The word boundary keeps 10 or 12 pages from passing as 1.
    EXPECT_TRUE(info.output.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b")))) << info.output.toStdString();
    // A4 is 210 by 297 mm, or 595.28 by 841.89 points, which round to these figures.
    EXPECT_TRUE(info.output.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts")))) << info.output.toStdString();

    // The -layout option keeps the columns of a row together, and the final dash sends the text to
    // standard output, where run() collects it.
    const ToolRun text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0);
    for (const char* expected : {"FAIL", "Grade C", "The Gala", "Sam Prompt", "Cues to work on", "LX 12.5", "called late",
                                 "off by +1.3s", "no call", "QLab 15A", "wrong cue number", "1/5", "0.0s",
                                 "Verify this result", "Recording SHA-256", "Training aid, not a measure of show readiness."})
        EXPECT_TRUE(text.output.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(text.output.contains(QStringLiteral("LX 1 ")));  // the on-time call is no row

    // With -singlefile pdftoppm adds just ".png" and no page number, so the name goes in without
    // an extension and zbarimg gets it with one.
    const QString png = folder + QStringLiteral("/page");
    ASSERT_EQ(run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                                               QStringLiteral("-singlefile"), pdf, png})
                  .exitCode,
              0);
    // With --raw the output is the bare content without the code type in front; trimming takes off
    // the line break.
    const ToolRun scan = run(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), png + QStringLiteral(".png")});
    EXPECT_EQ(scan.exitCode, 0);
    EXPECT_EQ(scan.output.trimmed(), url);

    // Without a QR code there is no verification block, whatever else is set.
    doc.qrImage.reset();
    // The path is the same as before, so the new page has to replace the old one for the next
    // checks to hold.
    ASSERT_TRUE(doc.writePDF(pdf).hasValue());
    const ToolRun plain = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_FALSE(plain.output.contains(QStringLiteral("Verify this result")));
    EXPECT_FALSE(plain.output.contains(QStringLiteral("SHA-256")));
}

}  // namespace CallReportDocumentTest_cpp
