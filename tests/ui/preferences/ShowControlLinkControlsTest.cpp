// The links' own controls on the show control page beyond address and port:
// further QLab computers, Pixera's timeline following, the audio console's type and recent lines, and Companion's
// variable library. Each control is driven as the operator would and checked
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
#include "ui/preferences/CompanionVariableLibrary.h"
#include "ui/preferences/LinkSettingsCard.h"
#include "ui/preferences/QLabInstancesList.h"
#include "ui/preferences/ShowControlPreferencesTab.h"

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
        audit.setLogHandler([](const QString&, const QString&) {});
        qlab = std::make_unique<QLabManager>(defaults, secrets, scheduler);
        pixera = std::make_unique<PixeraManager>(PixeraManager::Environment{&defaults, &scheduler, &audit, &hub});
        console = std::make_unique<AudioConsoleManager>(AudioConsoleManager::Environment{&defaults, &scheduler});
        companion = std::make_unique<CompanionManager>(CompanionManager::Environment{&defaults, &scheduler});
    }

    std::unique_ptr<ShowControlPreferencesTab> tab()
    {
        Environment env;
        env.qlab = qlab.get();
        env.pixera = pixera.get();
        env.audioConsole = console.get();
        env.companion = companion.get();
        return std::make_unique<ShowControlPreferencesTab>(env, nullptr);
    }
};

void enterInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->setText(text);
    emit field->editingFinished();
    field->clearFocus();
}

QStringList titles(const QComboBox* menu)
{
    QStringList list;
    for (int i = 0; i < menu->count(); ++i)
        list.append(menu->itemText(i));
    return list;
}

}  // namespace

// Up to three further QLab computers: each has its own card whose settings
// reach that link; the add button stops at four links and comes back when
// one is removed, whose settings then leave the store.
TEST(ShowControlLinkControls, FurtherQLabComputersAreAddedEditedAndRemoved)
{
    LinkControlsRig rig;
    auto tab = rig.tab();
    auto* list = tab->card(QStringLiteral("QLab"))->findChild<QLabInstancesList*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 0);
    for (int added = 1; added <= 3; ++added) {
        ASSERT_TRUE(list->addButton()->isEnabled()) << added;
        list->addButton()->click();
        EXPECT_EQ(list->count(), added);
        EXPECT_EQ(int(rig.qlab->extraInstances().size()), added);
    }
    EXPECT_FALSE(list->addButton()->isEnabled());  // four QLab links in all
    list->addButton()->click();
    EXPECT_EQ(rig.qlab->extraInstances().size(), 3u);

    QLabManager* second = rig.qlab->extraInstances()[1];
    LinkSettingsCard* card = list->instanceCard(1);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->field(QStringLiteral("Name"))->text(), QStringLiteral("3"));
    enterInto(card->field(QStringLiteral("Name")), QStringLiteral("Video"));
    enterInto(card->field(QStringLiteral("Host")), QStringLiteral(" 10.0.0.7 "));
    enterInto(card->field(QStringLiteral("QLab port")), QStringLiteral("53100"));
    enterInto(card->field(QStringLiteral("Passcode")), QStringLiteral("4321"));
    EXPECT_EQ(second->label(), QStringLiteral("Video"));
    EXPECT_EQ(card->title(), QStringLiteral("QLab Video"));
    EXPECT_EQ(second->host(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(second->qlabPort(), 53100);
    EXPECT_EQ(second->passcode(), QStringLiteral("4321"));
    const QString key = second->storageKey();
    EXPECT_EQ(rig.defaults.stringValue(key + QStringLiteral(".host")), std::optional<QString>(QStringLiteral("10.0.0.7")));
    for (const QString& stored : rig.defaults.dictionaryRepresentation().keys())
        EXPECT_FALSE(stored.contains(QStringLiteral("passcode"))) << stored.toStdString();

    const QString removedID = second->instanceID();
    list->removeButton(1)->click();
    test::processEvents();
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(rig.qlab->extraInstances().size(), 2u);
    for (const QLabManager* left : rig.qlab->extraInstances())
        EXPECT_NE(left->instanceID(), removedID);
    EXPECT_FALSE(rig.defaults.contains(key + QStringLiteral(".host")));
    EXPECT_FALSE(rig.defaults.contains(key + QStringLiteral(".label")));
    EXPECT_TRUE(list->addButton()->isEnabled());
    // The cards left belong to the links left.
    EXPECT_EQ(list->instanceCard(1)->field(QStringLiteral("Name"))->text(), rig.qlab->extraInstances()[1]->label());
}

// Pixera's API switch and the frame rate assumed when Pixera gives none: only
// a finite rate between 1 and 240, typed with a dot, is taken.
TEST(ShowControlLinkControls, PixeraFollowsItsTimelineAndTakesOnlyASaneAssumedRate)
{
    LinkControlsRig rig;
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    rig.pixera->setApiPort(closedPort);
    auto tab = rig.tab();
    LinkSettingsCard* card = tab->card(QStringLiteral("Pixera"));
    QCheckBox* follow = card->check(QStringLiteral("Follow the timeline"));
    ASSERT_NE(follow, nullptr);
    EXPECT_FALSE(follow->isChecked());
    EXPECT_FALSE(card->detailText()->isVisibleTo(card));
    follow->click();
    EXPECT_TRUE(rig.pixera->pollEnabled());
    EXPECT_EQ(rig.defaults.boolValue(QStringLiteral("corvallet.pixera.pollEnabled")), std::optional<bool>(true));
    EXPECT_EQ(card->detailText()->text(),
              QStringLiteral("Timeline: API not connected (127.0.0.1:%1)").arg(closedPort));

    QLineEdit* rate = card->field(QStringLiteral("Assumed frame rate"));
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->text(), QStringLiteral("30"));
    const struct {
        const char* typed;
        double kept;
        const char* shown;
    } rows[] = {
        {"25", 25, "25"},       {"29.97", 29.97, "29.97"}, {"29,97", 29.97, "29.97"}, {"0", 29.97, "29.97"},
        {"nan", 29.97, "29.97"}, {"inf", 29.97, "29.97"},   {"1000", 29.97, "29.97"}, {" 50 ", 50, "50"},
    };
    for (const auto& row : rows) {
        enterInto(rate, QString::fromLatin1(row.typed));
        EXPECT_DOUBLE_EQ(rig.pixera->assumedFps(), row.kept) << row.typed;
        EXPECT_EQ(rate->text(), QString::fromLatin1(row.shown)) << row.typed;
    }
    follow->click();
    EXPECT_FALSE(rig.pixera->pollEnabled());
    EXPECT_TRUE(card->detailText()->text().isEmpty());
}

// The audio console's type, and the lines a console sent last shown under
// its status: a console on 127.0.0.1 answering the link's device query.
TEST(ShowControlLinkControls, TheAudioConsoleShowsItsTypeAndTheLinesItSent)
{
    LinkControlsRig rig;
    QTcpServer console;
    ASSERT_TRUE(console.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> peers;
    QObject::connect(&console, &QTcpServer::newConnection, &console, [&] {
        while (QTcpSocket* peer = console.nextPendingConnection()) {
            peers.append(peer);
            peer->write("OK devinfo productname \"CL5\"\nNOTIFY sscurrent_ex MIXER:Lib/Scene 12\n");
        }
    });
    auto tab = rig.tab();
    LinkSettingsCard* card = tab->card(QStringLiteral("Audio console"));
    QComboBox* type = card->choice(QStringLiteral("Console"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(titles(type), (QStringList{QStringLiteral("Yamaha (RCP)")}));
    ASSERT_NE(card->detailText(), nullptr);
    EXPECT_FALSE(card->detailText()->isVisibleTo(card));

    enterInto(card->field(QStringLiteral("Host")), QStringLiteral("127.0.0.1"));
    enterInto(card->field(QStringLiteral("Port")), QString::number(console.serverPort()));
    card->toggle()->click();
    ASSERT_TRUE(test::waitUntil([&] { return card->detailText()->text().contains(QStringLiteral("sscurrent_ex")); }))
        << card->detailText()->text().toStdString();
    EXPECT_TRUE(card->detailText()->text().startsWith(QStringLiteral("OK devinfo productname \"CL5\"\n")));
    EXPECT_TRUE(card->detailText()->isVisibleTo(card));
    EXPECT_EQ(type->currentData().toString(), QStringLiteral("yamahaRCP"));
    card->toggle()->click();
    EXPECT_FALSE(rig.console->enabled());
}

// Companion's library: typed IDs join it (with or without the reference
// brackets), chosen entries leave it and the store, and the re-scan waits
// while the link is off.
TEST(ShowControlLinkControls, CompanionsVariableLibraryIsEditedInPlace)
{
    LinkControlsRig rig;
    rig.companion->setKnownIDs({QStringLiteral("internal:time_hms"), QStringLiteral("obs:scene")});
    auto tab = rig.tab();
    LinkSettingsCard* card = tab->card(QStringLiteral("Companion"));
    auto* library = card->findChild<CompanionVariableLibrary*>();
    ASSERT_NE(library, nullptr);
    ASSERT_NE(card->field(QStringLiteral("Poll every (ms)")), nullptr);
    EXPECT_EQ(library->table()->topLevelItemCount(), 2);
    EXPECT_FALSE(library->rescanButton()->isEnabled());
    EXPECT_FALSE(library->removeButton()->isEnabled());

    library->addField()->setText(QStringLiteral("$(atem:program)"));
    library->addButton()->click();
    library->addField()->setText(QStringLiteral("no colon"));
    library->addButton()->click();
    EXPECT_EQ(rig.companion->knownIDs(), (QStringList{QStringLiteral("atem:program"), QStringLiteral("internal:time_hms"),
                                                      QStringLiteral("obs:scene")}));
    ASSERT_EQ(library->table()->topLevelItemCount(), 3);
    EXPECT_EQ(library->table()->topLevelItem(0)->text(0), QStringLiteral("atem:program"));

    library->table()->topLevelItem(0)->setSelected(true);
    library->table()->topLevelItem(2)->setSelected(true);
    EXPECT_TRUE(library->removeButton()->isEnabled());
    library->removeButton()->click();
    EXPECT_EQ(rig.companion->knownIDs(), (QStringList{QStringLiteral("internal:time_hms")}));
    EXPECT_EQ(rig.defaults.stringArrayValue(QStringLiteral("corvallet.companion.knownIDs")),
              std::optional<QStringList>(QStringList{QStringLiteral("internal:time_hms")}));
    EXPECT_EQ(library->table()->topLevelItemCount(), 1);
}

// The re-scan against a Companion on 127.0.0.1: the references of the
// overlay texts and what Companion lists both join the library, and the
// button waits until the scan is done.
TEST(ShowControlLinkControls, CompanionsRescanTakesOverlayReferencesAndWhatCompanionLists)
{
    test::FakeCompanionServer server;
    server.answer(QStringLiteral("/variables/connection"), 200, R"({"data":[{"label":"desk","variables":["scene"]}]})");
    LinkControlsRig rig;
    Environment env;
    env.companion = rig.companion.get();
    ShowControlPreferencesTab tab(env, nullptr, [] { return QStringList{QStringLiteral("Act $(stage:act) now")}; });
    LinkSettingsCard* card = tab.card(QStringLiteral("Companion"));
    auto* library = card->findChild<CompanionVariableLibrary*>();
    ASSERT_NE(library, nullptr);
    enterInto(card->field(QStringLiteral("Port")), QString::number(server.port()));
    card->toggle()->click();
    ASSERT_TRUE(test::waitUntil([&] { return rig.companion->isConnected(); }));
    // The first poll discovers on its own; the library is emptied to see the re-scan fill it.
    ASSERT_TRUE(test::waitUntil([&] { return rig.companion->knownIDs().contains(QStringLiteral("desk:scene")); }));
    rig.companion->setKnownIDs({});
    ASSERT_TRUE(library->rescanButton()->isEnabled());
    library->rescanButton()->click();
    EXPECT_TRUE(library->isRescanning());
    EXPECT_FALSE(library->rescanButton()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !library->isRescanning(); }));
    EXPECT_TRUE(rig.companion->knownIDs().contains(QStringLiteral("stage:act")));
    EXPECT_TRUE(rig.companion->knownIDs().contains(QStringLiteral("desk:scene")));
    EXPECT_TRUE(rig.companion->wantedIDs().contains(QStringLiteral("stage:act")));
    EXPECT_TRUE(library->rescanButton()->isEnabled());
    QStringList shown;
    for (int i = 0; i < library->table()->topLevelItemCount(); ++i)
        shown.append(library->table()->topLevelItem(i)->text(0));
    EXPECT_EQ(shown, rig.companion->knownIDs());
    card->toggle()->click();
    EXPECT_FALSE(library->rescanButton()->isEnabled());
}

}  // namespace ShowControlLinkControlsTest_cpp
