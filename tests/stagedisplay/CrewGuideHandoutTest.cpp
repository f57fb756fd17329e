// The crew connection guide's handout and QR codes read back by real tools:
// zbarimg decodes the codes (alone and on the PDF page rendered by
// pdftoppm), pdftotext and pdfinfo read the PDF.
#include "stagedisplay/CrewGuidePage.h"
#include "platform/qr/QRCode.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace CrewGuideHandoutTest_cpp {

using namespace corvallet;

namespace {

// Returns standard output only, so a tool's error messages do not reach the comparisons. A tool
// that cannot be started also makes waitForFinished() return false and gives the same marker text
// as one that runs past 30 seconds; `exitCode` is then left untouched.
QString handoutRun(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return QStringLiteral("<timed out>");
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The texts zbarimg finds in a picture, one per code.
QStringList decodedCodes(const QString& png)
{
    // --raw drops the code type that zbarimg otherwise puts before the text, and -q silences its
    // summary. Each line counts as one code, so a text with a line break in it would come back as
    // two.
    const QString out = handoutRun(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    QStringList codes = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorted so that the result does not depend on the order in which the codes are found;
    // expected lists have to be in sorted order too.
    codes.sort();
    return codes;
}

// A full content with Wi-Fi and PIN, from which the tests take parts away. The name and password
// stand as typed, while wifiPayload is already escaped, so a test can tell which of the two was
// printed.
CrewGuidePage::Content handoutContent()
{
    CrewGuidePage::Content content;
    content.showName = QStringLiteral("Macbeth");
    content.accessURL = QStringLiteral("http://192.168.1.20:8888/?pin=4321");
    content.ssid = QStringLiteral("Cafe;Bar");
    content.password = QStringLiteral("s3cret,pass");
    content.wifiPayload = QStringLiteral("WIFI:T:WPA;S:Cafe\\;Bar;P:s3cret\\,pass;;");
    content.pin = QStringLiteral("4321");
    content.generatedAt = QDateTime(QDate(2026, 3, 5), QTime(19, 5), QTimeZone::systemTimeZone());
    return content;
}

// Renders the content to a PDF on construction, then runs the tools on that file. `folder` must
// stay declared before `pdf`, whose initialiser uses it.
struct Handout {
    QString folder = test::makeTempDir(QStringLiteral("handout"));
    QString pdf = folder + QStringLiteral("/guide.pdf");

    explicit Handout(const CrewGuidePage::Content& content)
    {
        // The file is closed, and so flushed, when the constructor ends, before a tool can open
        // it. The checks are EXPECT because ASSERT returns from the function, which a constructor
        // does not allow.
        QFile file(pdf);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_GT(file.write(CrewGuidePage::renderPDF(content)), 0);
    }
    QString text() const { return handoutRun(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}); }
    QString info() const { return handoutRun(QStringLiteral("pdfinfo"), {pdf}); }
    QStringList codes() const
    {
        // At 150 dpi a Letter page becomes 1275 by 1650 pixels. -singlefile renders one page and
        // leaves out the page number, so the name is exactly page.png.
        handoutRun(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                                                QStringLiteral("-singlefile"), pdf, folder + QStringLiteral("/page")});
        return decodedCodes(folder + QStringLiteral("/page.png"));
    }
};

TEST(CrewGuideQRPeer, ZbarimgReadsBackTheEncodedText)
{
    const QString folder = test::makeTempDir(QStringLiteral("qr"));
    // A percent escape and a backslash must come back untouched, and 300 characters need a far
    // denser code than the two short texts.
    for (const QString& text : {QStringLiteral("http://10.0.0.5:8888/?pin=1%262"),
                                QStringLiteral("WIFI:T:nopass;S:Cafe\\;Bar;;"), QString(300, QLatin1Char('x'))}) {
        const auto code = QRCode::encode(text);
        ASSERT_TRUE(code.has_value());
        const QString png = folder + QStringLiteral("/code.png");
        // Each round overwrites the same picture; stopping on a failed save keeps the previous
        // round's code from being read instead.
        ASSERT_TRUE(code->toImage(260).save(png));
        EXPECT_EQ(decodedCodes(png), QStringList{text});
    }
    // Encoding refuses at both ends. Lowercase x needs byte mode, where the largest code at level
    // M takes 2331 bytes, so 3000 cannot fit.
    EXPECT_FALSE(QRCode::encode(QString()).has_value());
    // More than the largest code holds at level M.
    EXPECT_FALSE(QRCode::encode(QString(3000, QLatin1Char('x'))).has_value());
}

TEST(CrewGuideHandoutPeer, FourStepsTwoCodesWiFiFirstOnOneLetterPage)
{
    const CrewGuidePage::Content content = handoutContent();
    const QList<CrewGuidePage::Step> steps = CrewGuidePage::steps(content);
    // The size is asserted first because the lines below index into the list.
    ASSERT_EQ(steps.size(), 4);
    EXPECT_EQ(steps[0].title, QStringLiteral("Join the Wi-Fi"));
    EXPECT_EQ(steps[1].title, QStringLiteral("Open the notes page"));
    EXPECT_EQ(steps[2].title, QStringLiteral("Enter the access PIN"));
    EXPECT_EQ(steps[3].title, QStringLiteral("Drop a note"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(steps[i].number, i + 1);

    const Handout handout(content);
    const QString info = handout.info();
    // The newline in the pattern keeps a count such as 10 from passing as 1.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    // 612 by 792 points is 8.5 by 11 inches at 72 points to the inch.
    EXPECT_TRUE(info.contains(QStringLiteral("612 x 792 pts"))) << info.toStdString();

    const QString text = handout.text();
    for (const QString& expected :
         {QStringLiteral("Macbeth"), QStringLiteral("Crew Connection Guide"), QStringLiteral("Join the Wi-Fi"),
          QStringLiteral("Open the notes page"), QStringLiteral("Enter the access PIN"), QStringLiteral("Drop a note"),
          // Printed as typed, not escaped.
          QStringLiteral("Cafe;Bar"), QStringLiteral("s3cret,pass"), QStringLiteral("http://192.168.1.20:8888/?pin=4321"),
          QStringLiteral("Generated 5 Mar 2026 19:05"), QStringLiteral("stays on this network at")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Cafe\\;Bar")));

    // Sorted order, not page order: capital W sorts before lowercase h.
    EXPECT_EQ(handout.codes(), (QStringList{QStringLiteral("WIFI:T:WPA;S:Cafe\\;Bar;P:s3cret\\,pass;;"),
                                            QStringLiteral("http://192.168.1.20:8888/?pin=4321")}));
}

// The payload alone decides on the Wi-Fi step, since the name and password are still set here, and
// an empty PIN drops its step. The remaining steps are numbered afresh from 1, without gaps.
TEST(CrewGuideHandoutPeer, WithoutWiFiAndPinTwoStepsAndOneCode)
{
    CrewGuidePage::Content content = handoutContent();
    content.wifiPayload.reset();
    content.pin.clear();
    content.showName.clear();
    content.addressIsHostname = true;
    content.accessURL = QStringLiteral("http://booth.local:8888");
    const QList<CrewGuidePage::Step> steps = CrewGuidePage::steps(content);
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0].title, QStringLiteral("Open the notes page"));
    EXPECT_EQ(steps[0].number, 1);
    EXPECT_EQ(steps[1].title, QStringLiteral("Drop a note"));
    EXPECT_EQ(steps[1].number, 2);

    const Handout handout(content);
    const QString text = handout.text();
    EXPECT_TRUE(text.contains(QStringLiteral("Live Notes")));
    // Letter-spaced text may be read back with blanks between the letters, so both forms pass.
    EXPECT_TRUE(text.contains(QStringLiteral("CORVALLET")) || text.contains(QStringLiteral("C O R V A L L E T")));
    EXPECT_FALSE(text.contains(QStringLiteral("Join the Wi-Fi")));
    EXPECT_FALSE(text.contains(QStringLiteral("Enter the access PIN")));
    EXPECT_TRUE(text.contains(QStringLiteral("network name")));
    EXPECT_EQ(handout.codes(), QStringList{QStringLiteral("http://booth.local:8888")});
}

TEST(CrewGuideHandoutPeer, OpenNetworkRowAndALongAddressCutInTheMiddle)
{
    CrewGuidePage::Content content = handoutContent();
    // The password stays in the content, so its absence from the page below shows that `security`
    // decides what the row prints.
    content.security = ConnectionGuide::WiFiSecurity::none;
    // 87 characters in all, with a recognisable start and end, so that a cut at either end would
    // show.
    content.accessURL = QStringLiteral("http://") + QString(60, QLatin1Char('a')) + QStringLiteral(".local:8888/?pin=END");
    const QString text = Handout(content).text();
    EXPECT_TRUE(text.contains(QStringLiteral("\u2014 (open network)")));
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret,pass")));
    // One line, shortened in the middle: both ends show.
    const QStringList lines = text.split(QLatin1Char('\n'));
    const auto line = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
        return l.contains(QStringLiteral("http://aaa")) && l.contains(QStringLiteral("\u2026"));
    });
    ASSERT_NE(line, lines.end()) << text.toStdString();
    EXPECT_TRUE(line->contains(QStringLiteral("?pin=END")));
}

TEST(CrewGuidePage, GeneratedDateIsEnglishWhateverTheLanguage)
{
    // The default locale is shared by the whole process. It is copied here and put back at the
    // end, and the checks between are EXPECT so that a failure cannot skip the restore.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime at(QDate(2026, 3, 5), QTime(19, 5), QTimeZone::systemTimeZone());
    EXPECT_EQ(CrewGuidePage::generatedText(at), QStringLiteral("Generated 5 Mar 2026 19:05"));
    // December tells the languages apart, as German shortens it with a z; the hour keeps its
    // leading zero, while the day 5 above has none.
    EXPECT_EQ(CrewGuidePage::generatedText(QDateTime(QDate(2026, 12, 24), QTime(7, 0), QTimeZone::systemTimeZone())),
              QStringLiteral("Generated 24 Dec 2026 07:00"));
    QLocale::setDefault(before);
}

}  // namespace

}  // namespace CrewGuideHandoutTest_cpp
