// The running application's show chat: the "Show Chat" window from the View
// menu, the chat's peer mesh with another station over TLS on this machine
// (messages and stage messages both ways), and the alert flash over the crew
// monitor window for a crew member's alert.
#include "WiredApp.h"

#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "app/wiring/AppWiringShowChat.h"
#include "appstate/AppState.h"
#include "chat/ChatManager.h"
#include "chat/CuepointCaller.h"
#include "cues/CueManager.h"
#include "foundation/AppInfo.h"
#include "model/NoteEvent.h"
#include "support/LogCapture.h"
#include "cloudnotes/NotesCloudClient.h"
#include "project/ProjectManager.h"
#include "notesserver/NotesServer.h"
#include "shared-client/mesh/MeshWireReader.h"
#include "shared-client/mesh/TlsPeerChatMesh.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "ui/chat/ChatPanelView.h"
#include "ui/chat/MacAlertFlash.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QSslSocket>

namespace corvallet {
namespace AppShowChatTest_cpp {

namespace {

CorvalletKit::TlsPeerChatMesh::Options showChatLoopbackMesh()
{
    CorvalletKit::TlsPeerChatMesh::Options options;
    options.listenAddress = QHostAddress::LocalHost;
    options.discovery = false;
    return options;
}

// The chat's meshes listen on this machine's loopback only; `made` follows
// the newest.
void useLoopbackMeshes(ChatManager& chat, const std::shared_ptr<std::weak_ptr<CorvalletKit::TlsPeerChatMesh>>& made)
{
    chat.setMeshFactory([factory = CorvalletKit::TlsPeerChatMesh::factory(showChatLoopbackMesh()), made] {
        std::shared_ptr<CorvalletKit::PeerChatMesh> mesh = factory();
        *made = std::dynamic_pointer_cast<CorvalletKit::TlsPeerChatMesh>(mesh);
        return mesh;
    });
}

TEST(AppShowChat, TheChatWindowAndItsMeshReachTheCrewBothWays)
{
    test::WiredApp app([](UserDefaults& defaults) { defaults.set(QStringLiteral("crew.discovery"), false); },
                       test::WiredApp::Windows::shownMainWindow);
    ChatManager& chat = app.managers->chatManager();
    ProjectManager& project = app.managers->projectManager();
    CorvalletLiveServer& stage = app.managers->stageDisplay();
    ASSERT_TRUE(chat.hasMeshFactory());
    EXPECT_FALSE(chat.meshRunning());

    // View > Show Chat opens the panel; the show's chat is off.
    QMenu* view = app.delegate->commands()->menuBar()->menu(QStringLiteral("View"));
    ASSERT_NE(view, nullptr);
    QAction* item = view->findChild<QAction*>(QStringLiteral("showChatAction"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Show Chat"));
    item->trigger();
    auto* panel = qobject_cast<ChatPanelView*>(app.registry.window(QStringLiteral("show-chat")));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Show Chat"));
    EXPECT_EQ(panel->content(), ChatPanelView::Content::chatOff);

    // Chat on: the mesh starts (on this machine's loopback here) and the panel shows the live chat.
    auto made = std::make_shared<std::weak_ptr<CorvalletKit::TlsPeerChatMesh>>();
    useLoopbackMeshes(chat, made);
    // Project Settings > Show Chat turns the show's chat on.
    app.registry.open(QStringLiteral("project-settings"));
    QWidget* settings = app.registry.window(QStringLiteral("project-settings"));
    ASSERT_NE(settings, nullptr);
    auto* chatBox = settings->findChild<QCheckBox*>(QStringLiteral("showChatEnabled"));
    ASSERT_NE(chatBox, nullptr);
    EXPECT_FALSE(chatBox->isChecked());
    chatBox->click();
    EXPECT_TRUE(project.chatEnabled());
    settings->findChild<QCheckBox*>(QStringLiteral("callerEnabled"))->click();
    EXPECT_TRUE(project.callerEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return chat.meshRunning() && panel->content() == ChatPanelView::Content::live; }));
    ASSERT_TRUE(test::waitUntil([&] { return made->lock() && made->lock()->port() != 0; }));
    const auto mine = made->lock();
    EXPECT_TRUE(mine->peerName().startsWith(QStringLiteral("Corvallet on ") + AppInfo::computerName()));

    CorvalletKit::TlsPeerChatMesh booth(showChatLoopbackMesh());
    QList<CorvalletKit::ChatMessage> heard;
    QList<QVariantMap> stageHeard;
    booth.onMessage = [&](const CorvalletKit::ChatMessage& m) { heard.append(m); };
    booth.onStageMessage = [&](const QVariantMap& m) { stageHeard.append(m); };
    booth.start(QStringLiteral("Booth"));
    ASSERT_TRUE(test::waitUntil([&] { return booth.port() != 0; }));
    mine->connectToPeer(booth.peerName(), QStringLiteral("127.0.0.1"), booth.port());
    booth.connectToPeer(mine->peerName(), QStringLiteral("127.0.0.1"), mine->port());
    ASSERT_TRUE(test::waitUntil([&] { return chat.meshPeerCount() == 1 && booth.peerCount() == 1; }));
    EXPECT_EQ(app.managers->notesCloudClient().meshPeerCount(), 1);

    // The operator writes in the panel; the station hears it.
    panel->setDraft(QStringLiteral("Places please"));
    panel->setRequireAck(true);
    panel->sendDraft();
    ASSERT_TRUE(test::waitUntil([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard.last().body, QStringLiteral("Places please"));
    EXPECT_TRUE(heard.last().needsAck);

    // The station writes; the panel lists it.
    CorvalletKit::ChatMessage fly;
    fly.id = QStringLiteral("booth-1");
    fly.authorName = QStringLiteral("Jo");
    fly.authorRole = QStringLiteral("Fly");
    fly.department = QStringLiteral("automation");
    fly.body = QStringLiteral("Fly ready");
    fly.createdAtEpoch = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    booth.sendMessage(fly);
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<QWidget*> rows = panel->rows();
        return !rows.isEmpty() && rows.last()->property("messageId").toString() == QStringLiteral("booth-1");
    }));

    // Stage messages: the operator's text goes out; a peer's command is carried out.
    ASSERT_TRUE(test::waitUntil([&] { return stage.isPinLoaded(); }));
    stage.showOperatorText(QStringLiteral("Hold"), QStringLiteral("#FF0000"), std::nullopt, true, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !stageHeard.isEmpty(); }));
    EXPECT_EQ(stageHeard.last().value(QStringLiteral("text")).toString(), QStringLiteral("Hold"));
    EXPECT_TRUE(stageHeard.last().value(QStringLiteral("current")).toBool());
    // A peer's command needs the stage display's PIN: none set, none is taken.
    booth.sendStageMessage({{QStringLiteral("id"), QStringLiteral("s0")},
                            {QStringLiteral("action"), QStringLiteral("clear")}});
    stage.setPin(QStringLiteral("2468"));
    booth.sendStageMessage({{QStringLiteral("id"), QStringLiteral("s1")},
                            {QStringLiteral("action"), QStringLiteral("custom")},
                            {QStringLiteral("text"), QStringLiteral("Go now")},
                            {QStringLiteral("pin"), QStringLiteral("2468")}});
    ASSERT_TRUE(test::waitUntil([&] { return stage.operatorMessageText() == QStringLiteral("Go now"); }));
    stage.setPin(QString());

    // Chat off: the mesh stops.
    project.setChatEnabled(false);
    ASSERT_TRUE(test::waitUntil([&] { return !chat.meshRunning() && booth.peerCount() == 0; }));
    EXPECT_EQ(panel->content(), ChatPanelView::Content::chatOff);
}

// Where Live Notes has a PIN, the show's chat over the mesh is the crew's:
// a station is linked, and heard, only once it proved that PIN.
TEST(AppShowChat, WhereLiveNotesHasAPinOnlyStationsThatGiveItAreHeardOnTheMesh)
{
    test::WiredApp app([](UserDefaults& defaults) { defaults.set(QStringLiteral("crew.discovery"), false); });
    ChatManager& chat = app.managers->chatManager();
    NotesServer& notes = app.managers->notesServer();
    ASSERT_TRUE(test::waitUntil([&] { return notes.isPinLoaded(); }));
    ASSERT_TRUE(notes.setPin(QStringLiteral("4821")));
    auto made = std::make_shared<std::weak_ptr<CorvalletKit::TlsPeerChatMesh>>();
    useLoopbackMeshes(chat, made);
    app.managers->projectManager().setChatEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return made->lock() && made->lock()->port() != 0; }));
    const auto mine = made->lock();

    // A stranger's "evacuate stage", straight after the TLS handshake.
    QSslSocket stranger;
    stranger.setPeerVerifyMode(QSslSocket::VerifyNone);
    stranger.connectToHostEncrypted(QStringLiteral("127.0.0.1"), mine->port());
    ASSERT_TRUE(test::waitUntil([&] { return stranger.isEncrypted(); }));
    stranger.write(CorvalletKit::MeshWireReader::wrap(
        R"({"t":"msg","m":{"id":"x1","authorName":"Stage Manager","body":"evacuate stage","needsAck":true}})", 1 << 20));
    ASSERT_TRUE(test::waitUntil([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }));

    struct Booth {
        CorvalletKit::TlsPeerChatMesh mesh{showChatLoopbackMesh()};
        explicit Booth(const QString& name, const QString& pin)
        {
            mesh.showPin = [pin] { return std::optional<QString>(pin); };
            mesh.start(name);
        }
    };
    Booth wrong(QStringLiteral("Booth A"), QStringLiteral("1111"));
    Booth right(QStringLiteral("Booth B"), QStringLiteral("4821"));
    for (Booth* booth : {&wrong, &right}) {
        ASSERT_TRUE(test::waitUntil([&] { return booth->mesh.port() != 0; }));
        mine->connectToPeer(booth->mesh.peerName(), QStringLiteral("127.0.0.1"), booth->mesh.port());
        booth->mesh.connectToPeer(mine->peerName(), QStringLiteral("127.0.0.1"), mine->port());
    }
    ASSERT_TRUE(test::waitUntil([&] { return right.mesh.peerCount() == 1 && chat.meshPeerCount() == 1; }));
    CorvalletKit::ChatMessage line;
    line.id = QStringLiteral("booth-b-1");
    line.authorName = QStringLiteral("Jo");
    line.body = QStringLiteral("Fly ready");
    line.createdAtEpoch = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    right.mesh.sendMessage(line);
    line.id = QStringLiteral("booth-a-1");
    line.body = QStringLiteral("evacuate stage");
    wrong.mesh.sendMessage(line);
    ASSERT_TRUE(test::waitUntil([&] { return !chat.messages().isEmpty(); }));
    test::processEvents(20);
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages().first().body, QStringLiteral("Fly ready"));
    EXPECT_EQ(wrong.mesh.peerCount(), 0);
    EXPECT_EQ(chat.meshPeerCount(), 1);
    app.managers->projectManager().setChatEnabled(false);
    notes.setPin(QString());
}

// A new Live Notes PIN ends the chat's mesh links made under the old one,
// whoever made the mesh: a station that keeps the old PIN stays out, one
// given the new PIN links again by itself.
TEST(AppShowChat, ANewLiveNotesPinEndsTheMeshLinksMadeUnderTheOldOne)
{
    test::WiredApp app([](UserDefaults& defaults) { defaults.set(QStringLiteral("crew.discovery"), false); });
    ChatManager& chat = app.managers->chatManager();
    NotesServer& notes = app.managers->notesServer();
    ASSERT_TRUE(test::waitUntil([&] { return notes.isPinLoaded(); }));
    ASSERT_TRUE(notes.setPin(QStringLiteral("4821")));
    auto made = std::make_shared<std::weak_ptr<CorvalletKit::TlsPeerChatMesh>>();
    useLoopbackMeshes(chat, made);
    app.managers->projectManager().setChatEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return made->lock() && made->lock()->port() != 0; }));
    const auto mine = made->lock();

    struct Booth {
        CorvalletKit::TlsPeerChatMesh mesh{showChatLoopbackMesh()};
        std::shared_ptr<QString> pin;
        explicit Booth(const QString& name, const QString& showPin) : pin(std::make_shared<QString>(showPin))
        {
            mesh.showPin = [p = pin] { return std::optional<QString>(*p); };
            mesh.start(name);
        }
    };
    Booth old(QStringLiteral("Booth A"), QStringLiteral("4821"));
    Booth crew(QStringLiteral("Booth B"), QStringLiteral("4821"));
    for (Booth* booth : {&old, &crew}) {
        ASSERT_TRUE(test::waitUntil([&] { return booth->mesh.port() != 0; }));
        booth->mesh.connectToPeer(mine->peerName(), QStringLiteral("127.0.0.1"), mine->port());
    }
    ASSERT_TRUE(test::waitUntil([&] { return old.mesh.peerCount() == 1 && crew.mesh.peerCount() == 1 && chat.meshPeerCount() == 2; }));

    ASSERT_TRUE(notes.setPin(QStringLiteral("1357")));
    ASSERT_TRUE(test::waitUntil([&] { return chat.meshPeerCount() == 0 && old.mesh.peerCount() == 0 && crew.mesh.peerCount() == 0; }));
    *crew.pin = QStringLiteral("1357");
    ASSERT_TRUE(test::waitUntil([&] { return crew.mesh.peerCount() == 1 && chat.meshPeerCount() == 1; }, std::chrono::seconds(60)));
    CorvalletKit::ChatMessage line;
    line.id = QStringLiteral("booth-b-2");
    line.authorName = QStringLiteral("Jo");
    line.body = QStringLiteral("Back on the new PIN");
    line.createdAtEpoch = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    crew.mesh.sendMessage(line);
    ASSERT_TRUE(test::waitUntil([&] { return !chat.messages().isEmpty(); }));
    EXPECT_EQ(chat.messages().last().body, QStringLiteral("Back on the new PIN"));
    EXPECT_EQ(old.mesh.peerCount(), 0);
    EXPECT_EQ(chat.meshPeerCount(), 1);
    app.managers->projectManager().setChatEnabled(false);
    notes.setPin(QString());
}

TEST(AppShowChat, StageMessagesFromPeersNeedTheStageDisplaysPIN)
{
    test::WiredApp app;
    CorvalletLiveServer& stage = app.managers->stageDisplay();
    ASSERT_TRUE(test::waitUntil([&] { return stage.isPinLoaded(); }));
    const QVariantMap show{{QStringLiteral("action"), QStringLiteral("custom")}, {QStringLiteral("text"), QStringLiteral("Stop")}};
    struct Case {
        QVariantMap extra;
        bool applied;
    };
    // No PIN set: no peer can show that it is one of the crew, so none is
    // taken, neither a message nor a clear nor a show stop.
    stage.setPin(QString());
    stage.showOperatorText(QStringLiteral("Hold"), QString(), std::nullopt, false, std::nullopt);
    for (const QVariantMap& message :
         {show, QVariantMap{{QStringLiteral("action"), QStringLiteral("clear")}},
          QVariantMap{{QStringLiteral("action"), QStringLiteral("preset")}, {QStringLiteral("preset"), QStringLiteral("show-stop")}},
          QVariantMap{{QStringLiteral("action"), QStringLiteral("clear")}, {QStringLiteral("pin"), QString()}}})
        EXPECT_FALSE(applyMeshStageMessage(stage, message)) << message.value(QStringLiteral("action")).toString().toStdString();
    EXPECT_EQ(stage.operatorMessageText(), QStringLiteral("Hold"));
    stage.setPin(QStringLiteral("2468"));
    const Case cases[] = {
        {{}, false},
        {{{QStringLiteral("pin"), QStringLiteral("1111")}}, false},
        {{{QStringLiteral("pin"), QStringLiteral("2468")}, {QStringLiteral("current"), true}}, false},
        {{{QStringLiteral("pin"), 2468}}, false},
        {{{QStringLiteral("pin"), QStringLiteral("2468")}}, true},
    };
    for (const Case& c : cases) {
        stage.clearOperatorMessage();
        QVariantMap message = show;
        message.insert(c.extra);
        EXPECT_EQ(applyMeshStageMessage(stage, message), c.applied) << QVariant(c.extra).toString().toStdString();
        EXPECT_EQ(stage.operatorMessageText() == QStringLiteral("Stop"), c.applied);
    }
    stage.setPin(QString());
}

// Each mesh peer is counted by its own identity: one peer's wrong PINs lock
// only that peer, and a peer that gave the PIN keeps its session (its stage
// messages go through) while another spends the whole guess budget.
TEST(AppShowChat, AMeshPeersStageMessagesGoThroughWhileAnotherPeerGuesses)
{
    test::WiredApp app;
    CorvalletLiveServer& stage = app.managers->stageDisplay();
    ASSERT_TRUE(test::waitUntil([&] { return stage.isPinLoaded(); }));
    stage.setPin(QStringLiteral("2468"));
    const QString key = QString::fromLatin1(CorvalletKit::PeerChatMesh::stagePeerKey);
    const auto from = [&key](const char* peer, const char* pin, const char* text) {
        return QVariantMap{{QStringLiteral("action"), QStringLiteral("custom")},
                           {QStringLiteral("text"), QString::fromLatin1(text)},
                           {QStringLiteral("pin"), QString::fromLatin1(pin)},
                           {key, QString::fromLatin1(peer)}};
    };
    const char* crew = "mesh peer 10.0.0.21";
    const char* second = "mesh peer 10.0.0.22";
    const char* stranger = "mesh peer 10.0.0.66";
    ASSERT_TRUE(applyMeshStageMessage(stage, from(crew, "2468", "Standby")));
    // One stranger guesses until it is locked: the lock is its own, and
    // another peer with the PIN is checked while the budget lasts.
    for (int i = 0; i < NotesPinGuard::attemptsBeforeLock + 2; ++i)
        EXPECT_FALSE(applyMeshStageMessage(stage, from(stranger, "1111", "Stop")));
    EXPECT_TRUE(applyMeshStageMessage(stage, from(second, "2468", "Places")));
    // Strangers go on past the budget across hosts; the crew peer's
    // messages go through all along.
    for (int i = 0; i < NotesPinGuard::failureBudget + 10; ++i) {
        const QByteArray guesser = "mesh peer 10.0.1." + QByteArray::number(i % 8);
        EXPECT_FALSE(applyMeshStageMessage(stage, from(guesser.constData(), "1111", "Stop")));
        const QByteArray text = "Go " + QByteArray::number(i);
        ASSERT_TRUE(applyMeshStageMessage(stage, from(crew, "2468", text.constData()))) << i;
        EXPECT_EQ(stage.operatorMessageText(), QString::fromLatin1(text));
    }
    EXPECT_TRUE(stage.pinGuessingUnderWay());
    // A peer not yet signed in waits while the guessing goes on.
    EXPECT_FALSE(applyMeshStageMessage(stage, from("mesh peer 10.0.0.23", "2468", "Late")));
    EXPECT_TRUE(applyMeshStageMessage(stage, from(second, "2468", "Still in")));
    // A new PIN ends the peers' sessions and starts a fresh budget: the old
    // PIN no longer lets the crew peer in, the new one does, at once,
    // however much was tried against the old one.
    stage.setPin(QStringLiteral("1357"));
    EXPECT_FALSE(applyMeshStageMessage(stage, from("mesh peer 10.0.1.9", "1111", "Stop")));
    EXPECT_FALSE(applyMeshStageMessage(stage, from(crew, "2468", "Old PIN")));
    EXPECT_TRUE(applyMeshStageMessage(stage, from(crew, "1357", "New PIN")));
    stage.setPin(QString());
}

TEST(AppShowChat, ACrewAlertFlashesOverTheCrewMonitor)
{
    test::WiredApp app([](UserDefaults& defaults) { defaults.set(QStringLiteral("crew.discovery"), false); },
                       test::WiredApp::Windows::shownMainWindow);
    QMenu* view = app.delegate->commands()->menuBar()->menu(QStringLiteral("View"));
    ASSERT_NE(view, nullptr);
    view->findChild<QAction*>(QStringLiteral("crewMonitorAction"))->trigger();
    QWidget* monitor = app.registry.window(QStringLiteral("show-monitor"));
    ASSERT_NE(monitor, nullptr);
    auto* overlay = monitor->findChild<MacAlertFlashOverlay*>();
    ASSERT_NE(overlay, nullptr);

    ChatManager& chat = app.managers->chatManager();
    chat.setChatEnabled(true);
    MacAlertFlash::shared().setBeep([] {});
    ChatManager::CloudBatch batch;
    ChatManager::Message alert;
    alert.id = QStringLiteral("alert-1");
    alert.authorName = QStringLiteral("Sam");
    alert.body = QStringLiteral("Stop the show");
    alert.isAlert = true;
    alert.createdAtEpoch = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    batch.messages = {alert};
    chat.mergeCloudBatch(batch);
    EXPECT_TRUE(MacAlertFlash::shared().visible());
    EXPECT_EQ(overlay->caption(), QStringLiteral("ALERT, Sam"));
    ASSERT_TRUE(test::waitUntil([] { return !MacAlertFlash::shared().visible(); }, std::chrono::seconds(30)));
}

TEST(AppShowChat, TheRunningCallerFollowsTheLockedTimecodeAndSaysWhenTheCallerRowHasNoBus)
{
    test::WiredApp app;
    test::LogCapture log(QStringLiteral("caller"));
    CuepointCaller& caller = app.managers->caller();
    AppState& state = app.managers->appState();
    app.managers->projectManager().setCallerEnabled(true);
    app.managers->projectManager().setCallerLeadSeconds(10);
    NoteEvent cuepoint;
    cuepoint.id = QUuid::createUuid();
    cuepoint.text = QStringLiteral("Storm");
    cuepoint.ltcTimecode = QStringLiteral("01:00:20:00");
    cuepoint.markerKind = MarkerKind::cuepoint;
    cuepoint.anchorMode = MarkerAnchor::ltc;
    cuepoint.isMarker = true;
    app.managers->cueManager().setLiveNotes({cuepoint});
    // Timecode as a locked reader would keep giving it (the application's own
    // timecode watch may reset what nothing feeds); the tick runs by itself.
    const auto timecodeAt = [&](const QString& text) {
        state.setLtcStatus(LTCStatus::locked);
        state.timecodeClock().setCurrentLTC(text);
    };
    ASSERT_TRUE(test::waitUntil([&] {
        timecodeAt(QStringLiteral("01:00:05:00"));
        return caller.nextName() == QStringLiteral("Storm");
    }));
    EXPECT_TRUE(caller.lastCall().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] {
        timecodeAt(QStringLiteral("01:00:10:00"));
        return caller.lastCall() == QStringLiteral("Standby for Storm");
    }));
    // Spoken by eSpeak NG, then sent to the Caller row, which is routed nowhere.
    ASSERT_TRUE(log.waitForLine(QStringLiteral("WARN Caller row is not routed to any output bus; nothing said")));
    EXPECT_TRUE(caller.isRendered(QStringLiteral("Standby for Storm")));
}

}  // namespace

}  // namespace AppShowChatTest_cpp
}  // namespace corvallet
