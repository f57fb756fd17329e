// The monitor's notes column says when the host holds this station's notes
// in memory, not yet saved: a host on 127.0.0.1 answers the first send of a
// note 202 (held) and every later one 200 (saved).
#include "ui/crew/MonitorNotesColumn.h"

#include "shared-client/KitAwait.h"
#include "shared-client/TestHttpServer.h"

#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/CloudService.h"
#include "shared-client/session/SessionStore.h"
#include "support/EmojiText.h"
#include "support/TestSupport.h"
#include "ui/crew/MonitorHeaderStrip.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>

namespace MonitorHeldNotesTest_cpp {

using namespace corvallet;
using test::TestHttpServer;

// Where no emoji font is installed an emoji shows as a box: the monitor's
// header and notes column draw their symbols (the REC dot, the closed notes',
// Add Note's, the lock's) as icons.
TEST(MonitorHeldNotes, TheHeaderAndNotesColumnShowTheirSymbolsAsIcons)
{
    UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), QStringLiteral("http://localhost:9"));
    const QDir dir(test::makeTempDir(QStringLiteral("monitor-symbols")));
    UserDefaults defaults(dir.filePath(QStringLiteral("crew.json")));
    SecretStore secrets;
    CorvalletKit::SessionStore::Options options;
    options.defaults = &defaults;
    options.secrets = &secrets;
    options.queueFile = dir.filePath(QStringLiteral("pending-notes.json"));
    options.watchNetworkPath = false;
    CorvalletKit::SessionStore session(options);
    ASSERT_TRUE(test::waitUntil([&] { return session.queue().isLoaded(); }));
    MonitorNotesColumn column(session);
    MonitorHeaderStrip header(session, [] { return 0.0; }, [] { return std::chrono::nanoseconds(0); });
    EXPECT_EQ(test::emojiTexts(column), QStringList());
    EXPECT_EQ(test::emojiTexts(header), QStringList());
    auto* addNote = column.findChild<QPushButton*>(QStringLiteral("addNote"));
    ASSERT_NE(addNote, nullptr);
    EXPECT_EQ(addNote->text(), QStringLiteral("Add Note"));
    EXPECT_FALSE(addNote->icon().isNull());
}

TEST(MonitorHeldNotes, TheNotesColumnSaysWhileTheHostHoldsANote)
{
    TestHttpServer host;
    std::atomic<int> noteSends{0};
    host.responder = [&noteSends](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
        TestHttpServer::Reply reply;
        if (request.path() == QStringLiteral("/api/state")) {
            reply.body = R"({"showName":"Hamlet","isRecording":true})";
        } else if (request.path() == QStringLiteral("/events")) {
            reply.hold = true;  // the event stream stays open and quiet
        } else if (request.path() == QStringLiteral("/api/note")) {
            const bool first = noteSends++ == 0;
            reply.status = first ? 202 : 200;
            reply.body = first ? QByteArrayLiteral(R"({"ok":false,"held":true,"reason":"held, not yet saved"})")
                               : QByteArrayLiteral(R"({"ok":true})");
        }
        return reply;
    };
    // Every cloud address of this process stays on a closed loopback port.
    UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), QStringLiteral("http://localhost:9"));
    const QDir dir(test::makeTempDir(QStringLiteral("monitor-held")));
    UserDefaults defaults(dir.filePath(QStringLiteral("crew.json")));
    SecretStore secrets;
    CorvalletKit::SessionStore::Options options;
    options.defaults = &defaults;
    options.secrets = &secrets;
    options.queueFile = dir.filePath(QStringLiteral("pending-notes.json"));
    options.watchNetworkPath = false;
    CorvalletKit::SessionStore session(options);
    ASSERT_TRUE(test::waitUntil([&] { return session.queue().isLoaded(); }));
    MonitorNotesColumn column(session);
    EXPECT_TRUE(column.heldLine()->isHidden());

    session.connect(CorvalletKit::ServerEndpoint::lan(QStringLiteral("127.0.0.1"), host.port()));
    ASSERT_TRUE(test::waitUntil([&] { return session.status() == CorvalletKit::ConnectionStatus::connected; }));

    // Held: the note waits and the column says so.
    test::awaitTask(session.submitNote(QStringLiteral("Cue 12 late"), QStringLiteral("lighting"), {}, std::nullopt,
                                       std::nullopt));
    EXPECT_EQ(noteSends.load(), 1);
    EXPECT_EQ(session.pendingNoteCount(), 1);
    EXPECT_EQ(session.heldNoteCount(), 1);
    EXPECT_FALSE(column.heldLine()->isHidden());
    EXPECT_EQ(column.heldLine()->text(),
              QStringLiteral("1 note held on the recording computer, not yet saved \u2014 sent again until it is"));

    // The next send goes out with the held note first; both are saved.
    test::awaitTask(session.submitNote(QStringLiteral("Mic 4 dropped"), QStringLiteral("sound"), {}, std::nullopt,
                                       std::nullopt));
    EXPECT_EQ(noteSends.load(), 3);
    EXPECT_EQ(session.pendingNoteCount(), 0);
    EXPECT_EQ(session.heldNoteCount(), 0);
    EXPECT_TRUE(column.heldLine()->isHidden());
    session.disconnect(false);
}

// A note this station could not send itself, relayed to the host by another
// station over the mesh: the host's answer there (held, then kept) shows on
// the monitor as a direct send's would, the note waiting all the same for
// this station's own send.
TEST(MonitorHeldNotes, TheNotesColumnShowsTheHostsAnswerToARelayedNote)
{
    TestHttpServer host;
    host.responder = [](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
        TestHttpServer::Reply reply;
        if (request.path() == QStringLiteral("/api/state")) {
            reply.body = R"({"showName":"Hamlet","isRecording":true})";
        } else if (request.path() == QStringLiteral("/events")) {
            reply.hold = true;
        } else if (request.path() == QStringLiteral("/api/note")) {
            reply.status = 503;  // this station's own sends do not get through
            reply.body = QByteArrayLiteral("busy");
        }
        return reply;
    };
    UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), QStringLiteral("http://localhost:9"));
    const QDir dir(test::makeTempDir(QStringLiteral("monitor-relayed")));
    UserDefaults defaults(dir.filePath(QStringLiteral("crew.json")));
    SecretStore secrets;
    CorvalletKit::SessionStore::Options options;
    options.defaults = &defaults;
    options.secrets = &secrets;
    options.queueFile = dir.filePath(QStringLiteral("pending-notes.json"));
    options.watchNetworkPath = false;
    CorvalletKit::SessionStore session(options);
    ASSERT_TRUE(test::waitUntil([&] { return session.queue().isLoaded(); }));
    MonitorNotesColumn column(session);
    session.connect(CorvalletKit::ServerEndpoint::lan(QStringLiteral("127.0.0.1"), host.port()));
    ASSERT_TRUE(test::waitUntil([&] { return session.status() == CorvalletKit::ConnectionStatus::connected; }));
    test::awaitTask(session.submitNote(QStringLiteral("Cue 12 late"), QStringLiteral("lighting"), {}, std::nullopt,
                                       std::nullopt));
    ASSERT_EQ(session.queue().pending().size(), 1);
    const QString clientId = session.queue().pending().first().clientId;
    EXPECT_TRUE(column.heldLine()->isHidden());

    // The host holds the relayed note.
    session.queue().relayAnswered(clientId, false);
    EXPECT_EQ(session.heldNoteCount(), 1);
    EXPECT_FALSE(column.heldLine()->isHidden());
    EXPECT_EQ(column.heldLine()->text(),
              QStringLiteral("1 note held on the recording computer, not yet saved \u2014 sent again until it is"));

    // Then keeps it.
    session.queue().relayAnswered(clientId, true);
    EXPECT_EQ(session.heldNoteCount(), 0);
    EXPECT_EQ(session.keptByRelayNoteCount(), 1);
    EXPECT_FALSE(column.heldLine()->isHidden());
    EXPECT_EQ(column.heldLine()->text(),
              QStringLiteral("1 note kept on the recording computer through another station \u2014 this station "
                             "sends it too once it can"));
    session.disconnect(false);
}

}  // namespace MonitorHeldNotesTest_cpp
