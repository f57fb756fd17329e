// The crew monitor in the running application: the View menu opens the
// "show-monitor" window over the managers' crew stores; a join from it
// reaches a host (a scripted stand-in on 127.0.0.1, not the notes server),
// the chat follows the same show with its peer mesh, the session's realtime
// channel nudges the chat, the mesh's stage messages and relayed notes reach
// the session, and Leave Show returns to the join screen.
#include "WiredApp.h"

#include "account/AccountManager.h"
#include "appstate/AppState.h"
#include "chat/ChatManager.h"
#include "cues/CueManager.h"
#include "model/NoteEvent.h"
#include "app/menus/AppCommands.h"
#include "app/delegate/AppDelegate.h"
#include "app/menus/AppMenuBar.h"
#include "shared-client/CloudAuth.h"
#include "shared-client/ChatStore.h"
#include "shared-client/PeerChatMesh.h"
#include "shared-client/RealtimeHub.h"
#include "shared-client/TestHttpServer.h"
#include "shared-client/notes/NoteSubmission.h"
#include "shared-client/session/SessionStore.h"
#include "notesserver/NotesServer.h"
#include "shared-client/CloudService.h"
#include "support/AvahiNamespace.h"
#include "support/FakeCloudNotesService.h"
#include "support/PrivateDBus.h"
#include "support/TestSupport.h"
#include "ui/crew/MonitorChatColumn.h"
#include "ui/crew/MonitorConnectedView.h"
#include "ui/crew/MonitorHeaderStrip.h"
#include "ui/crew/MonitorJoinView.h"
#include "ui/crew/MonitorNoteRow.h"
#include "ui/crew/MonitorNotesColumn.h"
#include "ui/crew/MonitorRailView.h"
#include "ui/crew/MonitorWindowView.h"
#include "ui/kit/RowList.h"
#include "stagedisplay/CorvalletLiveServer.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>

namespace corvallet {
namespace AppCrewMonitorTest_cpp {

namespace {

using CorvalletKit::ConnectionStatus;
using test::TestHttpServer;

// The monitor window that View › "Corvallet Monitor" opens, or none.
MonitorWindowView* monitorFromTheViewMenu(test::WiredApp& app)
{
    QAction* item = app.delegate->commands()->menuBar()->menu(QStringLiteral("View"))->findChild<QAction*>(
        QStringLiteral("crewMonitorAction"));
    if (!item)
        return nullptr;
    item->trigger();
    return qobject_cast<MonitorWindowView*>(app.registry.window(QStringLiteral("show-monitor")));
}

int crewRequestsTo(const TestHttpServer& host, const QString& path)
{
    int n = 0;
    for (const auto& request : host.requests())
        n += request.path() == path ? 1 : 0;
    return n;
}

TEST(AppCrewMonitor, TheMenuOpensTheMonitorWhoseJoinReachesTheHostWithChatMeshAndRelay)
{
    TestHttpServer host;
    host.responder = [](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
        TestHttpServer::Reply reply;
        if (request.path() == QStringLiteral("/api/state"))
            reply.body = R"({"showName":"Hamlet","showCode":"AB12","lightingCue":"12 \u2014 Blackout","fps":25})";
        else if (request.path() == QStringLiteral("/events"))
            reply.hold = true;  // the event stream stays open and quiet
        else if (request.path() == QStringLiteral("/api/chat"))
            reply.body = R"({"messages":[],"enabled":true})";
        return reply;
    };
    test::WiredApp app([](UserDefaults& defaults) { defaults.set(QStringLiteral("crew.discovery"), false); },
                       test::WiredApp::Windows::mainWindow);
    // The crew client's cloud requests carry the signed-in account's token.
    EXPECT_FALSE(CorvalletKit::CloudAuth::currentToken());
    app.secrets.write(AccountManager::accessTokenAccount(), QStringLiteral("token-1"));
    EXPECT_EQ(CorvalletKit::CloudAuth::currentToken(), QStringLiteral("token-1"));
    CorvalletKit::SessionStore& session = app.managers->crewSession();
    CorvalletKit::ChatStore& chat = app.managers->crewChat();

    // View > Corvallet Monitor opens the window on the join screen.
    QMenu* view = app.delegate->commands()->menuBar()->menu(QStringLiteral("View"));
    ASSERT_NE(view, nullptr);
    QAction* item = view->findChild<QAction*>(QStringLiteral("crewMonitorAction"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Corvallet Monitor"));
    item->trigger();
    auto* window = qobject_cast<MonitorWindowView*>(app.registry.window(QStringLiteral("show-monitor")));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvallet Monitor"));
    EXPECT_FALSE(window->showsConnectedScreen());

    // A join on the local network.
    MonitorJoinView* join = window->joinView();
    join->nameField()->setText(QStringLiteral("  Ann "));
    join->roleField()->setText(QStringLiteral("Props"));
    join->hostField()->setText(QStringLiteral("127.0.0.1"));
    // Hosts found on this network are listed by name; picking one asks for its
    // address (discovery is off here, so the list is fed directly).
    EXPECT_EQ(window->browser(), nullptr);
    EXPECT_TRUE(join->serverNames().isEmpty());
    CorvalletKit::DiscoveredServer booth;
    booth.name = QStringLiteral("Booth");
    booth.endpoint.name = QStringLiteral("Booth");
    booth.endpoint.type = QStringLiteral("_corvallet._tcp");
    join->setServers({booth});
    EXPECT_EQ(join->serverNames(), QStringList{QStringLiteral("Booth")});
    join->fillHost(QStringLiteral("10.0.0.7"), 4000);
    EXPECT_EQ(join->hostField()->text(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(join->portField()->text(), QStringLiteral("4000"));
    join->hostField()->setText(QStringLiteral("127.0.0.1"));

    // A port that is no port, or no code, joins nothing.
    for (const QString& port : {QStringLiteral("0"), QStringLiteral("65536"), QStringLiteral("80a"), QString()}) {
        join->portField()->setText(port);
        join->joinHostButton()->click();
        EXPECT_FALSE(join->problem().isEmpty()) << port.toStdString();
    }
    // No code: "Join" stays disabled.
    EXPECT_FALSE(join->joinCodeButton()->isEnabled());
    join->codeField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(join->joinCodeButton()->isEnabled());
    join->joinWithCode();
    EXPECT_FALSE(session.endpoint().has_value());
    EXPECT_FALSE(window->showsConnectedScreen());
    join->portField()->setText(QString::number(host.port()));
    join->pinField()->setText(QStringLiteral("4821"));
    join->joinHostButton()->click();
    EXPECT_TRUE(window->showsConnectedScreen());
    EXPECT_EQ(session.authorName(), QStringLiteral("Ann"));
    ASSERT_TRUE(test::waitUntil([&] { return session.status() == ConnectionStatus::connected; }));
    MonitorConnectedView* connected = window->connectedView();
    ASSERT_TRUE(test::waitUntil([&] { return connected->header()->titleText() == QStringLiteral("Hamlet"); }));
    EXPECT_EQ(connected->header()->cueText(), QStringLiteral("12"));
    EXPECT_EQ(connected->header()->cueLabelText(), QStringLiteral("Blackout"));
    EXPECT_EQ(connected->header()->transportText(), QStringLiteral("LAN"));
    for (const auto& request : host.requests())
        if (request.path() == QStringLiteral("/api/state")) {
            EXPECT_EQ(request.header("X-PIN"), QByteArray("4821"));
        }

    // The chat follows the same show, with the mesh, and polls.
    ASSERT_TRUE(chat.endpoint().has_value());
    EXPECT_TRUE(*chat.endpoint() == *session.endpoint());
    EXPECT_TRUE(chat.isPolling());
    EXPECT_EQ(chat.meshDisplayName, QStringLiteral("Ann"));
    ASSERT_TRUE(CorvalletKit::SessionStore::meshPeerCount());
    EXPECT_EQ(CorvalletKit::SessionStore::meshPeerCount()(), chat.meshPeerCount());
    ASSERT_TRUE(CorvalletKit::PeerNoteRelay::send());

    // A "chat" broadcast on the session's realtime channel makes the chat fetch.
    ASSERT_TRUE(test::waitUntil([&] { return crewRequestsTo(host, QStringLiteral("/api/chat")) >= 1; }));
    const int chatFetches = crewRequestsTo(host, QStringLiteral("/api/chat"));
    session.realtimeHub().deliver(QStringLiteral("chat"), QJsonValue());
    ASSERT_TRUE(test::waitUntil([&] { return crewRequestsTo(host, QStringLiteral("/api/chat")) > chatFetches; }));

    // A stage message from the mesh is what the session shows once the host is stale.
    ASSERT_TRUE(chat.onStageMessage);
    chat.onStageMessage({{QStringLiteral("current"), true}, {QStringLiteral("text"), QStringLiteral("HOLD")}});
    const auto later = mainThreadScheduler().clock().now() + std::chrono::minutes(5);
    EXPECT_EQ(session.displayedOperatorMessage(later).text, QStringLiteral("HOLD"));

    // A note a peer relays, with no notes server here, goes into the session's
    // queue only with the PIN this session joined with; a peer guessing is
    // refused and, after five wrong PINs, locked out even with the right one.
    const int queued = session.queue().count();
    QVariantMap relayed = CorvalletKit::NoteSubmission::make(QStringLiteral("Spot 3 late"), QStringLiteral("lighting"))
                              .toJson()
                              .toVariantMap();
    ASSERT_TRUE(CorvalletKit::PeerNoteRelay::onNote());
    CorvalletKit::PeerNoteRelay::onNote()(relayed, QStringLiteral("10.0.0.20"));
    EXPECT_EQ(session.queue().count(), queued);
    QVariantMap withPin = relayed;
    withPin.insert(QStringLiteral("pin"), QStringLiteral("4821"));
    CorvalletKit::PeerNoteRelay::onNote()(withPin, QStringLiteral("10.0.0.20"));
    EXPECT_EQ(session.queue().count(), queued + 1);
    QVariantMap guess = relayed;
    for (int i = 0; i < 5; ++i) {
        guess.insert(QStringLiteral("pin"), QStringLiteral("%1").arg(1000 + i));
        CorvalletKit::PeerNoteRelay::onNote()(guess, QStringLiteral("10.0.0.21"));
    }
    CorvalletKit::PeerNoteRelay::onNote()(withPin, QStringLiteral("10.0.0.21"));
    EXPECT_EQ(session.queue().count(), queued + 1);

    // Closing the window stops the chat's polling; the session stays joined.
    // Opened again, the window shows the show at once and the chat polls again.
    ASSERT_TRUE(app.registry.close(QStringLiteral("show-monitor")));
    EXPECT_FALSE(chat.isPolling());
    EXPECT_TRUE(session.endpoint().has_value());
    item->trigger();
    window = qobject_cast<MonitorWindowView*>(app.registry.window(QStringLiteral("show-monitor")));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->showsConnectedScreen());
    EXPECT_TRUE(chat.isPolling());
    connected = window->connectedView();
    join = window->joinView();

    // Leave Show: back to the join screen, the show forgotten, the chat stopped.
    connected->leaveButton()->click();
    EXPECT_FALSE(window->showsConnectedScreen());
    EXPECT_TRUE(window->leftShow());
    EXPECT_FALSE(session.endpoint().has_value());
    EXPECT_FALSE(chat.isPolling());
    EXPECT_EQ(join->nameField()->text(), QStringLiteral("Ann"));
}


// A join link pasted in the monitor's join screen (the text of a join QR
// code, an invitation or the crew handout's address) joins the show it
// names; a text that is no join link joins nothing and says so.
TEST(AppCrewMonitor, AJoinLinkPastedInTheMonitorJoinsTheHostItNames)
{
    TestHttpServer host;
    host.responder = [](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
        TestHttpServer::Reply reply;
        if (request.path() == QStringLiteral("/api/state"))
            reply.body = R"({"showName":"Hamlet","fps":25})";
        else if (request.path() == QStringLiteral("/events"))
            reply.hold = true;
        else if (request.path() == QStringLiteral("/api/chat"))
            reply.body = R"({"messages":[],"enabled":true})";
        return reply;
    };
    const QString port = QString::number(host.port());
    const QStringList links{QStringLiteral("corvallet://?host=127.0.0.1&port=") + port + QStringLiteral("&pin=4821"),
                            QStringLiteral("  http://127.0.0.1:") + port + QStringLiteral("/?pin=4821 ")};
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        test::WiredApp app([](UserDefaults& defaults) { defaults.set(QStringLiteral("crew.discovery"), false); },
                           test::WiredApp::Windows::mainWindow);
        CorvalletKit::SessionStore& session = app.managers->crewSession();
        MonitorWindowView* window = monitorFromTheViewMenu(app);
        ASSERT_NE(window, nullptr);
        MonitorJoinView* join = window->joinView();
        ASSERT_NE(join, nullptr);
        EXPECT_FALSE(join->joinLinkButton()->isEnabled());

        for (const QString& wrong : {QStringLiteral("ftp://127.0.0.1/show"), QStringLiteral("AB12"),
                                     QStringLiteral("CORVALLET://?code=AB12")}) {
            join->linkField()->setText(wrong);
            join->joinLinkButton()->click();
            EXPECT_FALSE(join->linkProblem().isEmpty()) << wrong.toStdString();
            EXPECT_FALSE(session.endpoint().has_value()) << wrong.toStdString();
        }

        join->linkField()->setText(link);
        EXPECT_TRUE(join->linkProblem().isEmpty());
        join->joinLinkButton()->click();
        ASSERT_TRUE(session.endpoint().has_value());
        EXPECT_EQ(*session.endpoint(),
                  CorvalletKit::ServerEndpoint::lan(QStringLiteral("127.0.0.1"), host.port(), QStringLiteral("4821")));
        EXPECT_TRUE(window->showsConnectedScreen());
        ASSERT_TRUE(test::waitUntil([&] { return session.state().showName == QStringLiteral("Hamlet"); }));
        for (const auto& request : host.requests())
            if (request.path() == QStringLiteral("/api/state")) {
                EXPECT_EQ(request.header("X-PIN"), QByteArray("4821"));
            }
        window->connectedView()->leaveButton()->click();
        EXPECT_FALSE(session.endpoint().has_value());
    }
}

// The monitor against this computer's own Live Notes server (real, in
// process, on 127.0.0.1 with a PIN): opening it joins "This computer" by itself
// with the server's PIN; a wrong PIN is refused; notes added from the
// composer come back newest first, carrying the draft the host froze; a
// reply reaches the note; the stage display message shows; after Leave Show
// the window does not rejoin by itself until it is closed and opened again.
TEST(AppCrewMonitor, TheMonitorJoinsThisComputersNotesServerWithItsPinAndAddsNotes)
{
    test::WiredApp app([](UserDefaults& defaults) { defaults.set(QStringLiteral("crew.discovery"), false); },
                       test::WiredApp::Windows::mainWindow);
    NotesServer& server = app.managers->notesServer();
    app.managers->appState().setShowName(QStringLiteral("Hamlet"));
    ASSERT_TRUE(server.setPin(QStringLiteral("2468")));
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    CorvalletKit::SessionStore& session = app.managers->crewSession();
    MonitorWindowView::monitorLeftShow() = false;

    // A wrong PIN does not get the show.
    session.connect(CorvalletKit::ServerEndpoint::lan(QStringLiteral("127.0.0.1"), server.boundPort(), QStringLiteral("1111")));
    EXPECT_FALSE(test::waitUntil([&] { return !session.state().showName.isEmpty(); }, std::chrono::seconds(2)));
    session.disconnect(true, false);

    QAction* item = app.delegate->commands()->menuBar()->menu(QStringLiteral("View"))->findChild<QAction*>(
        QStringLiteral("crewMonitorAction"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    auto* window = qobject_cast<MonitorWindowView*>(app.registry.window(QStringLiteral("show-monitor")));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->showsConnectedScreen());
    ASSERT_TRUE(session.endpoint().has_value());
    const CorvalletKit::ServerEndpoint::Lan* lan = session.endpoint()->asLan();
    ASSERT_NE(lan, nullptr);
    EXPECT_EQ(lan->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(lan->pin, std::optional<QString>(QStringLiteral("2468")));
    MonitorConnectedView* connected = window->connectedView();
    ASSERT_TRUE(test::waitUntil([&] { return connected->header()->titleText() == QStringLiteral("Hamlet"); }));

    // Not recording: the notes wait.
    MonitorNotesColumn* notes = connected->notes();
    EXPECT_EQ(notes->bottomState(), QStringLiteral("closed"));
    app.managers->appState().setRecording(true);
    ASSERT_TRUE(test::waitUntil([&] { return notes->bottomState() == QStringLiteral("ready"); }));

    // A note from the composer, with the draft the host answered.
    notes->addNote();
    EXPECT_EQ(notes->bottomState(), QStringLiteral("composer"));
    ASSERT_TRUE(test::waitUntil([&] { return notes->noteDraft().has_value(); }));
    EXPECT_TRUE(notes->noteDraft()->draftId.has_value());
    notes->draftField()->setText(QStringLiteral("Spot 3 late"));
    notes->submit();
    EXPECT_EQ(notes->bottomState(), QStringLiteral("ready"));
    ASSERT_TRUE(test::waitUntil([&] { return notes->shownNoteIds().size() == 1; }));
    notes->addNote();
    notes->draftField()->setText(QStringLiteral("Fog too thick"));
    notes->submit();
    ASSERT_TRUE(test::waitUntil([&] { return notes->shownNoteIds().size() == 2; }));
    EXPECT_EQ(notes->row(notes->shownNoteIds().first())->note().text, QStringLiteral("Fog too thick"));
    EXPECT_EQ(app.managers->cueManager().liveNotes().size(), 2);

    // A draft answered after Cancel is let go, on the host too: the composer
    // stays closed and the next note carries no stale draft.
    int draftsMade = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&server, &NotesServer::noteDraftCreated, [&draftsMade] { ++draftsMade; });
    notes->addNote();
    notes->cancel();
    EXPECT_EQ(notes->bottomState(), QStringLiteral("ready"));
    ASSERT_TRUE(test::waitUntil([&] { return draftsMade == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return server.noteDrafts().isEmpty(); }));
    EXPECT_FALSE(notes->noteDraft().has_value());
    QObject::disconnect(counting);

    // The expanded row survives the next push; a reply reaches the host.
    const QString first = notes->shownNoteIds().last();
    notes->toggle(first);
    MonitorNoteRow* row = notes->row(first);
    ASSERT_TRUE(row->isExpanded());
    row->replyField()->setText(QStringLiteral("On it"));
    row->reply();
    EXPECT_TRUE(row->replyField()->text().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] {
        for (const QList<NoteComment>& comments : server.noteComments())
            for (const NoteComment& comment : comments)
                if (comment.text == QStringLiteral("On it") && comment.noteId.toString(QUuid::WithoutBraces)
                                                                  .compare(first, Qt::CaseInsensitive) == 0)
                    return true;
        return false;
    }));
    app.managers->appState().setShowName(QStringLiteral("Hamlet II"));
    ASSERT_TRUE(test::waitUntil([&] { return connected->header()->titleText() == QStringLiteral("Hamlet II"); }));
    EXPECT_EQ(notes->row(first), row);
    EXPECT_TRUE(row->isExpanded());

    // The stage display's message shows on the crew's header, in its colour.
    CorvalletLiveServer& stage = app.managers->stageDisplay();
    stage.showOperatorText(QStringLiteral("Hold please"), QStringLiteral("#22AA44"), std::nullopt, false, std::nullopt);
    StageMessageRow* message = connected->header()->stageMessage();
    ASSERT_TRUE(test::waitUntil([&] { return message->messageText() == QStringLiteral("Hold please"); }));
    EXPECT_FALSE(message->isHidden());
    EXPECT_EQ(message->pillColour(), QColor(0x22, 0xAA, 0x44));

    // A chat message from the monitor reaches the host's chat and comes back as a row.
    MonitorChatColumn* chatColumn = connected->chat();
    chatColumn->draftField()->setText(QStringLiteral("Standby LX 12"));
    chatColumn->send();
    EXPECT_TRUE(chatColumn->draftField()->text().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return chatColumn->shownMessageIds().size() == 1; }));
    // "@" offers the host's departments; choosing one writes its key.
    chatColumn->draftField()->setText(QStringLiteral("Check @li"));
    ASSERT_EQ(chatColumn->suggestions(), QStringList{QStringLiteral("#lighting")});
    chatColumn->chooseSuggestion(QStringLiteral("#lighting"));
    EXPECT_EQ(chatColumn->draftField()->text(), QStringLiteral("Check @lighting "));
    EXPECT_TRUE(chatColumn->suggestions().isEmpty());
    chatColumn->draftField()->clear();
    EXPECT_TRUE(chatColumn->filterDepartments().isEmpty());

    // Compact mode: the rail, the window on top, the setting kept.
    window->setCompact(true);
    EXPECT_TRUE(connected->isCompact());
    EXPECT_EQ(connected->rail()->chatText(), QStringLiteral("Crew: Standby LX 12"));
    EXPECT_EQ(window->minimumHeight(), 44);
    EXPECT_EQ(app.managers->defaults().boolValue(MonitorWindowView::compactKey()), std::optional<bool>(true));
    ASSERT_TRUE(test::waitUntil([&] { return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }));
    window->setCompact(false);
    ASSERT_TRUE(test::waitUntil([&] { return !window->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }));

    // Leave Show: the join screen, which does not join this computer again by itself.
    connected->leaveButton()->click();
    EXPECT_FALSE(window->showsConnectedScreen());
    EXPECT_TRUE(window->joinView()->showsThisMac());
    EXPECT_FALSE(session.endpoint().has_value());
    ASSERT_TRUE(app.registry.close(QStringLiteral("show-monitor")));
    EXPECT_FALSE(MonitorWindowView::monitorLeftShow());
    item->trigger();
    window = qobject_cast<MonitorWindowView*>(app.registry.window(QStringLiteral("show-monitor")));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->showsConnectedScreen());
    window->connectedView()->leaveButton()->click();
}

// A long take and a long chat reach the monitor whole, but only the rows
// near the view are made, the newest note's row among them; a row asked for
// is made at once, and the rows made stay across the next push.
TEST(AppCrewMonitor, ALongTakeAndChatMakeOnlyTheRowsNearTheView)
{
    test::WiredApp app([](UserDefaults& defaults) { defaults.set(QStringLiteral("crew.discovery"), false); },
                       test::WiredApp::Windows::mainWindow);
    NotesServer& server = app.managers->notesServer();
    app.managers->appState().setShowName(QStringLiteral("Hamlet"));
    app.managers->appState().setRecording(true);
    ASSERT_TRUE(server.setPin(QStringLiteral("2468")));
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    QList<NoteEvent> notes;
    for (int i = 0; i < 300; ++i) {
        NoteEvent note;
        note.id = QUuid::createUuid();
        note.text = QStringLiteral("Follow spot %1 late").arg(i);
        note.author = QStringLiteral("Sam");
        note.category = NoteCategory::lighting;
        note.wallClock = QDateTime::currentDateTimeUtc();
        note.videoTimestamp = i * 7.5;
        notes.append(note);
    }
    app.managers->cueManager().setNotes(notes);
    ChatManager& chat = app.managers->chatManager();
    chat.setChatEnabled(true);
    for (int i = 0; i < 200; ++i)
        chat.postCrewMessage(std::nullopt, QStringLiteral("Sam"), QStringLiteral("Lighting"), QStringLiteral("crew"),
                             QStringLiteral("Standby LX %1").arg(i), false);

    MonitorWindowView::monitorLeftShow() = false;
    MonitorWindowView* window = monitorFromTheViewMenu(app);
    ASSERT_NE(window, nullptr);
    window->resize(900, 600);
    app.managers->crewSession().connect(
        CorvalletKit::ServerEndpoint::lan(QStringLiteral("127.0.0.1"), server.boundPort(), QStringLiteral("2468")));
    MonitorConnectedView* connected = window->connectedView();
    MonitorNotesColumn* column = connected->notes();
    MonitorChatColumn* chatColumn = connected->chat();
    ASSERT_TRUE(test::waitUntil([&] { return column->shownNoteIds().size() == 300; }, std::chrono::seconds(60)));
    ASSERT_TRUE(test::waitUntil([&] { return chatColumn->shownMessageIds().size() == 200; }, std::chrono::seconds(60)));
    const QString newest = column->shownNoteIds().first();
    ASSERT_TRUE(test::waitUntil([&] { return column->findChildren<MonitorNoteRow*>().size() > 0; }));
    test::processEvents(20);
    EXPECT_GT(column->madeRowCount(), 0);
    EXPECT_LT(column->madeRowCount(), 100);
    EXPECT_EQ(column->findChildren<MonitorNoteRow*>().size(), column->madeRowCount());
    EXPECT_LT(chatColumn->madeRowCount(), 100);
    EXPECT_GT(chatColumn->madeRowCount(), 0);
    // With its rows settled the chat shows its newest message at the bottom.
    QScrollBar* chatBar = chatColumn->findChild<RowList*>()->verticalScrollBar();
    EXPECT_GT(chatBar->maximum(), 0);
    EXPECT_EQ(chatBar->value(), chatBar->maximum());
    // The newest note is on top and made.
    bool newestMade = false;
    for (MonitorNoteRow* row : column->findChildren<MonitorNoteRow*>())
        newestMade = newestMade || row->note().id == newest;
    EXPECT_TRUE(newestMade);

    // A row asked for is made; a push leaves the made rows as they are.
    const QString oldest = column->shownNoteIds().last();
    MonitorNoteRow* far = column->row(oldest);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->note().text, QStringLiteral("Follow spot 0 late"));
    app.managers->appState().setShowName(QStringLiteral("Hamlet II"));
    ASSERT_TRUE(test::waitUntil([&] { return connected->header()->titleText() == QStringLiteral("Hamlet II"); }));
    EXPECT_EQ(column->row(oldest), far);
    EXPECT_LT(column->madeRowCount(), 101);
    connected->leaveButton()->click();
}

// Hosts found by a real avahi-daemon (private network and mount namespaces,
// a private system bus): this computer's notes server advertised as "Booth"
// shows in the join screen's list, and pressing it resolves the name and
// joins there with the PIN typed.
TEST(AppCrewMonitorAvahi, AHostFoundOnTheNetworkIsJoinedFromTheList)
{
    constexpr const char* kInside = "CORVALLET_MONITOR_AVAHI_NAMESPACE";
    if (!qEnvironmentVariableIsSet(kInside)) {
        if (!test::haveAvahiTools())
            CORVALLET_MISSING() << "avahi-daemon and avahi-publish are not installed";
        const test::NamespaceRun run = test::rerunInAvahiNamespace(kInside);
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    test::PrivateDBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    test::AvahiDaemon daemon;
    ASSERT_TRUE(daemon.start());

    test::WiredApp app([](UserDefaults& defaults) { defaults.set(QStringLiteral("crew.discovery"), true); },
                       test::WiredApp::Windows::mainWindow);
    NotesServer& server = app.managers->notesServer();
    app.managers->appState().setShowName(QStringLiteral("Hamlet"));
    ASSERT_TRUE(server.setPin(QStringLiteral("2468")));
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    QProcess booth;
    ASSERT_TRUE(test::avahiPublish(booth, QStringLiteral("Booth"), QStringLiteral("_corvallet._tcp"), server.boundPort()));

    // As after Leave Show: the window does not join this computer by itself.
    MonitorWindowView::monitorLeftShow() = true;
    QAction* item = app.delegate->commands()->menuBar()->menu(QStringLiteral("View"))->findChild<QAction*>(
        QStringLiteral("crewMonitorAction"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    auto* window = qobject_cast<MonitorWindowView*>(app.registry.window(QStringLiteral("show-monitor")));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->browser(), nullptr);
    EXPECT_FALSE(window->showsConnectedScreen());
    MonitorJoinView* join = window->joinView();
    // The list's rows follow its names on the next turn of the event loop.
    QPushButton* row = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (QPushButton* button : join->serverList()->findChildren<QPushButton*>())
                if (button->isVisibleTo(join->serverList()) && button->text().endsWith(QStringLiteral("Booth")))
                    row = button;
            return row != nullptr;
        },
        std::chrono::seconds(30)))
        << join->serverNames().join(QLatin1Char(',')).toStdString();

    join->pinField()->setText(QStringLiteral("2468"));
    row->click();
    CorvalletKit::SessionStore& session = app.managers->crewSession();
    ASSERT_TRUE(test::waitUntil([&] { return window->showsConnectedScreen(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(test::waitUntil([&] { return window->connectedView()->header()->titleText() == QStringLiteral("Hamlet"); }));
    ASSERT_TRUE(session.endpoint().has_value());
    const CorvalletKit::ServerEndpoint::Lan* lan = session.endpoint()->asLan();
    ASSERT_NE(lan, nullptr);
    EXPECT_EQ(lan->host, test::avahiNamespaceAddress());
    EXPECT_EQ(lan->port, server.boundPort());
    window->connectedView()->leaveButton()->click();
    booth.kill();
    booth.waitForFinished(10000);
}

// The join screen's cloud shows against a fake cloud on 127.0.0.1: without
// a stored token it asks to sign in; with one it lists the member's shows
// (a nameless show by its code), and pressing one joins that cloud show. A
// show code typed with spaces joins upper-cased and empties the field.
TEST(AppCrewMonitor, TheJoinScreenListsTheMembersCloudShowsAndJoinsByCode)
{
    test::FakeCloudNotesService cloud;
    cloud.myShows = QJsonArray{QJsonObject{{"code", "AB12"}, {"showName", "Hamlet"}, {"isLive", true}},
                               QJsonObject{{"code", "CD34"}, {"showName", ""}}};
    UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), cloud.baseURL().toString());
    test::WiredApp app([](UserDefaults& defaults) { defaults.set(QStringLiteral("crew.discovery"), false); },
                       test::WiredApp::Windows::mainWindow);
    MonitorWindowView::monitorLeftShow() = false;
    app.delegate->commands()->menuBar()->menu(QStringLiteral("View"))->findChild<QAction*>(QStringLiteral("crewMonitorAction"))->trigger();
    auto* window = qobject_cast<MonitorWindowView*>(app.registry.window(QStringLiteral("show-monitor")));
    ASSERT_NE(window, nullptr);
    MonitorJoinView* join = window->joinView();
    EXPECT_TRUE(join->signInButton()->isVisibleTo(window));
    EXPECT_TRUE(join->cloudShowTitles().isEmpty());

    app.secrets.write(AccountManager::accessTokenAccount(), cloud.accountToken);
    join->loadShows();
    ASSERT_TRUE(test::waitUntil([&] { return join->cloudShowTitles().size() == 2; }));
    EXPECT_EQ(join->cloudShowTitles(), (QStringList{QStringLiteral("Hamlet"), QStringLiteral("CD34")}));
    EXPECT_FALSE(join->signInButton()->isVisibleTo(window));

    join->codeField()->setText(QStringLiteral(" ab12 "));
    EXPECT_TRUE(join->joinCodeButton()->isEnabled());
    join->joinCodeButton()->click();
    EXPECT_TRUE(join->codeField()->text().isEmpty());
    ASSERT_TRUE(app.managers->crewSession().endpoint().has_value());
    ASSERT_NE(app.managers->crewSession().endpoint()->asCloud(), nullptr);
    EXPECT_EQ(app.managers->crewSession().endpoint()->asCloud()->code, QStringLiteral("AB12"));
    EXPECT_TRUE(window->showsConnectedScreen());
    EXPECT_EQ(window->connectedView()->header()->transportText(), QStringLiteral("CLOUD"));
    window->connectedView()->leaveButton()->click();

    // A join link's code: the link handler leaves it waiting and announces
    // it; the monitor takes it once and joins that cloud show.
    ASSERT_TRUE(app.registry.close(QStringLiteral("show-monitor")));
    AppDelegate::pendingJoinShowCode() = QStringLiteral("EF-56");
    emit app.delegate->joinShowCodeRequested(QStringLiteral("EF-56"));
    window = qobject_cast<MonitorWindowView*>(app.registry.window(QStringLiteral("show-monitor")));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(AppDelegate::pendingJoinShowCode().has_value());
    ASSERT_TRUE(app.managers->crewSession().endpoint().has_value());
    ASSERT_NE(app.managers->crewSession().endpoint()->asCloud(), nullptr);
    EXPECT_EQ(app.managers->crewSession().endpoint()->asCloud()->code, QStringLiteral("EF-56"));
    window->connectedView()->leaveButton()->click();
    UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey());
}
}  // namespace

}  // namespace AppCrewMonitorTest_cpp
}  // namespace corvallet
