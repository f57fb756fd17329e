// The stage display tab and its access URLs over a real stage display server
// on port 0, a fake interface table and a fake list of displays; the QR code
// read back with zbarimg.

#include "ui/stagedisplay/CorvalletLivePreferencesTab.h"

#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "osc/PortRegistry.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/FakeDisplayScreens.h"
#include "support/LoopbackHttpClients.h"
#include "support/TestSupport.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Popover.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/stagedisplay/QRCodeView.h"
#include "ui/stagedisplay/ServerURLList.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvallet {
namespace StageDisplayPreferencesTabTest_cpp {

namespace {

QList<NetworkInterfaceOption> twoInterfaces()
{
    return {{QStringLiteral("192.168.1.20"), QStringLiteral("en0")}, {QStringLiteral("10.0.0.5"), QStringLiteral("en7")}};
}

// Reads the addresses from the row widgets in list order, so a test compares what the rows hold
// and not what the list was given.
QStringList urlsOf(const ServerURLList& list)
{
    QStringList urls;
    for (const ServerURLValue* value : list.values())
        urls << value->urlString();
    return urls;
}

// Everything a tab needs, built afresh for each test. The server is given pointers to the defaults
// and the port registry, so it is declared after them and destroyed before them. Tests declare the
// tab after this struct for the same reason: the tab goes first.
struct StageServer {
    UserDefaults defaults{test::makeTempDir(QStringLiteral("stagetab")) + QStringLiteral("/defaults.json")};
    PortRegistry ports;
    std::unique_ptr<CorvalletLiveServer> server;
    test::FakeDisplayScreens screens;

    StageServer()
    {
        CorvalletLiveServer::Options options;
        options.defaults = &defaults;
        // This is the real main thread scheduler, not a manual clock, so tests wait with waitUntil
        // for listening and other late results instead of advancing time.
        options.mainScheduler = &mainThreadScheduler();
        options.ports = &ports;
        server = std::make_unique<CorvalletLiveServer>(options);
        // Two displays side by side: the second starts at x = 1440, where the first ends. Its ID,
        // 7, is the one the mirror test expects the server to store.
        screens.list = {test::FakeDisplayScreens::make(1, QStringLiteral("Built-in"), QRect(0, 0, 1440, 900), true),
                        test::FakeDisplayScreens::make(7, QStringLiteral("FOH Monitor"), QRect(1440, 0, 1920, 1080))};
    }
};

TEST(ServerURLList, OneRowPerInterfaceWithTheButtonsAndTheCaptionWithoutAny)
{
    QStringList copied, opened;
    // The actions only record the URL they are given, so clicking the buttons touches neither the
    // clipboard nor a browser.
    ServerURLValue::Actions actions{[&](const QString& url) { copied << url; }, [&](const QString& url) { opened << url; }};
    ServerURLList list(8080, QString(), &twoInterfaces, actions);
    // An empty path adds nothing after the port, not even a slash; the messaging list below shows
    // the same address with its path.
    EXPECT_EQ(urlsOf(list), (QStringList{QStringLiteral("http://192.168.1.20:8080"), QStringLiteral("http://10.0.0.5:8080")}));
    EXPECT_EQ(list.emptyCaption(), nullptr);
    ServerURLValue* first = list.values().first();
    EXPECT_EQ(first->copyButton()->toolTip(), QStringLiteral("Copy URL"));
    first->copyButton()->click();
    first->openButton()->click();
    EXPECT_EQ(copied, QStringList{QStringLiteral("http://192.168.1.20:8080")});
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://192.168.1.20:8080")});
    // The QR button toggles its code.
    first->show();
    first->qrButton()->click();
    EXPECT_TRUE(first->isShowingQR());
    first->qrButton()->click();
    EXPECT_FALSE(first->isShowingQR());

    ServerURLList messaging(8080, QStringLiteral("/messaging"), &twoInterfaces, actions);
    EXPECT_EQ(urlsOf(messaging).first(), QStringLiteral("http://192.168.1.20:8080/messaging"));
    // With an empty interface table the list holds no rows and has a caption instead. The caption
    // is null whenever there is a row, so callers must check it.
    ServerURLList none(8080, QString(), [] { return QList<NetworkInterfaceOption>{}; }, actions);
    ASSERT_NE(none.emptyCaption(), nullptr);
    EXPECT_EQ(none.emptyCaption()->text(),
              QStringLiteral("No active network interfaces, connect to Wi-Fi or Ethernet to share a URL."));
    EXPECT_TRUE(none.values().isEmpty());
}

// An address is shown whole when its row has the room, shortened in the
// middle when it has not, and whole again once the room comes back: it never
// stays at the width it had first.
TEST(ServerURLList, AnAddressShowsWholeWheneverItsRowHasTheRoom)
{
    ServerURLValue::Actions actions{[](const QString&) {}, [](const QString&) {}};
    QWidget window;
    // The window goes through showing and layout without appearing on a screen; the widths below
    // need a real layout pass.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* layout = new QVBoxLayout(&window);
    // The window owns the list and the layout, so neither is deleted here.
    auto* list = new ServerURLList(8080, QStringLiteral("/messaging"), &twoInterfaces, actions, &window);
    layout->addWidget(list);
    const QString full = QStringLiteral("http://192.168.1.20:8080/messaging");
    // Looks the label up on every call, so it holds no pointer across a resize. The fallback text
    // fails both checks below, as it is neither the full address nor has an ellipsis in it.
    const auto shown = [&] {
        auto* text = list->values().first()->findChild<QLabel*>(QStringLiteral("serverURLText"));
        return text ? text->text() : QStringLiteral("(no label)");
    };
    struct Case {
        int width;
        bool whole;
    };
    // The order is the point of the test: 600 shows the address whole, 170 forces the shortening,
    // and going back to 600 proves that the short text is not kept. 900 checks that further growth
    // changes nothing.
    const Case cases[] = {{600, true}, {170, false}, {600, true}, {900, true}};
    window.resize(cases[0].width, 200);
    window.show();
    for (const Case& c : cases) {
        window.resize(c.width, 200);
        // The resize reaches the row through the layout, so events must run before the text is
        // read.
        test::processEvents();
        if (c.whole)
            EXPECT_EQ(shown(), full) << c.width;
        else
            EXPECT_TRUE(shown().contains(QChar(0x2026))) << c.width << ": " << shown().toStdString();
    }
}

// Uses the real system action, unlike the recording ones above, and so replaces whatever the
// clipboard held.
TEST(ServerURLList, TheSystemCopyLeavesExactlyTheAddressOnThePasteboard)
{
    ServerURLValue::systemActions().copy(QStringLiteral("http://10.0.0.5:8080/messaging"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    EXPECT_EQ(clipboard->text(), QStringLiteral("http://10.0.0.5:8080/messaging"));
}

TEST(ServerURLList, ThePopoversCodeReadsBackAsTheAddress)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        CORVALLET_MISSING() << "zbarimg (zbar-tools) is needed";
    QRCodePopover popover(QStringLiteral("http://192.168.1.20:8080/messaging"));
    ASSERT_NE(popover.code(), nullptr);
    // The popover is never shown, so it gets its size by hand before its code is drawn into a
    // picture.
    popover.resize(popover.sizeHint());
    const QString png = test::makeTempDir(QStringLiteral("qr")) + QStringLiteral("/code.png");
    ASSERT_TRUE(popover.code()->grab().save(png));
    QProcess zbar;
    // Raw output leaves out the symbol type in front of the data, so that only the newline at the
    // end has to be trimmed before comparing.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    ASSERT_TRUE(zbar.waitForFinished(30'000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), QStringLiteral("http://192.168.1.20:8080/messaging"));
    EXPECT_EQ(popover.urlLabel()->text(), QStringLiteral("http://192.168.1.20:8080/messaging"));
}

// Wrong PINs from many hosts (clients bound to 127.0.0.x) spend the budget
// across hosts: the tab says someone is guessing the PIN.
TEST(CorvalletLivePreferencesTab, TheTabSaysWhenSomeoneIsGuessingThePin)
{
    StageServer stage;
    CorvalletLivePreferencesTab tab(*stage.server, stage.screens, nullptr, stage.defaults, &twoInterfaces);
    // Address and port are set before the server is switched on and attached, so that it binds to
    // loopback from the start. Port 0 lets the system pick a free one, which keeps parallel runs
    // from colliding.
    stage.server->setHostAddress(QStringLiteral("127.0.0.1"));
    stage.server->setPort(0);
    tab.enableSwitch()->click();
    stage.server->attach();
    // Waiting for the PIN as well as the listener puts the load behind us before the test sets its
    // own PIN.
    ASSERT_TRUE(test::waitUntil([&] { return stage.server->isListening() && stage.server->isPinLoaded(); }));
    stage.server->setPin(QStringLiteral("2468"));
    tab.show();
    auto* note = tab.findChild<QLabel*>(QStringLiteral("stageDisplayPinGuessingNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisibleTo(&tab));
    for (int i = 0; i < NotesPinGuard::failureBudget; ++i) {
        test::LoopbackHttpClient guesser(QStringLiteral("127.0.3.%1").arg(i + 1), *stage.server->boundPort());
        ASSERT_TRUE(guesser.connected());
        // 0000 differs from the 2468 set above, so every one of these requests must be answered
        // with 401, the last one included.
        guesser.send("POST /api/message?action=clear HTTP/1.1\r\nHost: 127.0.0.1\r\nX-PIN: 0000\r\n"
                     "Content-Length: 0\r\nConnection: close\r\n\r\n");
        guesser.answer();
        EXPECT_EQ(guesser.status(), 401) << i;
    }
    EXPECT_TRUE(stage.server->pinGuessingUnderWay());
    // The server knows at once, but the tab may hear of it later, hence the wait here and none on
    // the line above.
    EXPECT_TRUE(test::waitUntil([&] { return note->isVisibleTo(&tab); }));
}

// A screen refused by the caps is said on the tab, with the address.
TEST(CorvalletLivePreferencesTab, TheTabSaysHowManyScreensWereRefusedAndFromWhere)
{
    StageServer stage;
    CorvalletLivePreferencesTab tab(*stage.server, stage.screens, nullptr, stage.defaults, &twoInterfaces);
    stage.server->setHostAddress(QStringLiteral("127.0.0.1"));
    stage.server->setPort(0);
    tab.enableSwitch()->click();
    stage.server->attach();
    ASSERT_TRUE(test::waitUntil([&] { return stage.server->isListening(); }));
    tab.show();
    QLabel* note = tab.refusalsNote();
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisibleTo(&tab));
    // One more stream than one address may hold.
    test::LoopbackHttpClients screens;
    // The streams stay open as long as the client collection lives, which is to the end of the
    // test. The result is the number held when the server first refused one, so it must equal the
    // limit for a single address.
    const int held = test::openStreamsUntilRefused(screens, QStringLiteral("127.0.4.7"), *stage.server->boundPort(),
                                                   "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 40);
    EXPECT_EQ(held, int(CorvalletLiveServer::Limits().maxStreamsPerHost));
    EXPECT_TRUE(test::waitUntil([&] { return note->isVisibleTo(&tab); }));
    // Exactly one stream was refused, so the text uses the singular and names the address the
    // clients were bound to.
    EXPECT_EQ(note->text(), QStringLiteral("1 screen refused: too many from 127.0.4.7"));
}

// Set to listen on an address this computer does not have (as a settings
// file from another computer once brought), the server binds nothing; the
// tab keeps that address chosen, marked, and says what it means, until an
// address of this computer is chosen.
TEST(CorvalletLivePreferencesTab, AnAddressThatIsNotThisComputersStaysChosenAndIsSaid)
{
    StageServer stage;
    CorvalletLivePreferencesTab tab(*stage.server, stage.screens, nullptr, stage.defaults, &twoInterfaces);
    stage.server->setHostAddress(QStringLiteral("192.0.2.1"));  // a documentation address: no computer's
    stage.server->setPort(0);
    tab.enableSwitch()->click();
    stage.server->attach();
    tab.show();
    // Waits for the absent state and not for listening, which must not come about with this
    // address.
    ASSERT_TRUE(test::waitUntil([&] { return stage.server->isHostAddressAbsent(); }));
    EXPECT_FALSE(stage.server->isListening());
    EXPECT_EQ(tab.statusText()->text(), QStringLiteral("Failed to bind 192.0.2.1:0"));
    // Four entries: the automatic choice, the two interfaces and the absent address, which is
    // added so that the menu can still show the current setting.
    EXPECT_EQ(tab.interfaceMenu()->count(), 4);
    EXPECT_EQ(tab.interfaceMenu()->currentText(), QStringLiteral("192.0.2.1 (not present)"));
    EXPECT_TRUE(tab.addressAbsentNote()->isVisibleTo(&tab));
    EXPECT_TRUE(tab.addressAbsentNote()->text().startsWith(
        QStringLiteral("192.0.2.1 is not an address of this computer, so the stage display listens on no address")))
        << tab.addressAbsentNote()->text().toStdString();

    stage.server->setHostAddress(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(test::waitUntil([&] { return stage.server->isListening(); }));
    EXPECT_FALSE(stage.server->isHostAddressAbsent());
    EXPECT_FALSE(tab.addressAbsentNote()->isVisibleTo(&tab));
    EXPECT_EQ(tab.interfaceMenu()->count(), 3);
}

TEST(CorvalletLivePreferencesTab, TheServerIsSwitchedOnAndItsPortAppliedAndShown)
{
    StageServer stage;
    CorvalletLivePreferencesTab tab(*stage.server, stage.screens, nullptr, stage.defaults, &twoInterfaces);
    // The settings stay hidden until the server is switched on, and appear with the click, before
    // anything listens.
    EXPECT_FALSE(tab.sections()->isVisibleTo(&tab));
    stage.server->setHostAddress(QStringLiteral("127.0.0.1"));
    // Any free port: the listener binds one and the tab shows the bound one.
    stage.server->setPort(0);
    tab.enableSwitch()->click();
    EXPECT_TRUE(stage.server->enabled());
    EXPECT_TRUE(tab.sections()->isVisibleTo(&tab));
    stage.server->attach();
    ASSERT_TRUE(test::waitUntil([&] { return stage.server->isListening(); }));
    // The bound port has a value only once the server listens, so it is read after the wait.
    // Status, port field and both URL lists must all show this number and not the configured 0.
    const quint16 bound = *stage.server->boundPort();
    EXPECT_EQ(tab.statusText()->text(), QStringLiteral("Listening on :") + QString::number(bound));
    EXPECT_EQ(tab.portField()->text(), QString::number(bound));
    EXPECT_EQ(urlsOf(*tab.accessURLs()).first(), QStringLiteral("http://192.168.1.20:%1").arg(bound));
    EXPECT_EQ(urlsOf(*tab.messagingURLs()).last(), QStringLiteral("http://10.0.0.5:%1/messaging").arg(bound));
    EXPECT_FALSE(tab.clientCount()->isVisibleTo(&tab));

    // The port field: digits only, 1025 to 65535.
    for (const auto& [typed, kept, valid] :
         {std::tuple{"1024", "1024", false}, std::tuple{"1025", "1025", true}, std::tuple{"65535", "65535", true},
          std::tuple{"65536", "65536", false}, std::tuple{"99999", "99999", false}, std::tuple{"80a80", "8080", true}}) {
        // Setting the text from code does not emit textEdited, which Qt keeps for the user's
        // typing, so the test emits it itself. Letters are removed, so "80a80" becomes 8080 and is
        // valid; a number out of range, such as 65536, stays in the field and only disables Apply.
        tab.portField()->setText(QString::fromLatin1(typed));
        emit tab.portField()->textEdited(QString::fromLatin1(typed));
        EXPECT_EQ(tab.portField()->text(), QString::fromLatin1(kept)) << typed;
        EXPECT_EQ(tab.applyButton()->isEnabled(), valid) << typed;
    }
    // A superscript digit is a number character: kept, but not valid.
    tab.portField()->setText(QStringLiteral("80\u00B2"));
    emit tab.portField()->textEdited(QStringLiteral("80\u00B2"));
    EXPECT_EQ(tab.portField()->text(), QStringLiteral("80\u00B2"));
    EXPECT_FALSE(tab.applyButton()->isEnabled());
    // Return with an invalid text puts the current port back.
    const int configured = stage.server->port();
    // 70 is below the lowest port allowed. Nothing was applied above, so the field must return to
    // the configured port read before this line.
    tab.portField()->setText(QStringLiteral("70"));
    emit tab.portField()->returnPressed();
    EXPECT_EQ(tab.portField()->text(), QString::number(configured));

    // New screens wait for approval while automatic acceptance is off.
    EXPECT_FALSE(tab.approvalCaption()->isVisibleTo(&tab));
    // Automatic acceptance is on by default, so a single click turns it off and brings up the
    // caption.
    tab.autoAcceptSwitch()->click();
    EXPECT_FALSE(stage.server->autoAccept());
    EXPECT_TRUE(tab.approvalCaption()->isVisibleTo(&tab));

    // The interface menu: the automatic choice, then each interface.
    ASSERT_EQ(tab.interfaceMenu()->count(), 3);
    // The menu names the interface first and its address second, in the order of the interface
    // table.
    EXPECT_EQ(tab.interfaceMenu()->itemText(0), QStringLiteral("Automatic (All Interfaces)"));
    EXPECT_EQ(tab.interfaceMenu()->itemText(1), QStringLiteral("en0, 192.168.1.20"));
}

TEST(CorvalletLivePreferencesTab, TheLookOfNewScreensAndTheMirrorFollowTheServer)
{
    StageServer stage;
    // Switched on directly at the server before the tab is built, so the tab has to take its first
    // state from the server and not from a click.
    stage.server->setEnabled(true);
    CorvalletLivePreferencesTab tab(*stage.server, stage.screens, nullptr, stage.defaults, &twoInterfaces);
    // "Show cue name" shows the opposite of hideCueName (on by default).
    ToggleSwitch* cueName = tab.lookSwitch(QStringLiteral("Show cue name"));
    ASSERT_NE(cueName, nullptr);
    EXPECT_FALSE(cueName->isChecked());
    // The switch is the reverse of the stored flag: turning it on must set hideCueName to false.
    // The media cue switch below is not reversed.
    cueName->click();
    EXPECT_FALSE(stage.server->displayFlag(QStringLiteral("hideCueName")));
    tab.lookSwitch(QStringLiteral("Show media server cue"))->click();
    EXPECT_TRUE(stage.server->displayFlag(QStringLiteral("showMediaCue")));
    EXPECT_EQ(tab.scaleValue()->text(), QStringLiteral("1.00\u00D7"));
    // Slider position 25 stands for a scale of 1.25, and the label shows it with two decimals.
    tab.scaleSlider()->setValue(25);
    EXPECT_DOUBLE_EQ(stage.server->uiScale(), 1.25);
    EXPECT_EQ(tab.scaleValue()->text(), QStringLiteral("1.25\u00D7"));

    tab.titleMenu()->setCurrentIndex(1);
    // Selecting an entry from code does not emit activated, which is the user's choice in Qt, so
    // both steps are needed to act as a user would.
    emit tab.titleMenu()->activated(1);
    EXPECT_EQ(stage.server->titleMode(), CorvalletLiveServer::TitleMode::customText);
    EXPECT_TRUE(tab.customTitleField()->isVisibleTo(&tab));
    tab.customTitleField()->setText(QStringLiteral("Act 2"));
    emit tab.customTitleField()->textEdited(QStringLiteral("Act 2"));
    EXPECT_EQ(stage.server->customTitleText(), QStringLiteral("Act 2"));

    // Mirror: "Off" and the second display; unplugging it switches the mirror off.
    ASSERT_EQ(tab.mirrorMenu()->count(), 2);
    EXPECT_EQ(tab.mirrorMenu()->itemText(1), QStringLiteral("FOH Monitor"));
    // Only the index is passed, and the tab must turn entry 1 into the display's own ID, 7, as the
    // server stores IDs and not menu positions.
    emit tab.mirrorMenu()->activated(1);
    EXPECT_EQ(stage.server->secondaryDisplayID(), 7);
    stage.screens.list.removeLast();
    // Taking the display off the list tells nobody; the announcement makes the tab look again. An
    // ID of 0 means no mirror.
    stage.screens.announce();
    EXPECT_EQ(stage.server->secondaryDisplayID(), 0);
    EXPECT_EQ(tab.mirrorMenu()->count(), 1);
    EXPECT_EQ(tab.mirrorMenu()->currentText(), QStringLiteral("Off"));
}

TEST(CorvalletLivePreferencesTab, TheCustomLogoTakesOnlyAPNGOrJPEGOfBoundedSizeReadOffTheMainThread)
{
    StageServer stage;
    stage.server->setEnabled(true);
    // The logo block shows in this title mode, so it is set before the tab is built.
    stage.server->setTitleMode(CorvalletLiveServer::TitleMode::logo);
    SecretStore secrets;
    // The project takes the defaults and the secrets by reference, so both are declared before it
    // and outlive it.
    ProjectManager project(stage.defaults, secrets);
    auto panels = std::make_shared<ScriptedFilePanels>();
    // Replaces the shared file panel, so the choose button gets a scripted answer instead of
    // opening a dialog. It is process-wide and therefore reset near the end of the test.
    FilePanels::setShared(panels);
    CorvalletLivePreferencesTab tab(*stage.server, stage.screens, nullptr, stage.defaults, &twoInterfaces);
    tab.setProject(&project);
    EXPECT_TRUE(tab.logoBlock()->isVisibleTo(&tab));
    emit tab.logoImageMenu()->activated(1);
    EXPECT_TRUE(project.stageDisplayUsesCustomLogo());
    EXPECT_EQ(tab.chooseLogoButton()->text(), QStringLiteral("Choose PNG\u2026"));
    EXPECT_FALSE(tab.removeLogoButton()->isVisibleTo(&tab));

    const QString folder = test::makeTempDir(QStringLiteral("logo"));
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/logo.png")));
    // Returns the full path of the file written. The file is closed when the lambda ends, so its
    // bytes are on disk before the tab reads it. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // The name ends in .png but the bytes are SVG, so the refusal must rest on the content.
    const QString script = write(QStringLiteral("script.png"), QByteArrayLiteral("<svg onload=alert(1)>"));
    // Starts with the true eight byte PNG signature, so only the size can be the cause of the
    // refusal: the file comes to eight bytes more than the limit.
    QByteArray huge = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
    huge.append(QByteArray(int(CorvalletLiveServer::kMaxLogoBytes), 'x'));
    const QString oversize = write(QStringLiteral("huge.png"), huge);

    for (const QString& refused : {script, oversize}) {
        SCOPED_TRACE(refused.toStdString());
        panels->answerOpen(QStringList{refused});
        // The spy exists before the click, so the signal cannot be missed. The file is read away
        // from the main thread, so the result arrives later and is waited for; its first argument
        // tells whether the file was accepted.
        QSignalSpy read(&tab, &CorvalletLivePreferencesTab::logoFileRead);
        tab.chooseLogoButton()->click();
        ASSERT_TRUE(test::waitUntil([&] { return read.size() == 1; }));
        EXPECT_FALSE(read.at(0).at(0).toBool());
        EXPECT_FALSE(project.stageDisplayLogoData().has_value());
    }
    panels->answerOpen(QStringList{folder + QStringLiteral("/logo.png")});
    QSignalSpy read(&tab, &CorvalletLivePreferencesTab::logoFileRead);
    // Clears the mark left by the earlier steps, so that the dirty state below can only come from
    // storing the logo.
    project.setIsDirty(false);
    tab.chooseLogoButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return read.size() == 1; }));
    ASSERT_TRUE(project.stageDisplayLogoData().has_value());
    EXPECT_TRUE(project.isDirty());
    EXPECT_EQ(tab.chooseLogoButton()->text(), QStringLiteral("Replace\u2026"));
    EXPECT_TRUE(tab.removeLogoButton()->isVisibleTo(&tab));
    EXPECT_EQ(tab.logoCaption()->text(), QStringLiteral("Stored in the project file, travels with the show."));
    // Removing takes effect at once, without a wait, since no file has to be read.
    tab.removeLogoButton()->click();
    EXPECT_FALSE(project.stageDisplayLogoData().has_value());
    FilePanels::setShared(nullptr);

    // What the server stores and serves to the screens: the same rule.
    QFile real(folder + QStringLiteral("/logo.png"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QByteArray png = real.readAll();
    // Goes past the tab and its file panel, straight to the server, which must check the bytes
    // itself. A refused logo leaves the screen without one, while an accepted one is handed back
    // byte for byte.
    stage.server->setDisplayLogo(QStringLiteral("wing"), QByteArrayLiteral("<svg onload=alert(1)>"));
    EXPECT_FALSE(stage.server->displayHasLogo(QStringLiteral("wing")));
    stage.server->setDisplayLogo(QStringLiteral("wing"), png);
    EXPECT_EQ(stage.server->screenLogoData(QStringLiteral("wing")), png);
    // The provider is checked too: what it returns carries a GIF signature, so the server must
    // report no logo instead of passing the bytes on.
    stage.server->setStageLogoProvider([] { return std::optional<QByteArray>(QByteArrayLiteral("GIF89a...")); });
    EXPECT_FALSE(stage.server->stageLogoData().has_value());
}

}  // namespace

}  // namespace StageDisplayPreferencesTabTest_cpp
}  // namespace corvallet
