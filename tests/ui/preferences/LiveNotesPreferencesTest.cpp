// The live notes preferences over the real notes server on 127.0.0.1: the
// form's sections, the port field's filter and checks, the status texts
// (a port already held gives "Failed to bind port"), the PIN reaching the
// server only as four digits or none (read back with curl with and without
// it), and the interface choices from injected address lists and from a
// private network where two links (dummy, else a veth pair) share one
// address; each address row's QR code popover.

#include "foundation/UserDefaults.h"
#include "notesserver/NotesServer.h"
#include "notesserver/NotesServerSettingsKeys.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "support/NamespaceRerun.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"
#include "ui/kit/PINPadField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/LiveNotesPreferencesTab.h"
#include "ui/stagedisplay/QRCodeView.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QHostAddress>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace LiveNotesPreferencesTest_cpp {

using namespace corvallet;

namespace {

using Tab = LiveNotesLocalSubTab;

TEST(LiveNotesPreferencesRules, PortTextsAndInterfaceLabels)
{
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c : {Case{"1024", false}, Case{"1025", true}, Case{"65535", true}, Case{"65536", false},
                          Case{"", false}, Case{"01025", true}, Case{"+1025", true}, Case{"-1025", false},
                          Case{"99", false}, Case{"99999999999999999999", false}}) {
        EXPECT_EQ(Tab::portIsValid(QString::fromLatin1(c.text)), c.valid) << c.text;
    }
    // A non-ASCII numeral survives the filter but is no port.
    EXPECT_EQ(Tab::digitsOnly(QStringLiteral("80a81")), QStringLiteral("8081"));
    EXPECT_EQ(Tab::digitsOnly(QStringLiteral("9 0 9 0")), QStringLiteral("9090"));
    EXPECT_EQ(Tab::digitsOnly(QStringLiteral("\u0668\u0660-")), QStringLiteral("\u0668\u0660"));
    EXPECT_FALSE(Tab::portIsValid(QStringLiteral("\u0668\u0660\u0668\u0660")));
    EXPECT_EQ(Tab::interfaceOptionLabel({QString(), QStringLiteral("Automatic")}),
              QStringLiteral("Automatic (All Interfaces)"));
    EXPECT_EQ(Tab::interfaceOptionLabel({QStringLiteral("192.168.1.20"), QStringLiteral("en0")}),
              QStringLiteral("en0, 192.168.1.20"));
    // Two interfaces reporting one address give one choice.
    const QList<NetworkInterfaceOption> addresses = localIPv4Addresses(
        {{QStringLiteral("eth1"), QStringLiteral("10.0.0.5"), true, true, false},
         {QStringLiteral("eth0"), QStringLiteral("10.0.0.5"), true, true, false},
         {QStringLiteral("lo"), QStringLiteral("127.0.0.1"), true, true, true}});
    const QList<NetworkInterfaceOption> options = Tab::interfacePickerOptions(addresses);
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[1].address, QStringLiteral("10.0.0.5"));
}

int freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct LiveNotesPreferencesPeer : ::testing::Test {
    QString folder = test::makeTempDir(QStringLiteral("livenotesprefs"));
    UserDefaults defaults{QDir(folder).filePath(QStringLiteral("d.json"))};
    SecretStore secrets;
    std::unique_ptr<NotesServer> server;
    QList<NetworkInterfaceOption> addresses;
    std::unique_ptr<LiveNotesPreferencesTab> tab;
    Tab* form = nullptr;

    void SetUp() override
    {
        NotesServer::Options options;
        options.defaults = &defaults;
        options.secrets = &secrets;
        options.advertise = false;
        server = std::make_unique<NotesServer>(options);
        server->setHostAddress(QStringLiteral("127.0.0.1"));
        server->setPort(freeTcpPort());
        Tab::Services services;
        services.addresses = [this] { return addresses; };
        services.qrCode = [](const QString& url, QWidget* parent) -> QWidget* {
            auto* code = new QRCodeView(160, parent);
            code->setContent(url);
            return code;
        };
        tab = std::make_unique<LiveNotesPreferencesTab>(nullptr, *server, services);
        form = tab->localSubTab();
        tab->show();
    }
    void TearDown() override
    {
        tab.reset();
        if (server)
            server->setEnabled(false);
    }
    QString curl(const QStringList& extra, const QString& path)
    {
        QProcess process;
        process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                          QStringLiteral("-w"), QStringLiteral("%{http_code}")}
                                                  + extra
                                                  + QStringList{QStringLiteral("http://127.0.0.1:%1%2").arg(server->port()).arg(path)});
        process.waitForStarted();
        // The server answers on its own queue; the main loop keeps turning.
        test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
        return QString::fromLatin1(process.readAllStandardOutput());
    }
};

TEST_F(LiveNotesPreferencesPeer, TheServerSwitchRevealsTheFormAndTheStatusFollowsTheServer)
{
    EXPECT_TRUE(form->lanSection()->isHidden());
    EXPECT_TRUE(form->allowRecordRow()->isHidden());
    form->findChild<ToggleSwitch*>(QStringLiteral("liveNotesEnabled"))->setChecked(true);
    EXPECT_TRUE(server->enabled());
    EXPECT_FALSE(form->lanSection()->isHidden());
    EXPECT_FALSE(form->allowRecordRow()->isHidden());
    ASSERT_TRUE(test::waitUntil([&] { return server->isListening(); }));
    EXPECT_EQ(form->statusText(), QStringLiteral("Listening on port %1").arg(server->port()));
    EXPECT_EQ(form->portText(), QString::number(server->port()));

    // A port another program holds.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    form->setPortText(QString::number(holder.serverPort()));
    EXPECT_TRUE(form->applyButton()->isEnabled());
    form->applyPort();
    ASSERT_TRUE(test::waitUntil([&] { return !server->statusMessage().isEmpty(); }));
    EXPECT_FALSE(server->isListening());
    EXPECT_EQ(form->statusText(), QStringLiteral("Port %1 already in use").arg(holder.serverPort()));
    // An address this computer does not have cannot be bound at all.
    server->setHostAddress(QStringLiteral("192.0.2.1"));
    ASSERT_TRUE(test::waitUntil([&] { return server->statusMessage().startsWith(QStringLiteral("Failed to bind")); }));
    EXPECT_EQ(form->statusText(), QStringLiteral("Failed to bind 192.0.2.1:%1").arg(holder.serverPort()));
    server->setHostAddress(QStringLiteral("127.0.0.1"));

    // Return with a port that cannot be applied restores the one in use.
    form->setPortText(QStringLiteral("99"));
    EXPECT_FALSE(form->applyButton()->isEnabled());
    QLineEdit* port = form->findChild<QLineEdit*>(QStringLiteral("liveNotesPort"));
    emit port->returnPressed();
    EXPECT_EQ(form->portText(), QString::number(holder.serverPort()));
    EXPECT_EQ(server->port(), holder.serverPort());
    addresses = {{QStringLiteral("10.1.2.3"), QStringLiteral("eth0")}};
    tab->hide();
    tab->show();
    const int fresh = freeTcpPort();
    form->setPortText(QString::number(fresh));
    form->applyPort();
    ASSERT_TRUE(test::waitUntil([&] { return server->isListening(); }));
    EXPECT_EQ(server->port(), fresh);
    EXPECT_EQ(defaults.integerValue(QStringLiteral("corvallet.notes.port")), std::optional<qint64>(fresh));
    // The address to share names the applied port at once, with the tab left open.
    auto* url = form->findChild<QLabel*>(QStringLiteral("liveNotesURL"));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->property("fullText").toString(), QStringLiteral("http://10.1.2.3:%1").arg(fresh));
}

TEST_F(LiveNotesPreferencesPeer, ThePinReachesTheServerAsFourDigitsOrNone)
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        CORVALLET_MISSING() << "curl is needed";
    server->setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server->isListening(); }));
    EXPECT_FALSE(form->requirePIN());
    EXPECT_TRUE(form->pinRow()->isHidden());
    EXPECT_EQ(curl({}, QStringLiteral("/api/state")), QStringLiteral("200"));

    form->findChild<SegmentedControl*>(QStringLiteral("liveNotesProtection"))->setCurrentIndex(1);
    EXPECT_FALSE(form->pinRow()->isHidden());
    EXPECT_EQ(form->pinDraft(), QString());
    // Partial drafts stay in the field; only four digits reach the server.
    form->setPinDraft(QStringLiteral("4a8"));
    EXPECT_EQ(form->pinDraft(), QStringLiteral("48"));
    EXPECT_EQ(server->pin(), QString());
    // Other scripts' digits are no PIN digits (the PIN travels in an ASCII header).
    form->setPinDraft(QStringLiteral("\u0668\u0660\u0668\u0660"));
    EXPECT_EQ(form->pinDraft(), QString());
    EXPECT_EQ(server->pin(), QString());
    // Typed into the kit's pad: the boxes show the draft, a fifth digit is cut away.
    PINPadField* pad = form->pinField();
    ASSERT_NE(pad, nullptr);
    pad->input()->setFocus();
    QTest::keyClicks(pad->input(), QStringLiteral("48x2"));
    EXPECT_EQ(form->pinDraft(), QStringLiteral("482"));
    EXPECT_EQ(pad->pin(), QStringLiteral("482"));
    EXPECT_EQ(server->pin(), QString());
    QTest::keyClicks(pad->input(), QStringLiteral("16"));
    EXPECT_EQ(form->pinDraft(), QStringLiteral("4821"));
    EXPECT_EQ(pad->input()->text(), QStringLiteral("4821"));
    EXPECT_EQ(server->pin(), QStringLiteral("4821"));
    EXPECT_EQ(secrets.read(QStringLiteral("corvallet.notes.pin")), std::optional<QString>(QStringLiteral("4821")));
    EXPECT_FALSE(defaults.dictionaryRepresentation().contains(QStringLiteral("corvallet.notes.pin")));
    EXPECT_EQ(curl({}, QStringLiteral("/api/state")), QStringLiteral("401"));
    EXPECT_EQ(curl({QStringLiteral("-H"), QStringLiteral("X-PIN: 4821")}, QStringLiteral("/api/state")),
              QStringLiteral("200"));
    // The pad's clear button empties the draft and opens the server.
    ASSERT_FALSE(pad->clearButton()->isHidden());
    pad->clearButton()->click();
    EXPECT_EQ(form->pinDraft(), QString());
    EXPECT_EQ(server->pin(), QString());
    EXPECT_TRUE(pad->clearButton()->isHidden());
    EXPECT_EQ(curl({}, QStringLiteral("/api/state")), QStringLiteral("200"));
    form->setPinDraft(QStringLiteral("4821"));
    EXPECT_EQ(pad->pin(), QStringLiteral("4821"));
    EXPECT_EQ(server->pin(), QStringLiteral("4821"));

    // A form shown again reads "Require PIN"; "Open Access" empties the PIN.
    tab->hide();
    tab->show();
    EXPECT_TRUE(form->requirePIN());
    EXPECT_EQ(form->pinDraft(), QStringLiteral("4821"));
    EXPECT_EQ(pad->pin(), QStringLiteral("4821"));
    form->findChild<SegmentedControl*>(QStringLiteral("liveNotesProtection"))->setCurrentIndex(0);
    EXPECT_EQ(server->pin(), QString());
    EXPECT_EQ(secrets.read(QStringLiteral("corvallet.notes.pin")), std::nullopt);
    EXPECT_EQ(curl({}, QStringLiteral("/api/state")), QStringLiteral("200"));
    form->setRequirePIN(true);
    EXPECT_EQ(form->pinDraft(), QString());
    EXPECT_EQ(pad->pin(), QString());
}

// Wrong PINs from many hosts spend the budget across hosts: the tab says
// someone is guessing the PIN.
TEST_F(LiveNotesPreferencesPeer, TheTabSaysWhenSomeoneIsGuessingThePin)
{
    form->findChild<ToggleSwitch*>(QStringLiteral("liveNotesEnabled"))->setChecked(true);
    form->findChild<SegmentedControl*>(QStringLiteral("liveNotesProtection"))->setCurrentIndex(1);
    form->setPinDraft(QStringLiteral("4821"));
    ASSERT_EQ(server->pin(), QStringLiteral("4821"));
    auto* note = form->findChild<QLabel*>(QStringLiteral("liveNotesPinGuessingNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisibleTo(form));
    const QJsonObject guess{{QStringLiteral("text"), QStringLiteral("x")}, {QStringLiteral("pin"), QStringLiteral("0000")}};
    for (int i = 0; i < NotesPinGuard::failureBudget; ++i)
        EXPECT_EQ(server->takeRelayedNote(guess, QStringLiteral("10.9.0.%1").arg(i + 1)), 401);
    EXPECT_TRUE(server->pinGuessingUnderWay());
    EXPECT_TRUE(test::waitUntil([&] { return note->isVisibleTo(form); }));
}

TEST_F(LiveNotesPreferencesPeer, InterfacesAndAccessURLsComeFromTheAddressList)
{
    server->setEnabled(true);
    tab->hide();
    tab->show();
    EXPECT_EQ(form->interfaceChoices().size(), 1);
    EXPECT_TRUE(form->accessURLs().isEmpty());
    EXPECT_NE(form->findChild<QWidget*>(QStringLiteral("liveNotesNoInterfaces")), nullptr);

    addresses = {{QStringLiteral("10.1.2.3"), QStringLiteral("eth0")}, {QStringLiteral("10.1.2.4"), QStringLiteral("eth1")}};
    tab->hide();
    tab->show();
    const auto* picker = form->findChild<QComboBox*>(QStringLiteral("liveNotesInterface"));
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Automatic (All Interfaces)"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("eth1, 10.1.2.4"));
    EXPECT_EQ(form->accessURLs(), (QStringList{QStringLiteral("http://10.1.2.3:%1").arg(server->port()),
                                               QStringLiteral("http://10.1.2.4:%1").arg(server->port())}));
    // Each row's QR code button shows that row's address as a code in a popover.
    const QList<QToolButton*> codes = form->findChildren<QToolButton*>(QStringLiteral("liveNotesQRButton"));
    ASSERT_EQ(codes.size(), 2);
    EXPECT_EQ(codes[1]->toolTip(), QStringLiteral("Show QR code"));
    codes[1]->click();
    QWidget* popover = form->qrPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    auto* code = popover->findChild<QRCodeView*>();
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->content(), QStringLiteral("http://10.1.2.4:%1").arg(server->port()));
    EXPECT_TRUE(code->hasCode());
    // Another row's button replaces it.
    codes[0]->click();
    ASSERT_TRUE(test::waitUntil([&] { return form->qrPopover() && form->qrPopover() != popover; }));
    EXPECT_EQ(form->qrPopover()->findChild<QRCodeView*>()->content(), QStringLiteral("http://10.1.2.3:%1").arg(server->port()));
    form->qrPopover()->close();

    form->chooseInterface(QString());
    EXPECT_EQ(server->hostAddress(), QString());
    EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.notes.hostAddress")), std::optional<QString>(QString()));
}

// Set to listen on an address this computer does not have (as a settings
// file from another computer once brought), the server binds nothing; the
// tab keeps that address chosen, marked, and says what it means, until an
// address of this computer is chosen.
TEST_F(LiveNotesPreferencesPeer, AnAddressThatIsNotThisComputersStaysChosenAndIsSaid)
{
    addresses = {{QStringLiteral("10.1.2.3"), QStringLiteral("eth0")}};
    server->setHostAddress(QStringLiteral("192.0.2.1"));  // a documentation address: no computer's
    server->setEnabled(true);
    tab->hide();
    tab->show();
    ASSERT_TRUE(test::waitUntil([&] { return server->isHostAddressAbsent(); }));
    EXPECT_FALSE(server->isListening());
    EXPECT_EQ(form->statusText(), QStringLiteral("Failed to bind 192.0.2.1:%1").arg(server->port()));
    const auto* picker = form->findChild<QComboBox*>(QStringLiteral("liveNotesInterface"));
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->currentText(), QStringLiteral("192.0.2.1 (not present)"));
    EXPECT_TRUE(form->addressAbsentText().startsWith(
        QStringLiteral("192.0.2.1 is not an address of this computer, so Live Notes listens on no address")))
        << form->addressAbsentText().toStdString();

    form->chooseInterface(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(test::waitUntil([&] { return server->isListening(); }));
    EXPECT_FALSE(server->isHostAddressAbsent());
    EXPECT_EQ(form->addressAbsentText(), QString());
    EXPECT_EQ(picker->count(), 2);
}

TEST_F(LiveNotesPreferencesPeer, ALongAccessURLIsShortenedInTheMiddleAndCopiedWhole)
{
    server->setEnabled(true);
    const QString address = QStringLiteral("fd00:1234:5678:9abc:def0:1234:5678:9abc:def0:1234:5678:9abc");
    addresses = {{address, QStringLiteral("eth0")}};
    tab->resize(360, 600);
    tab->hide();
    tab->show();
    const QString full = QStringLiteral("http://") + address + QLatin1Char(':') + QString::number(server->port());
    auto* label = form->findChild<QLabel*>(QStringLiteral("liveNotesURL"));
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return label->text() != full; })) << label->text().toStdString();

    // The shown text keeps both ends and drops the middle.
    const QString shown = label->text();
    const qsizetype dots = shown.indexOf(QChar(0x2026));
    ASSERT_GT(dots, 0) << shown.toStdString();
    EXPECT_LT(dots, shown.size() - 1) << shown.toStdString();
    EXPECT_TRUE(full.startsWith(shown.left(dots)));
    EXPECT_TRUE(full.endsWith(shown.mid(dots + 1)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
    EXPECT_EQ(label->toolTip(), full);
    EXPECT_EQ(form->accessURLs(), QStringList{full});

    // Copy puts the whole URL on the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    form->findChild<QToolButton*>(QStringLiteral("liveNotesCopyURL"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), full);

    // Wide enough again, the whole URL shows.
    tab->resize(2400, 600);
    EXPECT_TRUE(test::waitUntil([&] { return label->text() == full; })) << label->text().toStdString();
}

TEST(LiveNotesPreferencesNamespace, TwoDummyLinksSharingOneAddressGiveOneChoice)
{
    if (!qEnvironmentVariableIsSet("CORVALLET_LIVENOTES_DUMMIES")) {
        const test::NamespaceRun run = test::rerunCurrentTestInNamespace(
            QStringLiteral("-n"), QStringLiteral("ip"),
            QStringLiteral("ip link add d0 type dummy 2>/dev/null && ip link add d1 type dummy "
                           "|| ip link add d0 type veth peer name d1; ip addr add 10.77.0.9/24 dev d0 "
                           "&& ip addr add 10.77.0.9/24 dev d1 && ip link set d0 up && ip link set d1 up"),
            {}, "CORVALLET_LIVENOTES_DUMMIES", QStringLiteral("1"));
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    const QList<NetworkInterfaceOption> options = Tab::interfacePickerOptions(localIPv4Addresses());
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[1].address, QStringLiteral("10.77.0.9"));
    // The link the system lists first names the one choice.
    EXPECT_TRUE(options[1].name == QLatin1String("d0") || options[1].name == QLatin1String("d1"))
        << options[1].name.toStdString();
}

// While the tab is shown its interfaces and access addresses follow the
// network: a link that comes up with an address appears without the tab
// being opened again, and leaves when it goes.
TEST(LiveNotesPreferencesNetns, TheShownTabFollowsAnAddressComingAndGoing)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    const QString folder = test::makeTempDir(QStringLiteral("livenotesnet"));
    UserDefaults defaults(QDir(folder).filePath(QStringLiteral("d.json")));
    SecretStore secrets;
    NotesServer::Options options;
    options.defaults = &defaults;
    options.secrets = &secrets;
    options.advertise = false;
    NotesServer server(options);
    server.setPort(8901);
    LiveNotesPreferencesTab tab(nullptr, server, {});
    Tab* form = tab.localSubTab();
    tab.show();
    test::processEvents();
    EXPECT_TRUE(form->accessURLs().isEmpty());

    const auto shell = [](const QString& line) {
        QProcess sh;
        sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), line});
        return sh.waitForFinished(30000) && sh.exitCode() == 0;
    };
    ASSERT_TRUE(shell(QStringLiteral("(ip link add d0 type dummy 2>/dev/null || ip link add d0 type veth peer name d1) "
                                     "&& ip addr add 10.79.3.4/24 dev d0 && ip link set d0 up")));
    const QString url = QStringLiteral("http://10.79.3.4:8901");
    ASSERT_TRUE(test::waitUntil([&] { return form->accessURLs().contains(url); }));
    EXPECT_EQ(form->interfaceChoices().size(), 2);

    ASSERT_TRUE(shell(QStringLiteral("ip link del d0")));
    ASSERT_TRUE(test::waitUntil([&] { return form->accessURLs().isEmpty(); }));
}

// A new local sub-tab reads nothing from the server: its port field shows the
// default "8888" until it is shown, then the server's port and addresses.
TEST(LiveNotesPreferencesFill, ANewSubTabShowsTheDefaultPortUntilItIsShown)
{
    const QString folder = test::makeTempDir(QStringLiteral("livenotesfill"));
    UserDefaults defaults(QDir(folder).filePath(QStringLiteral("d.json")));
    SecretStore secrets;
    NotesServer::Options options;
    options.defaults = &defaults;
    options.secrets = &secrets;
    options.advertise = false;
    NotesServer server(options);
    server.setPort(9123);
    int asked = 0;
    Tab::Services services;
    services.addresses = [&asked] {
        ++asked;
        return QList<NetworkInterfaceOption>{{QStringLiteral("10.1.2.3"), QStringLiteral("eth0")}};
    };
    Tab form(server, services);
    EXPECT_EQ(form.portText(), QStringLiteral("8888"));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(form.accessURLs().isEmpty());
    form.show();
    EXPECT_EQ(form.portText(), QStringLiteral("9123"));
    EXPECT_GE(asked, 1);
    EXPECT_EQ(form.accessURLs(), QStringList{QStringLiteral("http://10.1.2.3:9123")});
}

TEST(LiveNotesPreferencesCloud, TheCardNamesTheCloudTabBeforeAskingForTheSettings)
{
    const QString folder = test::makeTempDir(QStringLiteral("livenotescloud"));
    UserDefaults defaults(QDir(folder).filePath(QStringLiteral("d.json")));
    SecretStore secrets;
    ProjectManager project(defaults, secrets);
    NotesServer::Options options;
    options.advertise = false;
    NotesServer server(options);
    LiveNotesPreferencesTab tab(&project, server);
    std::optional<QString> tabWhenAsked;
    QObject::connect(&project, &ProjectManager::showProjectSettingsChanged, [&] {
        if (project.showProjectSettings())
            tabWhenAsked = project.projectSettingsInitialTab();
    });
    tab.findChild<QPushButton*>(QStringLiteral("liveNotesOpenCloud"))->click();
    EXPECT_EQ(tabWhenAsked, std::optional<QString>(QStringLiteral("cloud")));
}

// A secret service that never answers (no D-Bus session).
class LiveNotesPrefsNoService final : public SecretStore::Backend {
public:
    std::optional<QString> read(const QString&, const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&, const QString&) override { return false; }
    bool remove(const QString&, const QString&) override { return false; }
};

// A PIN set at an earlier launch that the secret service no longer gives
// back: the form, made before the server's PIN was read, still reads
// "Require PIN" and says the PIN must be entered again, until it is.
TEST(LiveNotesPreferencesUnreadablePin, TheFormSaysThePinMustBeEnteredAgain)
{
    const QString folder = test::makeTempDir(QStringLiteral("livenotesunreadable"));
    UserDefaults defaults(QDir(folder).filePath(QStringLiteral("d.json")));
    defaults.set(QString::fromLatin1(NotesServerSettingsKeys::pinSet), true);
    SecretStore secrets(std::make_unique<LiveNotesPrefsNoService>());
    NotesServer::Options options;
    options.defaults = &defaults;
    options.secrets = &secrets;
    options.advertise = false;
    NotesServer server(options);
    Tab::Services services;
    services.addresses = [] { return QList<NetworkInterfaceOption>(); };
    LiveNotesPreferencesTab tab(nullptr, server, services);
    Tab* form = tab.localSubTab();
    tab.show();
    ASSERT_TRUE(test::waitUntil([&server] { return server.isPinLoaded(); }));
    EXPECT_TRUE(server.isPinUnreadable());
    EXPECT_TRUE(form->requirePIN());
    auto* note = form->findChild<QLabel*>(QStringLiteral("liveNotesPinUnreadableNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(note->text().contains(QStringLiteral("Enter it again")));
    form->setPinDraft(QStringLiteral("4821"));
    EXPECT_FALSE(server.isPinUnreadable());
    EXPECT_TRUE(note->isHidden());
}

// No secret service answers: a PIN set in the form is kept in the private
// file instead, and the form says so under it (the log says so once too).
TEST(LiveNotesPreferencesPinFile, APinKeptInThePrivateFileIsSaidSoUnderIt)
{
    const QString folder = test::makeTempDir(QStringLiteral("livenotespinfile"));
    UserDefaults defaults(QDir(folder).filePath(QStringLiteral("d.json")));
    SecretStore secrets(std::make_unique<LiveNotesPrefsNoService>(), QString(),
                        QDir(folder).filePath(QStringLiteral("secrets.json")));
    NotesServer::Options options;
    options.defaults = &defaults;
    options.secrets = &secrets;
    options.advertise = false;
    NotesServer server(options);
    Tab::Services services;
    services.addresses = [] { return QList<NetworkInterfaceOption>(); };
    LiveNotesPreferencesTab tab(nullptr, server, services);
    Tab* form = tab.localSubTab();
    tab.show();
    ASSERT_TRUE(test::waitUntil([&server] { return server.isPinLoaded(); }));
    auto* note = form->findChild<QLabel*>(QStringLiteral("liveNotesPinFileNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isHidden());
    form->setRequirePIN(true);
    form->setPinDraft(QStringLiteral("4821"));
    EXPECT_EQ(server.pin(), QStringLiteral("4821"));
    ASSERT_TRUE(test::waitUntil([&] { return !note->isHidden(); }));
    EXPECT_TRUE(server.isPinKeptInFallbackFile());
    EXPECT_TRUE(note->text().contains(QStringLiteral("a settings file only you can read")));
    EXPECT_FALSE(note->text().contains(QStringLiteral("4821")));
}

}  // namespace

}  // namespace LiveNotesPreferencesTest_cpp
