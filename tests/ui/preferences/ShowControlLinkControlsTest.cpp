// The links' own controls on the device pages and the Companion tab beyond
// address and port: further QLab computers and the QLab card, the audio
// console's card and recent lines, and
// Companion's variable library. Each control is driven as the operator would and checked
// on the link it edits.

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "links/AudioConsoleManager.h"
#include "links/CompanionManager.h"
#include "links/FakeCompanionServer.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "log/OutputAuditLog.h"
#include "platform/net/UdpPortHub.h"
#include "platform/secrets/SecretStore.h"
#include "support/TestSupport.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/preferences/CompanionPreferencesTab.h"
#include "ui/preferences/CompanionVariableLibrary.h"
#include "ui/kit/DeviceCategoryTab.h"
#include "ui/kit/RevealableSecureField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/preferences/AudioConsolePreferencesSection.h"
#include "ui/preferences/DevicePreferencesPages.h"
#include "ui/preferences/QLabCard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace ShowControlLinkControlsTest_cpp {

using namespace corvallet;

namespace {

// Holds the link managers over one private settings file. The store, scheduler, port hub and audit
// log are declared before the managers that receive them, so they are destroyed after them.
struct LinkControlsRig {
    QString folder = test::makeTempDir(QStringLiteral("linkcontrols"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    ManualScheduler scheduler;
    UdpPortHub hub;
    OutputAuditLog audit;
    std::unique_ptr<QLabManager> qlab;
    std::unique_ptr<PixeraManager> pixera;
    std::unique_ptr<AudioConsoleManager> console;
    std::unique_ptr<CompanionManager> companion;

    LinkControlsRig()
    {
        // An empty handler keeps the audit log's lines out of the test output.
        audit.setLogHandler([](const QString&, const QString&) {});
        qlab = std::make_unique<QLabManager>(defaults, secrets, scheduler);
        pixera = std::make_unique<PixeraManager>(PixeraManager::Environment{&defaults, &scheduler, &audit, &hub});
        console = std::make_unique<AudioConsoleManager>(AudioConsoleManager::Environment{&defaults, &scheduler});
        companion = std::make_unique<CompanionManager>(CompanionManager::Environment{&defaults, &scheduler});
    }

    // Sets only the companion in the environment, as this tab needs no other link here. The tab
    // edits a manager that belongs to the rig, so the rig must outlive it.
    std::unique_ptr<CompanionPreferencesTab> companionTab()
    {
        Environment env;
        env.companion = companion.get();
        return std::make_unique<CompanionPreferencesTab>(env);
    }

    // Besides both links this page gets the defaults, which the QLab card uses for settings such
    // as numberedOnly. Here too the rig must outlive the page.
    std::unique_ptr<MediaServersTab> media()
    {
        Environment env;
        env.qlab = qlab.get();
        env.pixera = pixera.get();
        env.defaults = &defaults;
        return std::make_unique<MediaServersTab>(env);
    }
};

// Acts like Return and nothing else: setText sends neither textEdited nor returnPressed, so the
// signal is emitted by hand. A field that saved only when its editing finished would fail the
// tests that use this.
void returnIn(QLineEdit* field, const QString& text)
{
    field->setText(text);
    emit field->returnPressed();
}

// Acts like typing a text and leaving the field. The pages are not shown, so a change of focus
// cannot be relied on to send editingFinished, and it is emitted here.
void enterInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->setText(text);
    emit field->editingFinished();
    field->clearFocus();
}

}  // namespace

// Up to three further QLab computers, each on its own tab with its own
// card: "Add QLab" selects the new tab and stops at four links; the card's
// settings reach that link (host and ports on Return, the label at once, the
// reply port the main link's); removing the open one shows the main card.
TEST(ShowControlLinkControls, FurtherQLabComputersAreAddedEditedAndRemoved)
{
    LinkControlsRig rig;
    auto page = rig.media();
    EXPECT_EQ(page->tabKeys(), (QStringList{QStringLiteral("QLab"), QStringLiteral("Pixera")}));
    for (int added = 1; added <= 3; ++added) {
        ASSERT_TRUE(page->addButton()->isEnabled()) << added;
        page->addButton()->click();
        EXPECT_EQ(int(rig.qlab->extraInstances().size()), added);
        // Further links have the key "QLab:" plus their instance ID, so a tab can be found
        // whatever its label says.
        EXPECT_EQ(page->tabs()->resolvedKey(), QStringLiteral("QLab:") + rig.qlab->extraInstances().back()->instanceID());
    }
    EXPECT_FALSE(page->addButton()->isEnabled());  // four QLab links in all
    EXPECT_EQ(page->tabs()->tabTitles().mid(0, 4),
              (QStringList{QStringLiteral("QLab"), QStringLiteral("QLab 2"), QStringLiteral("QLab 3"), QStringLiteral("QLab 4")}));

    // The second further computer, which is the third link and is titled "QLab 3" until its label
    // changes.
    QLabManager* second = rig.qlab->extraInstances()[1];
    page->select(QStringLiteral("QLab:") + second->instanceID());
    // Looks inside the content of the selected tab, so the card found belongs to the link picked
    // above.
    auto* card = page->tabs()->content()->findChild<QLabCard*>();
    ASSERT_NE(card, nullptr);
    card->loadFields();
    EXPECT_FALSE(card->isMainCard());
    // The numbered-only choice exists once, on the main card, so a further link's card returns
    // null for it.
    EXPECT_EQ(card->numberedOnly(), nullptr);
    card->labelField()->setText(QStringLiteral("Video"));
    // setText alone does not send textEdited, which stands for typing. No Return follows, so the
    // label has to be written at once.
    emit card->labelField()->textEdited(QStringLiteral("Video"));
    EXPECT_EQ(second->label(), QStringLiteral("Video"));
    EXPECT_EQ(card->title(), QStringLiteral("QLab Video"));
    EXPECT_TRUE(page->tabs()->tabTitles().contains(QStringLiteral("QLab Video")));
    // Blanks around a host name are trimmed before it is stored.
    returnIn(card->hostField(), QStringLiteral(" 10.0.0.7 "));
    EXPECT_EQ(second->host(), QStringLiteral("10.0.0.7"));
    // An empty host is not accepted and the previous one stays.
    returnIn(card->hostField(), QString());
    EXPECT_EQ(second->host(), QStringLiteral("10.0.0.7"));
    // Port texts: only 1 to 65535, digits with one leading "+".
    const struct {
        // The rows build on each other: kept is the port after that row, so a refused text repeats
        // the last accepted one. "65535" is taken in the seventh row, and "-5" after it leaves
        // 65535.
        const char* typed;
        int kept;
    } ports[] = {{"+53010", 53010}, {"0", 53010}, {"65536", 53010}, {"53a", 53010}, {" 53020", 53010}, {"", 53010},
                 {"65535", 65535}, {"-5", 65535}, {"٥٣", 65535}};
    // Unlike the host, a port with a leading blank is refused, and so are digits that are not
    // ASCII.
    for (const auto& row : ports) {
        returnIn(card->portField(), QString::fromUtf8(row.typed));
        EXPECT_EQ(second->qlabPort(), row.kept) << row.typed;
    }
    // The reply port is the main link's, applied from either port field.
    card->replyPortField()->setText(QStringLiteral("53111"));
    // One Return applies both fields: 53111 goes to the main link as reply port and 53100 to this
    // link as its own port.
    returnIn(card->portField(), QStringLiteral("53100"));
    EXPECT_EQ(rig.qlab->replyPort(), 53111);
    EXPECT_EQ(second->qlabPort(), 53100);
    card->passcodeField()->setText(QStringLiteral("4321"));
    card->applyPasscode();
    EXPECT_EQ(second->passcode(), QStringLiteral("4321"));
    // Copied now, because the link is gone after the removal and second must not be used any more.
    const QString key = second->storageKey();
    // The passcode must not end up in the plain settings file, so no key there may mention one.
    for (const QString& stored : rig.defaults.dictionaryRepresentation().keys())
        EXPECT_FALSE(stored.contains(QStringLiteral("passcode"))) << stored.toStdString();

    const QString removedID = second->instanceID();
    card->removeButton()->click();
    // Lets the page finish replacing the removed tab before it is examined.
    test::processEvents();
    EXPECT_EQ(rig.qlab->extraInstances().size(), 2u);
    for (const QLabManager* left : rig.qlab->extraInstances())
        EXPECT_NE(left->instanceID(), removedID);
    // Removing a link also removes its stored settings; otherwise its old host would stay in the
    // file.
    EXPECT_FALSE(rig.defaults.contains(key + QStringLiteral(".host")));
    EXPECT_EQ(page->tabs()->resolvedKey(), QStringLiteral("QLab"));
    // Looked up again, because the card used until now belonged to the removed tab.
    auto* main = page->tabs()->content()->findChild<QLabCard*>();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isMainCard());
    // The main link cannot be removed, so its card has no button for it.
    EXPECT_EQ(main->removeButton(), nullptr);
    ASSERT_NE(main->numberedOnly(), nullptr);
    main->numberedOnly()->click();
    EXPECT_EQ(rig.defaults.boolValue(QStringLiteral("corvallet.qlab.numberedOnly")), std::optional<bool>(true));
    // Three links are left, one below the limit, so adding is possible again.
    EXPECT_TRUE(page->addButton()->isEnabled());
}

// The QLab card's workspace menu, time display, switch and status line.
TEST(ShowControlLinkControls, TheQLabCardOffersWorkspacesAndSaysWhatTheLinkDoes)
{
    // Empty names and repeats are dropped, and the preferred workspace is added even if it is not
    // among the open ones. The order is case-sensitive: "Old" comes before "b" because capitals
    // sort first.
    EXPECT_EQ(QLabCard::workspaceChoices({QStringLiteral("b"), QString(), QStringLiteral("A"), QStringLiteral("b")},
                                         QStringLiteral("Old")),
              (QStringList{QStringLiteral("A"), QStringLiteral("Old"), QStringLiteral("b")}));
    EXPECT_EQ(QLabCard::workspaceChoices({}, QString()), QStringList());
    EXPECT_EQ(QLabCard::titleFor(QString()), QStringLiteral("QLab"));
    EXPECT_EQ(QLabCard::titleFor(QStringLiteral("2")), QStringLiteral("QLab 2"));

    LinkControlsRig rig;
    QLabCard card(rig.qlab.get(), &rig.defaults);
    // Set on the link after the card was built, so the card has to notice it. The menu then has
    // two entries: "First open" and the preferred workspace, although no workspace is open.
    rig.qlab->setPreferredWorkspace(QStringLiteral("Gone"));
    ASSERT_EQ(card.workspaceMenu()->count(), 2);
    EXPECT_EQ(card.workspaceMenu()->itemText(0), QStringLiteral("First open"));
    EXPECT_EQ(card.workspaceMenu()->currentText(), QStringLiteral("Gone"));
    // Switched off: the choice is stored, nothing reconnects; the status says Disabled.
    card.workspaceMenu()->setCurrentIndex(0);
    // Changing the index in code does not send activated, which Qt keeps for choices made by the
    // user, so the test sends it.
    emit card.workspaceMenu()->activated(0);
    // "First open" is stored as an empty name, not as its menu text.
    EXPECT_EQ(rig.qlab->preferredWorkspace(), QString());
    EXPECT_EQ(card.statusText(), QStringLiteral("Disabled"));
    EXPECT_FALSE(card.applyButton()->isEnabled());
    card.timeDisplay()->setCurrentIndex(1);
    emit card.timeDisplay()->activated(1);
    EXPECT_TRUE(rig.qlab->showRemainingTime());
    card.linkSwitch()->click();
    EXPECT_TRUE(rig.qlab->enabled());
    EXPECT_TRUE(card.applyButton()->isEnabled());
    // What the status says now depends on the connection, so the test only requires that it is no
    // longer "Disabled".
    EXPECT_NE(card.statusText(), QStringLiteral("Disabled"));
    card.linkSwitch()->click();
    EXPECT_FALSE(rig.qlab->enabled());
    EXPECT_EQ(card.statusText(), QStringLiteral("Disabled"));
}

// The audio console's card against a console on 127.0.0.1: the lines it
// sent show as "Last: "; "Apply & Reconnect" with a new address and port
// stores both and leaves one connection, to the new console; the port text
// takes a sign, and anything else is the default port (0).
TEST(ShowControlLinkControls, TheAudioConsoleCardAppliesItsAddressAndShowsTheLinesItSent)
{
    // A refused text gives 0, which stands for the default port. 70000 must be refused before it
    // is narrowed to 16 bits, where it would turn into 4464.
    const struct {
        const char* typed;
        quint16 port;
    } ports[] = {{"70000", 0}, {"12a", 0}, {" 5000", 0}, {"-5", 0}, {"+5000", 5000}, {"", 0}, {"65535", 65535}};
    for (const auto& row : ports)
        EXPECT_EQ(AudioConsolePreferencesSection::portFromText(QString::fromLatin1(row.typed)), row.port) << row.typed;
    // The picker's choices: no empty name, ascending.
    EXPECT_EQ(AudioConsolePreferencesSection::consoleChoices({QString(), QStringLiteral("B"), QStringLiteral("A")}),
              (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

    LinkControlsRig rig;
    // A small console that greets each connection and keeps its sockets, so the test can count how
    // many are still connected.
    struct FakeConsole {
        QTcpServer server;
        QList<QTcpSocket*> peers;
        int accepted = 0;
        // Closed sockets stay in the list, so the count goes by their state and not by the length
        // of the list.
        int open() const
        {
            int n = 0;
            for (const QTcpSocket* peer : peers)
                n += peer->state() == QAbstractSocket::ConnectedState ? 1 : 0;
            return n;
        }
    };
    FakeConsole first;
    FakeConsole second;
    for (FakeConsole* console : {&first, &second}) {
        // Port 0 lets the system pick a free port, so the two consoles cannot collide with each
        // other or with a running service.
        ASSERT_TRUE(console->server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&console->server, &QTcpServer::newConnection, &console->server, [console] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket* peer = console->server.nextPendingConnection()) {
                ++console->accepted;
                console->peers.append(peer);
                // Two complete lines, each ended by a line break, sent at once without waiting for
                // a request.
                peer->write("OK devinfo productname \"CL5\"\nNOTIFY sscurrent_ex MIXER:Lib/Scene 12\n");
            }
        });
    }
    AudioConsolesPreferencesTab page(rig.console.get());
    AudioConsolePreferencesSection* card = page.section();
    card->loadFields();
    // With no port stored the field stays empty and the default appears only as its placeholder,
    // so the default is not mistaken for a choice.
    EXPECT_EQ(card->portField()->text(), QString());
    EXPECT_EQ(card->portField()->placeholderText(), QStringLiteral("49280"));
    EXPECT_TRUE(card->helpText().endsWith(QStringLiteral("TCP 49280.")));
    EXPECT_EQ(card->statusText(), QStringLiteral("Off"));
    EXPECT_FALSE(card->applyButton()->isEnabled());
    EXPECT_TRUE(card->lastText().isEmpty());

    // Typing alone changes nothing; Return applies.
    card->hostField()->setText(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(rig.console->host(), QString());
    // Stores the host while the link is still off; the connection is made only after the switch
    // below.
    returnIn(card->hostField(), QStringLiteral("127.0.0.1"));
    returnIn(card->portField(), QString::number(first.server.serverPort()));
    card->enableSwitch()->click();
    EXPECT_TRUE(rig.console->enabled());
    // Waits for the second of the two lines, so the first has surely arrived when the next check
    // looks at the start of the text.
    ASSERT_TRUE(test::waitUntil([&] { return card->lastText().contains(QStringLiteral("sscurrent_ex")); }));
    EXPECT_TRUE(card->lastText().startsWith(QStringLiteral("Last: OK devinfo productname \"CL5\"")));
    EXPECT_EQ(card->statusText(), QStringLiteral("Connected"));

    // No Return this time: the new port has to be picked up by the button.
    card->portField()->setText(QString::number(second.server.serverPort()));
    card->applyButton()->click();
    // Both conditions are needed. The new connection alone would not show that the old one was
    // closed.
    ASSERT_TRUE(test::waitUntil([&] { return second.open() == 1 && first.open() == 0; }));
    // The port is compared as an optional, so a key that was never written fails too.
    EXPECT_EQ(rig.defaults.integerValue(QStringLiteral("corvallet.audioConsole.port")),
              std::optional<qint64>(second.server.serverPort()));
    EXPECT_EQ(rig.console->host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(second.open(), 1);

    card->enableSwitch()->click();
    EXPECT_FALSE(rig.console->enabled());
    EXPECT_EQ(card->statusText(), QStringLiteral("Off"));
    EXPECT_FALSE(card->applyButton()->isEnabled());
}

// Companion's library: typed IDs join it (with or without the reference
// brackets), chosen entries leave it and the store, and the re-scan waits
// while the link is off.
TEST(ShowControlLinkControls, CompanionsVariableLibraryIsEditedInPlace)
{
    LinkControlsRig rig;
    // Already in ascending order, which the table keeps; the row numbers used further down rely on
    // it.
    rig.companion->setKnownIDs({QStringLiteral("internal:time_hms"), QStringLiteral("obs:scene")});
    auto tab = rig.companionTab();
    CompanionPreferencesTab* companion = tab.get();
    CompanionVariableLibrary* library = companion->library();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->table()->topLevelItemCount(), 2);
    // The link is off, so there is nothing to scan, and no row is selected that could be removed.
    EXPECT_FALSE(library->rescanButton()->isEnabled());
    EXPECT_FALSE(library->removeButton()->isEnabled());

    // The brackets are stripped before the ID is stored. An ID needs a colon between its two
    // parts, so the next entry is refused and the library ends up with three IDs, not four.
    library->addField()->setText(QStringLiteral("$(atem:program)"));
    library->addButton()->click();
    library->addField()->setText(QStringLiteral("no colon"));
    library->addButton()->click();
    EXPECT_EQ(rig.companion->knownIDs(), (QStringList{QStringLiteral("atem:program"), QStringLiteral("internal:time_hms"),
                                                      QStringLiteral("obs:scene")}));
    ASSERT_EQ(library->table()->topLevelItemCount(), 3);
    EXPECT_EQ(library->table()->topLevelItem(0)->text(0), QStringLiteral("atem:program"));

    EXPECT_EQ(library->countText(), QStringLiteral("3"));
    EXPECT_FALSE(library->showsEmptyState());
    // Normalizing does not make an ID valid: "pgm1" has no brackets to strip and still lacks a
    // colon.
    EXPECT_FALSE(CompanionVariableLibrary::isValidID(CompanionVariableLibrary::normalizedID(QStringLiteral("pgm1"))));
    EXPECT_EQ(CompanionVariableLibrary::normalizedID(QStringLiteral("  $(atem:pgm1_input) ")), QStringLiteral("atem:pgm1_input"));
    // The filter matches IDs and values, ignoring case; the count stays.
    library->filterField()->setText(QStringLiteral("OBS"));
    EXPECT_EQ(library->shownIDs(), QStringList{QStringLiteral("obs:scene")});
    EXPECT_EQ(library->countText(), QStringLiteral("3"));
    library->filterField()->setText(QStringLiteral("nothing like it"));
    // A filter that matches nothing leaves the list blank, but the empty state is kept for a
    // library that really has no entries.
    EXPECT_TRUE(library->shownIDs().isEmpty());
    EXPECT_FALSE(library->showsEmptyState());
    // The filter has to be cleared first, so that the rows below are again the full sorted list.
    library->filterField()->clear();

    // Rows 0 and 2 are atem:program and obs:scene, so only the middle entry may remain. Choosing
    // rows that are not neighbours shows that removal works by entry and not by a range.
    library->table()->topLevelItem(0)->setSelected(true);
    library->table()->topLevelItem(2)->setSelected(true);
    EXPECT_TRUE(library->removeButton()->isEnabled());
    library->removeButton()->click();
    EXPECT_EQ(rig.companion->knownIDs(), (QStringList{QStringLiteral("internal:time_hms")}));
    // The removal has to reach the store as well, otherwise the entries would come back at the
    // next start.
    EXPECT_EQ(rig.defaults.stringArrayValue(QStringLiteral("corvallet.companion.knownIDs")),
              std::optional<QStringList>(QStringList{QStringLiteral("internal:time_hms")}));
    EXPECT_EQ(library->table()->topLevelItemCount(), 1);
    // Emptied through the link and not the library's buttons, so the library has to follow changes
    // made elsewhere.
    rig.companion->setKnownIDs({});
    EXPECT_TRUE(library->showsEmptyState());
    EXPECT_EQ(library->countText(), QStringLiteral("0"));
}

// The re-scan against a Companion on 127.0.0.1: the references of the
// overlay texts and what Companion lists both join the library, and the
// button waits until the scan is done.
TEST(ShowControlLinkControls, CompanionsRescanTakesOverlayReferencesAndWhatCompanionLists)
{
    test::FakeCompanionServer server;
    // Label and variable are joined with a colon, so this reply yields desk:scene.
    server.answer(QStringLiteral("/variables/connection"), 200, R"({"data":[{"label":"desk","variables":["scene"]}]})");
    LinkControlsRig rig;
    Environment env;
    env.companion = rig.companion.get();
    // The second argument supplies the overlay texts. Their reference stage:act is not in the
    // server's reply, so each of the two IDs has its own source.
    CompanionPreferencesTab tab(env, [] { return QStringList{QStringLiteral("Act $(stage:act) now")}; });
    CompanionPreferencesTab* companion = &tab;
    CompanionVariableLibrary* library = companion->library();
    ASSERT_NE(library, nullptr);
    // The port goes in before polling starts, so the first request already reaches the fake
    // server.
    enterInto(companion->portField(), QString::number(server.port()));
    companion->pollSwitch()->click();
    ASSERT_TRUE(test::waitUntil([&] { return rig.companion->isConnected(); }));
    // The first poll discovers on its own; the library is emptied to see the re-scan fill it.
    ASSERT_TRUE(test::waitUntil([&] { return rig.companion->knownIDs().contains(QStringLiteral("desk:scene")); }));
    // desk:scene is there from the first poll, so without emptying the library its presence below
    // would prove nothing.
    rig.companion->setKnownIDs({});
    ASSERT_TRUE(library->rescanButton()->isEnabled());
    library->rescanButton()->click();
    // The state has to change within the click itself, so that a second click cannot start another
    // scan.
    EXPECT_TRUE(library->isRescanning());
    EXPECT_FALSE(library->rescanButton()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !library->isRescanning(); }));
    EXPECT_TRUE(rig.companion->knownIDs().contains(QStringLiteral("stage:act")));
    EXPECT_TRUE(rig.companion->knownIDs().contains(QStringLiteral("desk:scene")));
    // An ID used in an overlay text also has to be among the wanted ones, not just be known.
    EXPECT_TRUE(rig.companion->wantedIDs().contains(QStringLiteral("stage:act")));
    EXPECT_TRUE(library->rescanButton()->isEnabled());
    QStringList shown;
    for (int i = 0; i < library->table()->topLevelItemCount(); ++i)
        shown.append(library->table()->topLevelItem(i)->text(0));
    // Compares the order too: the table must list the IDs exactly as the manager keeps them.
    EXPECT_EQ(shown, rig.companion->knownIDs());
    companion->pollSwitch()->click();
    EXPECT_FALSE(library->rescanButton()->isEnabled());
}

// The Companion tab: the badge and status follow the link; the host is
// written when its editing ends (never half-typed); the port and interval
// texts are read as ASCII integers in range, anything else leaves them.
TEST(ShowControlLinkControls, TheCompanionTabWritesWhatEditingEndsWithAndShowsTheLink)
{
    // One text is read by two rules: a port is 1 to 65535, an interval at least 50 with no limit
    // at 65535. So "49" is a port but no interval, and "65536" the reverse. 2147483648 no longer
    // fits a 32-bit integer and is refused by both.
    const struct {
        const char* typed;
        std::optional<int> port;
        std::optional<int> interval;
    } rows[] = {{"0", std::nullopt, std::nullopt},          {"65536", std::nullopt, 65536},
                {"80a", std::nullopt, std::nullopt},        {" 8000", std::nullopt, std::nullopt},
                {"", std::nullopt, std::nullopt},           {"+8000", 8000, 8000},
                {"65535", 65535, 65535},                    {"49", 49, std::nullopt},
                {"50", 50, 50},                             {"-5", std::nullopt, std::nullopt},
                {"2147483648", std::nullopt, std::nullopt}, {"\u0668\u0660\u0660\u0660", std::nullopt, std::nullopt}};
    for (const auto& row : rows) {
        EXPECT_EQ(CompanionPreferencesTab::portFromText(QString::fromUtf8(row.typed)), row.port) << row.typed;
        EXPECT_EQ(CompanionPreferencesTab::intervalFromText(QString::fromUtf8(row.typed)), row.interval) << row.typed;
    }
    EXPECT_EQ(CompanionPreferencesTab::feedbackLogLine(8001, QStringLiteral("127.0.0.1"), 8002),
              QStringLiteral("Companion ports, commands arrive on the OSC Control listener IN :8001 (enable it in OSC "
                             "Control); feedback published OUT to 127.0.0.1:8002; variables polled from Companion HTTP. "
                             "On one machine the control-IN and feedback ports must differ."));

    test::FakeCompanionServer server;
    // An empty list is still a valid reply, enough for the link to count as connected.
    server.answer(QStringLiteral("/variables/connection"), 200, R"({"data":[]})");
    LinkControlsRig rig;
    Environment env;
    env.companion = rig.companion.get();
    CompanionPreferencesTab tab(env);
    EXPECT_EQ(tab.badgeText(), QStringLiteral("Off"));
    EXPECT_TRUE(tab.pollFields()->isHidden());
    tab.pollSwitch()->click();
    EXPECT_TRUE(rig.companion->enabled());
    EXPECT_FALSE(tab.pollFields()->isHidden());
    // Typing changes nothing until the field's editing ends.
    tab.hostField()->setText(QStringLiteral("192.168.1.1"));
    // The link still has its initial host. Writing each keystroke would send the polling to half
    // an address.
    EXPECT_EQ(rig.companion->host(), QStringLiteral("127.0.0.1"));
    enterInto(tab.hostField(), QStringLiteral("127.0.0.1"));
    enterInto(tab.portField(), QString::number(server.port()));
    EXPECT_EQ(rig.companion->port(), server.port());
    enterInto(tab.intervalField(), QStringLiteral("49"));
    // 49 is below the minimum, so the initial interval of 200 ms stays; the refused text is not
    // raised to 50.
    EXPECT_EQ(rig.companion->pollIntervalMs(), 200);
    enterInto(tab.intervalField(), QStringLiteral("1000"));
    EXPECT_EQ(rig.companion->pollIntervalMs(), 1000);
    ASSERT_TRUE(test::waitUntil([&] { return rig.companion->isConnected(); }));
    EXPECT_EQ(tab.badgeText(), QStringLiteral("Connected"));
    // The status names the address really in use, so the port is taken from the server and not
    // written out.
    EXPECT_EQ(tab.statusText(), QStringLiteral("Connected \u00B7 127.0.0.1:%1").arg(server.port()));
    tab.pollSwitch()->click();
    EXPECT_EQ(tab.badgeText(), QStringLiteral("Off"));
    EXPECT_TRUE(tab.pollFields()->isHidden());
}

}  // namespace ShowControlLinkControlsTest_cpp
