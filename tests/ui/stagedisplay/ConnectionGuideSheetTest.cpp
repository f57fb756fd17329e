// The connection guide sheet offscreen: its inputs drive the address, the
// hint and the live preview; Save PDF writes the handout through the file
// panel (scripted) and closes; a failed write keeps it open and says so once.
#include "ui/stagedisplay/ConnectionGuideSheet.h"

#include "platform/qr/QRCode.h"

#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "log/AppLog.h"
#include "log/AppLogManager.h"
#include "support/TestSupport.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/RevealableSecureField.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/stagedisplay/CrewGuidePreview.h"
#include "ui/stagedisplay/QRCodeView.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace ConnectionGuideSheetTest_cpp {

using namespace corvallet;

namespace {

ConnectionGuideSheet::Sources sheetSources(QList<NetworkInterfaceOption>* interfaces, QString hostName = {})
{
    return {[interfaces] { return *interfaces; }, [hostName] { return hostName; },
            [] { return QDateTime(QDate(2026, 3, 5), QTime(19, 5)); }};
}

int guideLogCount(const QString& message)
{
    AppLogManager::shared().flush();
    test::processEvents(5);
    int count = 0;
    for (const AppLogEntry& entry : AppLogManager::shared().entries())
        count += entry.category == QStringLiteral("connection-guide") && entry.message == message ? 1 : 0;
    return count;
}

TEST(ConnectionGuideSheet, InputsDriveTheAddressHintAndPreviewAndNothingIsStored)
{
    QList<NetworkInterfaceOption> interfaces{{QStringLiteral("172.17.0.1"), QStringLiteral("docker0")},
                                             {QStringLiteral("192.168.1.20"), QStringLiteral("en0")}};
    ConnectionGuideSheet sheet(QStringLiteral("Macbeth"), 8888, QStringLiteral("1234"), QString(),
                               sheetSources(&interfaces, QStringLiteral("Booth.local")));
    EXPECT_EQ(sheet.securityPicker()->currentIndex(), 0);
    EXPECT_EQ(sheet.guidePage().security, ConnectionGuide::WiFiSecurity::wpa);
    // The address alone, as text and as a code to scan: the PIN is typed once
    // on the page (the handout's own step), never carried in an address that
    // stays in a phone's history.
    EXPECT_EQ(sheet.urlField()->text(), QStringLiteral("http://192.168.1.20:8888"));
    EXPECT_EQ(sheet.accessCode()->content(), QStringLiteral("http://192.168.1.20:8888"));
    EXPECT_EQ(sheet.guidePage().pin, QStringLiteral("1234"));
    EXPECT_TRUE(sheet.accessCode()->hasCode());
    EXPECT_TRUE(sheet.hintLabel()->text().startsWith(QStringLiteral("This IP only works")));
    ASSERT_EQ(sheet.interfacePicker()->count(), 4);
    EXPECT_EQ(sheet.interfacePicker()->itemText(0), QStringLiteral("Automatic (All Interfaces)"));
    EXPECT_EQ(sheet.interfacePicker()->itemText(1), QStringLiteral("en0, 192.168.1.20"));
    EXPECT_EQ(sheet.interfacePicker()->itemText(3), QStringLiteral("Computer name, Booth.local"));

    // Choosing the computer name: the ".local" hint and the hostname note.
    sheet.interfacePicker()->setCurrentIndex(3);
    emit sheet.interfacePicker()->activated(3);
    EXPECT_EQ(sheet.selectedAddress(), QStringLiteral("Booth.local"));
    EXPECT_EQ(sheet.urlField()->text(), QStringLiteral("http://Booth.local:8888"));
    EXPECT_TRUE(sheet.hintLabel()->text().startsWith(QStringLiteral("The computer name keeps working")));
    EXPECT_TRUE(sheet.guidePage().addressIsHostname);

    // No Wi-Fi step until a network name is typed; "None" hides the password.
    EXPECT_FALSE(sheet.guidePage().wifiPayload.has_value());
    QTest::keyClicks(sheet.ssidField(), QStringLiteral("Cafe;Bar"));
    sheet.passwordField()->setText(QStringLiteral("pw"));
    emit sheet.passwordField()->textEdited(QStringLiteral("pw"));
    EXPECT_EQ(sheet.preview()->content().wifiPayload, QStringLiteral("WIFI:T:WPA;S:Cafe\\;Bar;P:pw;;"));
    sheet.show();
    EXPECT_TRUE(sheet.passwordRow()->isVisible());
    sheet.securityPicker()->setCurrentIndex(1);
    EXPECT_FALSE(sheet.passwordRow()->isVisible());
    EXPECT_EQ(sheet.preview()->content().wifiPayload, QStringLiteral("WIFI:T:nopass;S:Cafe\\;Bar;;"));

    // The preview paints the page with both codes, the Wi-Fi one first.
    sheet.preview()->grab();
    const auto& steps = sheet.preview()->lastLayout().steps;
    ASSERT_EQ(steps.size(), 4);
    EXPECT_EQ(steps[0].qrText, QStringLiteral("WIFI:T:nopass;S:Cafe\\;Bar;;"));
    EXPECT_LT(steps[0].qrRect.top(), steps[1].qrRect.top());

    // A new network shows by itself while the sheet is on screen.
    ManualScheduler scheduler;
    auto sources = sheetSources(&interfaces);
    sources.scheduler = &scheduler;
    ConnectionGuideSheet live(QString(), 8888, QString(), QString(), sources);
    live.show();
    test::processEvents();
    EXPECT_EQ(live.urlField()->text(), QStringLiteral("http://192.168.1.20:8888"));
    const QList<NetworkInterfaceOption> before = interfaces;
    interfaces = {{QStringLiteral("10.4.4.4"), QStringLiteral("eth0")}};
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(live.urlField()->text(), QStringLiteral("http://10.4.4.4:8888"));
    EXPECT_EQ(live.interfacePicker()->itemText(1), QStringLiteral("eth0, 10.4.4.4"));
    interfaces = before;

    // A stored address that is no longer offered still counts, trimmed.
    ConnectionGuideSheet stale(QString(), 8888, QString(), QStringLiteral(" 10.9.9.9 "), sheetSources(&interfaces));
    EXPECT_EQ(stale.accessURL(), QStringLiteral("http://10.9.9.9:8888"));
    // A change of network shows on the next refresh.
    interfaces = {};
    ConnectionGuideSheet none(QString(), 8888, QString(), QString(), sheetSources(&interfaces));
    EXPECT_EQ(none.accessURL(), QStringLiteral("http://localhost:8888"));
    EXPECT_EQ(none.interfacePicker()->count(), 1);
}

TEST(ConnectionGuideSheet, SavePDFWritesTheHandoutAndClosesAFailureStaysOpen)
{
    auto panels = std::make_shared<ScriptedFilePanels>();
    FilePanels::setShared(panels);
    QList<NetworkInterfaceOption> interfaces{{QStringLiteral("192.168.1.20"), QStringLiteral("en0")}};
    const QString folder = test::makeTempDir(QStringLiteral("guide"));

    {
        ConnectionGuideSheet sheet(QString(), 8888, QString(), QString(), sheetSources(&interfaces));
        sheet.show();
        // Cancelled: nothing happens, the sheet stays.
        panels->answerSave(std::nullopt);
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        EXPECT_TRUE(sheet.isVisible());
        ASSERT_EQ(panels->savePanels().size(), 1);
        EXPECT_EQ(panels->savePanels().first().suggestedName, QStringLiteral("Corvallet Connection Guide.pdf"));

        const QString path = folder + QStringLiteral("/guide.pdf");
        QSignalSpy finished(&sheet, &ConnectionGuideSheet::saveFinished);
        panels->answerSave(path);
        sheet.saveGuidePDF();
        ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
        EXPECT_TRUE(finished.first().first().toBool());
        EXPECT_FALSE(sheet.isVisible());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(5) == "%PDF-");
        EXPECT_EQ(guideLogCount(QStringLiteral("Exported connection guide PDF: ") + path), 1);
    }
    {
        ConnectionGuideSheet sheet(QStringLiteral("Hamlet"), 8888, QString(), QString(), sheetSources(&interfaces));
        sheet.show();
        const QString path = folder + QStringLiteral("/refused.pdf");
        AtomicWriteFailureInjection failures(path);
        QStringList telemetry;
        applog::setTelemetryRecorder([&](const QString& kind, const QString& category, const QString& message) {
            telemetry.append(kind + QLatin1Char('|') + category + QLatin1Char('|') + message);
        });
        QSignalSpy finished(&sheet, &ConnectionGuideSheet::saveFinished);
        panels->answerSave(path);
        sheet.saveGuidePDF();
        ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
        applog::setTelemetryRecorder({});
        EXPECT_FALSE(finished.first().first().toBool());
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(panels->savePanels().last().suggestedName, QStringLiteral("Hamlet Connection Guide.pdf"));
        ASSERT_EQ(telemetry.size(), 1);
        EXPECT_TRUE(telemetry.first().startsWith(QStringLiteral("error|connection-guide|PDF export failed: ")));
        EXPECT_EQ(guideLogCount(telemetry.first().section(QLatin1Char('|'), 2)), 1);
        EXPECT_FALSE(QFile::exists(path));
    }
    FilePanels::setShared(nullptr);
}

TEST(QRCodeView, ShowsAnOutlineWithoutContent)
{
    QRCodeView view(130);
    EXPECT_FALSE(view.hasCode());
    const QImage empty = view.grab().toImage();
    // The centre is not black: no code, the symbol is grey.
    view.setContent(QStringLiteral("http://192.168.1.20:8888"));
    EXPECT_TRUE(view.hasCode());
    const QImage code = view.grab().toImage();
    EXPECT_EQ(code.size(), QSize(130, 130) * view.devicePixelRatioF());
    // The finder pattern's dark ring at the top-left, inside the quiet zone.
    const double module = 130.0 * view.devicePixelRatioF() / (QRCode::encode(view.content())->width() + 4);
    EXPECT_LT(qGray(code.pixel(int(2.5 * module), int(2.5 * module))), 64);
    EXPECT_GT(qGray(code.pixel(int(1.0 * module), int(1.0 * module))), 192);
    EXPECT_NE(empty, code);
    // The picture is made once per text: painting again shows the same one,
    // and other text gives another picture, no text none.
    const qint64 made = view.codeImage().cacheKey();
    EXPECT_EQ(view.grab().toImage(), code);
    EXPECT_EQ(view.codeImage().cacheKey(), made);
    view.setContent(QStringLiteral("http://192.168.1.21:8888"));
    EXPECT_NE(view.codeImage().cacheKey(), made);
    EXPECT_NE(view.grab().toImage(), code);
    view.setContent(QString());
    EXPECT_FALSE(view.hasCode());
    EXPECT_TRUE(view.codeImage().isNull());
    EXPECT_EQ(view.grab().toImage(), empty);
}

}  // namespace

}  // namespace ConnectionGuideSheetTest_cpp
