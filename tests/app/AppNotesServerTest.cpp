/*
 * Switches on the notes server inside a running application and drives it from outside with curl,
 * then compares the HTTP replies with the managers that hold the notes, chat, stills and stage
 * display. Every test builds its own WiredApp, gives the server port 0, enables it and waits for
 * it to listen, because only then is there a bound port to build a URL from. The last two tests
 * also call the peer relay's handler directly, as the way in for notes and answers that do not
 * come over HTTP.
 */
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "chat/ChatManager.h"
#include "cues/CueManager.h"
#include "foundation/AppInfo.h"
#include "model/NoteEvent.h"
#include "notesserver/NoteSnapshotManager.h"
#include "notesserver/NotesServer.h"
#include "project/ProjectManager.h"
#include "shared-client/PeerChatMesh.h"
#include "shared-client/notes/NoteQueue.h"
#include "shared-client/notes/NoteSubmission.h"
#include "shared-client/session/SessionStore.h"
#include "stagedisplay/CorvalletLiveServer.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace AppNotesServerTest_cpp {

using namespace corvallet;

namespace {

// Returns only what curl wrote to standard output, so a refused connection or a curl that cannot
// start shows up as an empty array and fails the caller's comparison. The server runs in this same
// process, so requests and replies have to make progress while this function waits.
QByteArray curlBody(const QStringList& args)
{
    QProcess process;
    // With -s, curl adds no progress text. Its own limit of 10 seconds lies below the 15 second
    // wait that follows, so a request that hangs is ended by curl before the wait runs out.
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10")} + args);
    // QProcess learns of the exit through the event loop, so the state is polled with waitUntil.
    // This has to be EXPECT and not ASSERT: gtest's fatal macros return without a value, which a
    // function returning QByteArray cannot do.
    EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(15)));
    return process.readAllStandardOutput();
}

TEST(AppNotesServerTest, TheRunningApplicationServesItsStateAndTakesCrewNotes)
{
    test::WiredApp app;
    NotesServer& server = app.managers->notesServer();
    // Built, configured, and not listening until switched on.
    EXPECT_FALSE(server.isListening());
    app.managers->appState().setShowName(QStringLiteral("Hamlet"));
    // Port 0 lets the system pick a free port, so the real number comes from boundPort() once the
    // server listens.
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.boundPort());

    // A reply that is empty or not JSON parses to an empty object, so the check on the name fails
    // with an empty string instead of crashing.
    const QJsonObject state = QJsonDocument::fromJson(curlBody({base + QStringLiteral("/api/state")})).object();
    EXPECT_EQ(state.value(QStringLiteral("showName")).toString(), QStringLiteral("Hamlet"));

    // A page of another origin is refused; the server's own origin passes.
    const QString hostHeader = QStringLiteral("Origin: http://attacker.example:80");
    // The -w option prints the status after the body, so the body "Cross-origin refused" and the
    // status 403 arrive as one string joined by the space in the format.
    EXPECT_EQ(curlBody({QStringLiteral("-w"), QStringLiteral(" %{http_code}"), QStringLiteral("-H"), hostHeader,
                        base + QStringLiteral("/api/state")}),
              QByteArray("Cross-origin refused 403"));
    EXPECT_TRUE(curlBody({QStringLiteral("-H"), QStringLiteral("Origin: ") + base, base + QStringLiteral("/api/state")})
                    .contains("showName"));

    // Giving curl --data-binary turns the request into a POST with the bytes unchanged. No JSON
    // content type is set, and the server is expected to take the note all the same.
    EXPECT_EQ(curlBody({QStringLiteral("--data-binary"), QStringLiteral("{\"text\":\"Spot late\",\"category\":\"lighting\"}"),
                        base + QStringLiteral("/api/note")}),
              QByteArray("{\"ok\":true}"));
    // There is no wait here: the note has to be in the cue record by the time its reply has been
    // read. The size is asserted because first() needs a list that is not empty.
    ASSERT_EQ(app.managers->cueManager().notes().size(), 1);
    EXPECT_EQ(app.managers->cueManager().notes().first().text, QStringLiteral("Spot late"));

    // The take's still folder is where crew stills go and come from.
    const QString take = app.folder + QStringLiteral("/Run 3.mov");
    app.managers->appState().setNoteSnapshotsEnabled(true);
    app.managers->noteSnapshots().reset();
    app.managers->noteSnapshots().prepareForTake(QUrl::fromLocalFile(take));
    // 68 bytes in all, 4 leading ones and 64 of filler, which is no complete picture. The upload
    // must therefore be accepted without decoding the image.
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(64, 'j');
    // The file name is derived from the note's id, so the upload and the later download address
    // the same still.
    const QString name = NoteSnapshotManager::snapshotFileName(app.managers->cueManager().notes().first().id);
    EXPECT_EQ(curlBody({QStringLiteral("--data-binary"), QStringLiteral("{\"imageBase64\":\"%1\"}").arg(QString::fromLatin1(jpeg.toBase64())),
                        base + QStringLiteral("/api/note-snapshot/") + name}),
              QByteArray("{\"ok\":true}"));
    // The same 68 bytes must come back: the base64 of the upload is undone and the image is not
    // encoded again.
    EXPECT_EQ(curlBody({base + QStringLiteral("/api/note-snapshot/") + name}), jpeg);
}

TEST(AppNotesServerTest, CrewPagesTalkToTheShowChatOfTheRunningApplication)
{
    test::WiredApp app;
    NotesServer& server = app.managers->notesServer();
    ChatManager& chat = app.managers->chatManager();
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.boundPort());
    // Each call makes a new request, so a result shows the chat only as it was at that moment.
    const auto chatState = [&] { return QJsonDocument::fromJson(curlBody({base + QStringLiteral("/api/chat")})).object(); };

    // The project's switch is the chat's: off, a crew post is answered and kept nowhere.
    EXPECT_FALSE(chatState().value(QStringLiteral("chatEnabled")).toBool());
    curlBody({QStringLiteral("--data-binary"), QStringLiteral("{\"body\":\"Too early\"}"), base + QStringLiteral("/api/chat")});
    EXPECT_TRUE(chat.messages().isEmpty());

    app.managers->projectManager().setChatEnabled(true);
    EXPECT_TRUE(chat.chatEnabled());
    // Two fields are normalised on the way in: " Standby LX 12 " loses its outer spaces and
    // "Lighting" becomes "lighting".
    EXPECT_EQ(curlBody({QStringLiteral("--data-binary"),
                        QStringLiteral("{\"id\":\"m-1\",\"body\":\" Standby LX 12 \",\"authorName\":\"Ana\",\"department\":\"Lighting\"}"),
                        base + QStringLiteral("/api/chat")}),
              QByteArray("{\"ok\":true}"));
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages().first().body, QStringLiteral("Standby LX 12"));
    EXPECT_EQ(chat.messages().first().department, QStringLiteral("lighting"));

    // The operator's message, an acknowledgement and a pin reach the pages.
    chat.send(QStringLiteral("Go"), true, false);
    // The acknowledgement and the pin name the message by the id the crew page chose, so the post
    // of "m-1" has to come first. These replies are dropped; the effects are checked in the state
    // fetched afterwards.
    curlBody({QStringLiteral("--data-binary"), QStringLiteral("{\"id\":\"m-1\",\"name\":\"Ben\"}"), base + QStringLiteral("/api/chat/ack")});
    curlBody({QStringLiteral("--data-binary"), QStringLiteral("{\"id\":\"m-1\"}"), base + QStringLiteral("/api/chat/pin")});
    curlBody({QStringLiteral("--data-binary"), QStringLiteral("{\"name\":\"Ben\",\"epoch\":1234.5}"), base + QStringLiteral("/api/chat/read")});
    const QJsonObject state = chatState();
    EXPECT_TRUE(state.value(QStringLiteral("chatEnabled")).toBool());
    EXPECT_EQ(state.value(QStringLiteral("chatSeq")).toInt(), chat.chatSeq());
    const QJsonArray messages = state.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("acks")).toArray().first().toString(), QStringLiteral("Ben"));
    EXPECT_EQ(messages.at(1).toObject().value(QStringLiteral("body")).toString(), QStringLiteral("Go"));
    EXPECT_EQ(messages.at(1).toObject().value(QStringLiteral("authorName")).toString(), AppInfo::computerName());
    EXPECT_EQ(state.value(QStringLiteral("pinned")).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("m-1"));
    // 1234.5 is exact in binary floating point, so comparing for equality holds after the trip
    // through JSON.
    EXPECT_EQ(state.value(QStringLiteral("reads")).toArray().first().toObject().value(QStringLiteral("epoch")).toDouble(), 1234.5);
}

TEST(AppNotesServerTest, TheCrewPagesSeeTheStageDisplaysPortShowStateAndMessage)
{
    test::WiredApp app;
    NotesServer& server = app.managers->notesServer();
    CorvalletLiveServer& stage = app.managers->stageDisplay();
    stage.setPort(0);
    stage.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return stage.isListening(); }));
    // The message is set before the notes server is switched on, so the state must include one
    // that was already standing, not just later changes.
    stage.showOperatorText(QStringLiteral("House open"), QStringLiteral("#30d158"), std::nullopt, true, std::nullopt);
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    const QJsonObject state = QJsonDocument::fromJson(
        curlBody({QStringLiteral("http://127.0.0.1:%1/api/state").arg(server.boundPort())})).object();
    // The stage display's boundPort() is dereferenced, which is why the test first waits for that
    // server to listen.
    EXPECT_EQ(state.value(QStringLiteral("stagePort")).toInt(), int(*stage.boundPort()));
    // No phase is set in this test; "preshow" is what a freshly started application reports.
    EXPECT_EQ(state.value(QStringLiteral("showStatePhase")).toString(), QStringLiteral("preshow"));
    EXPECT_EQ(state.value(QStringLiteral("operatorMessage")).toString(), QStringLiteral("House open"));
    EXPECT_EQ(state.value(QStringLiteral("operatorMessageColor")).toString(), QStringLiteral("#30d158"));
    EXPECT_TRUE(state.value(QStringLiteral("operatorMessageFlashes")).toBool());
}

// A note relayed over the peer mesh to the computer that hosts the show is
// taken only with the show's PIN, as a post from that peer would be: the
// relay does not lend it this computer's own PIN.
TEST(AppNotesServerTest, ANoteRelayedByAPeerNeedsTheShowsPin)
{
    test::WiredApp app;
    NotesServer& server = app.managers->notesServer();
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    ASSERT_TRUE(server.setPin(QStringLiteral("4821")));
    ASSERT_TRUE(CorvalletKit::PeerNoteRelay::onNote());
    QVariantMap stray =
        CorvalletKit::NoteSubmission::make(QStringLiteral("From a stranger"), QStringLiteral("lighting")).toJson().toVariantMap();
    // The same note is offered twice, first with no PIN added and then with the wrong one, so both
    // ways of lacking the PIN are covered.
    CorvalletKit::PeerNoteRelay::onNote()(stray, QStringLiteral("10.0.0.30"));
    stray.insert(QStringLiteral("pin"), QStringLiteral("0000"));
    CorvalletKit::PeerNoteRelay::onNote()(stray, QStringLiteral("10.0.0.30"));
    QVariantMap crew =
        CorvalletKit::NoteSubmission::make(QStringLiteral("Fly 7 early"), QStringLiteral("sound")).toJson().toVariantMap();
    crew.insert(QStringLiteral("pin"), QStringLiteral("4821"));
    // The valid note goes in last, so its arrival shows that the two strays had already been
    // handed over.
    CorvalletKit::PeerNoteRelay::onNote()(crew, QStringLiteral("10.0.0.31"));
    ASSERT_TRUE(test::waitUntil([&] { return !app.managers->cueManager().notes().isEmpty(); }));
    // Whatever was on its way has arrived by the time a request is answered.
    EXPECT_FALSE(curlBody({QStringLiteral("http://127.0.0.1:%1/api/state").arg(server.boundPort())}).isEmpty());
    test::processEvents(20);
    // A stray that was kept would raise the size above 1 or stand first with the text "From a
    // stranger".
    ASSERT_EQ(app.managers->cueManager().notes().size(), 1);
    EXPECT_EQ(app.managers->cueManager().notes().first().text, QStringLiteral("Fly 7 early"));
}

// The computer hosting the show answers a relayed note over the mesh, held
// or kept, to the station that relayed it; there the station's queue shows
// it so, and keeps the note until the host answers the station itself.
TEST(AppNotesServerTest, ARelayedNoteIsAnsweredOverTheMeshAndTheRelayingStationsQueueShowsIt)
{
    test::WiredApp app;
    NotesServer& server = app.managers->notesServer();
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    ASSERT_TRUE(server.setPin(QStringLiteral("4821")));
    ASSERT_TRUE(CorvalletKit::PeerNoteRelay::onNote());
    const auto before = CorvalletKit::PeerNoteRelay::send();
    QList<QVariantMap> answers;
    // send() gives access to the relay's outgoing function itself, so assigning to it diverts what
    // the application would send to the peers into the list.
    CorvalletKit::PeerNoteRelay::send() = [&answers](const QVariantMap& sent) { answers.append(sent); };
    const CorvalletKit::NoteSubmission note =
        CorvalletKit::NoteSubmission::make(QStringLiteral("Fly 7 early"), QStringLiteral("sound"));
    QVariantMap relayed = note.toJson().toVariantMap();
    relayed.insert(QStringLiteral("id"), note.clientId);
    relayed.insert(QStringLiteral("pin"), QStringLiteral("4821"));
    CorvalletKit::PeerNoteRelay::onNote()(relayed, QStringLiteral("10.0.0.31"));
    ASSERT_TRUE(test::waitUntil([&] { return !answers.isEmpty(); }));
    // The lambda holds a reference to the local list, so the former function is put back as soon
    // as the answer has been caught.
    CorvalletKit::PeerNoteRelay::send() = before;
    EXPECT_EQ(answers.first().value(QStringLiteral("answerTo")).toString(), note.clientId);
    EXPECT_EQ(answers.first().value(QStringLiteral("status")).toInt(), 200);
    // The PIN that came with the note must not travel back out over the mesh.
    EXPECT_FALSE(answers.first().contains(QStringLiteral("pin")));

    // The relaying station's side: its own note, answered held, then kept.
    CorvalletKit::NoteQueue& queue = app.managers->crewSession().queue();
    ASSERT_TRUE(test::waitUntil([&] { return queue.isLoaded(); }));
    const CorvalletKit::NoteSubmission own =
        CorvalletKit::NoteSubmission::make(QStringLiteral("Mic 4 dropped"), QStringLiteral("sound"));
    queue.enqueue(own);
    // Answers enter through the same handler as notes and are told apart by "answerTo". Each
    // status gets its own id, such as "answer-202", so the two answers are distinct messages.
    const auto answer = [&](int status) {
        CorvalletKit::PeerNoteRelay::onNote()({{QStringLiteral("id"), QStringLiteral("answer-%1").arg(status)},
                                              {QStringLiteral("answerTo"), own.clientId},
                                              {QStringLiteral("status"), status}},
                                             QStringLiteral("10.0.0.40"));
    };
    answer(202);
    EXPECT_TRUE(queue.isHeld(own.clientId));
    EXPECT_FALSE(queue.isKeptByRelay(own.clientId));
    // Status 202 marked the note as held; 200 replaces that mark with kept by the relay. The count
    // stays at 1 because neither answer removes the note from the queue.
    answer(200);
    EXPECT_FALSE(queue.isHeld(own.clientId));
    EXPECT_TRUE(queue.isKeptByRelay(own.clientId));
    EXPECT_EQ(queue.count(), 1);
    // An answer is never taken for a note: nothing reached the cue record.
    test::processEvents(20);
    // The one note is "Fly 7 early" from the first half of the test.
    EXPECT_EQ(app.managers->cueManager().notes().size(), 1);
}

}  // namespace

}  // namespace AppNotesServerTest_cpp
