// The event-stream reader against a scripted server, and the note queue's
// journal, order and refusals.
#include "shared-client/KitAwait.h"
#include "shared-client/QtPrinters.h"
#include "shared-client/TestHttpServer.h"

#include "shared-client/NotesAPIError.h"
#include "platform/net/HostLookup.h"
#include "shared-client/net/SSEClient.h"
#include "shared-client/notes/LANNotesClient.h"
#include "shared-client/notes/NoteQueue.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace EventStreamAndQueueTest_cpp {

using namespace CorvalletKit;
using corvallet::test::awaitTask;
using corvallet::test::TestHttpServer;

namespace {

struct Collected {
    QList<ServerState> states;
};

SSEClient* reader(const TestHttpServer& server, QObject* parent, Collected& out)
{
    QNetworkRequest request(server.url(QStringLiteral("/events")));
    SSEClient* client = SSEClient::fixed(request, parent);
    client->setBackoffUnit(std::chrono::milliseconds(2));
    QObject::connect(client, &SSEClient::stateReceived, parent, [&out](const ServerState& s) { out.states.append(s); });
    return client;
}

// A transport whose submit answers from a script; a held submit waits until released.
class ScriptedNotes : public NotesAPI {
public:
    ServerEndpoint m_endpoint = ServerEndpoint::lan(QStringLiteral("127.0.0.1"), 1);
    mutable QList<NoteSubmission> submitted;
    mutable QList<int> script;  // status per call: 200 success, 202 held, anything else a failure
    mutable bool holdNext = false;
    mutable QTimer release;
    // Runs as each note is sent, before its answer.
    std::function<void(const NoteSubmission&)> onSubmit;

    const ServerEndpoint& endpoint() const override { return m_endpoint; }
    QCoro::Task<corvallet::Expected<ServerState>> fetchState() const override { co_return ServerState(); }
    SSEClient* events(QObject*) const override { return nullptr; }
    QCoro::Task<corvallet::Expected<std::optional<NoteDraft>>> draft() const override
    {
        co_return std::optional<NoteDraft>();
    }
    QCoro::Task<corvallet::Expected<void>> presence(QString) const override { co_return corvallet::Expected<void>(); }
    QCoro::Task<corvallet::Expected<void>> submit(NoteSubmission note) const override
    {
        submitted.append(note);
        if (onSubmit)
            onSubmit(note);
        if (holdNext) {
            holdNext = false;
            release.setSingleShot(true);
            release.start(0);
            co_await qCoro(&release, &QTimer::timeout);
        }
        const int status = script.isEmpty() ? 200 : script.takeFirst();
        if (status == 200)
            co_return corvallet::Expected<void>();
        if (status < 0)
            co_return corvallet::makeError(QStringLiteral("network"), 1, QStringLiteral("offline"));
        if (status == 202)
            co_return NotesAPIError::held().toError();
        co_return NotesAPIError::forStatus(status).toError();
    }
};

NoteSubmission note(const QString& text)
{
    return NoteSubmission::make(text, QStringLiteral("sound"));
}

QStringList texts(const QList<NoteSubmission>& notes)
{
    QStringList out;
    for (const NoteSubmission& n : notes)
        out << n.text;
    return out;
}

int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

std::unique_ptr<NoteQueue> openQueue(const QString& path)
{
    auto queue = std::make_unique<NoteQueue>(path);
    EXPECT_TRUE(corvallet::test::waitUntil([&] { return queue->isLoaded(); }));
    return queue;
}

}  // namespace

// A host named by a name: looked up where nothing waits for it (never by
// Qt, whose look-up pool the application's end waits for), and the stream
// opened at the address found with the name in the Host field.
// "notes.test" is known to the look-up under test only.
TEST(SSEClient, ANamedHostIsLookedUpOffQtAndReadAtItsAddress)
{
    TestHttpServer server;
    server.enqueue(200, {}, "data: {\"showName\":\"A\"}\n");
    const corvallet::HostLookup::Resolve before = corvallet::HostLookup::useResolver([](const QString& host) {
        return host == QStringLiteral("notes.test") ? QStringList{QStringLiteral("127.0.0.1")} : QStringList();
    });
    QUrl url = server.url(QStringLiteral("/events"));
    url.setHost(QStringLiteral("notes.test"));
    QObject owner;
    Collected got;
    SSEClient* client = SSEClient::fixed(QNetworkRequest(url), &owner);
    QObject::connect(client, &SSEClient::stateReceived, &owner, [&got](const ServerState& s) { got.states.append(s); });
    client->start();
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return !got.states.isEmpty(); }));
    client->stop();
    EXPECT_EQ(got.states.first().showName, QStringLiteral("A"));
    EXPECT_EQ(server.requests().value(0).header("Host"), QByteArray("notes.test:") + QByteArray::number(server.port()));
    corvallet::HostLookup::useResolver(before);
}

TEST(SSEClient, ReadsDataLinesOnlyAndReconnectsAfterACleanEnd)
{
    TestHttpServer server;
    server.enqueue(200, {},
                   "event: state\r\n"
                   "data: {\"showName\":\"A\"}\r\n"
                   "data:{\"showName\":\"B\"}\n"
                   "data:    \n"
                   "Data: {\"showName\":\"no\"}\n"
                   " data: {\"showName\":\"no\"}\n"
                   ": comment\n"
                   "data: [1,2]\n"
                   "data: 7\n"
                   "id: 4\n"
                   "data: {}\r"
                   "data: {\"showName\":\"C\"}");
    server.enqueue(200, {}, "data: {\"showName\":\"D\"}\n");
    QObject owner;
    Collected got;
    SSEClient* client = reader(server, &owner, got);
    client->start();
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return got.states.size() >= 5; }));
    client->stop();
    QStringList names;
    for (const ServerState& s : got.states)
        names << s.showName;
    EXPECT_EQ(names, (QStringList{"A", "B", "", "C", "D"}));
    EXPECT_TRUE(got.states[2] == ServerState());
    EXPECT_EQ(client->waits().value(0), 1);
    EXPECT_EQ(server.requests().value(0).path(), QStringLiteral("/events"));
}

TEST(SSEClient, FailedAttemptsBackOffDoublingToTenSeconds)
{
    TestHttpServer server;
    for (int status : {401, 404, 500, 204, 206, 500})
        server.enqueue(status, {}, "data: {\"showName\":\"refused\"}\n");
    server.enqueue(200, {}, "data: {\"showName\":\"ok\"}\n");
    server.enqueue(500);
    QObject owner;
    Collected got;
    SSEClient* client = reader(server, &owner, got);
    client->start();
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return client->waits().size() >= 8; }));
    client->stop();
    ASSERT_EQ(got.states.size(), 1);
    EXPECT_EQ(got.states[0].showName, QStringLiteral("ok"));
    // Six failures, the good connection's end, then the next failure.
    EXPECT_EQ(client->waits().mid(0, 8), (QList<int>{1, 2, 4, 8, 10, 10, 1, 2}));
}

TEST(SSEClient, OverlongLinesAreDroppedOrBreakTheConnection)
{
    TestHttpServer server;
    // A whole line over the cap is dropped unread; reading goes on.
    server.enqueue(200, {}, "data: {\"showName\":\"" + QByteArray(4096, 'x') + "\"}\ndata: {\"showName\":\"after\"}\n");
    // A line that never ends breaks the connection once it outgrows the cap.
    server.enqueue(200, {}, "data: {\"showName\":\"" + QByteArray(4096, 'y'));
    server.enqueue(200, {}, "data: {\"showName\":\"next\"}\n");
    QObject owner;
    Collected got;
    SSEClient* client = reader(server, &owner, got);
    client->setLineLimit(1024);
    client->start();
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return got.states.size() >= 2; }));
    EXPECT_EQ(got.states[0].showName, QStringLiteral("after"));
    EXPECT_EQ(got.states[1].showName, QStringLiteral("next"));

    // A long wait ends at once with stop(); no further attempt follows. The
    // third connection's end has its short wait first (the state it carried
    // can be read before its end is), so a long unit meets the attempt after.
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return client->waits().size() >= 3; }));
    client->setBackoffUnit(std::chrono::seconds(10));
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return client->waits().size() >= 4; }));
    const int attempts = client->attempts();
    client->stop();
    EXPECT_FALSE(client->isRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(client->attempts(), attempts);
}

// A line that never ends arrives in many pieces: each byte is searched for a
// line end once (the reader does not start over with every piece), and the
// connection breaks once the open line outgrows the cap, not at the body's end.
TEST(SSEClient, AnEndlessLineIsSearchedOnceAndRefusedAsItGrows)
{
    TestHttpServer server;
    const qsizetype limit = 1024 * 1024;
    server.enqueue(200, {}, "data: {\"showName\":\"" + QByteArray(8 * limit, 'z'));
    server.enqueue(200, {}, "data: {\"showName\":\"next\"}\n");
    QObject owner;
    Collected got;
    SSEClient* client = reader(server, &owner, got);
    client->setLineLimit(limit);
    client->start();
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return got.states.size() >= 1; }));
    client->stop();
    EXPECT_EQ(got.states[0].showName, QStringLiteral("next"));
    // Refused within one piece past the cap: the rest of the 8 MiB was never searched.
    EXPECT_LE(client->scannedBytes(), limit + 2 * 64 * 1024 + 64);
}

TEST(NoteQueue, StartsFromTheFileInEitherFormAndKeepsItPrivate)
{
    const QDir dir(corvallet::test::makeTempDir(QStringLiteral("notequeue")));
    const QString path = dir.filePath(QStringLiteral("Corvallet/pending-notes.json"));
    {
        auto queue = openQueue(path);
        EXPECT_EQ(queue->count(), 0);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QJsonArray stored;
    for (const char* text : {"one", "two", "three"})
        stored.append(note(QString::fromLatin1(text)).toJson());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(stored).toJson());
    file.close();
    {
        auto queue = openQueue(path);
        EXPECT_EQ(texts(queue->pending()), (QStringList{"one", "two", "three"}));
        EXPECT_EQ(modeOf(path), 0600);
    }
    // One element without "clientId" spoils the older array form.
    QJsonObject broken = note(QStringLiteral("four")).toJson();
    broken.remove(QStringLiteral("clientId"));
    stored.append(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(stored).toJson());
    file.close();
    auto queue = openQueue(path);
    EXPECT_EQ(queue->count(), 0);
    queue->enqueue(note(QStringLiteral("five")));
    queue->waitForDisk();
    auto again = openQueue(path);
    EXPECT_EQ(texts(again->pending()), (QStringList{"five"}));
}

TEST(NoteQueue, AppendsInsteadOfRewritingAndSendsInOrder)
{
    const QDir dir(corvallet::test::makeTempDir(QStringLiteral("notequeue")));
    const QString path = dir.filePath(QStringLiteral("pending-notes.json"));
    auto queue = openQueue(path);
    queue->enqueue(note(QStringLiteral("one")));
    queue->enqueue(note(QStringLiteral("two")));
    queue->waitForDisk();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    EXPECT_EQ(modeOf(path), 0600);
    queue->enqueue(note(QStringLiteral("three")));
    queue->waitForDisk();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    file.close();
    EXPECT_TRUE(after.startsWith(before));
    EXPECT_EQ(after.count('\n'), 3);

    // The second send fails on the network: the first is gone, the rest wait in order.
    auto api = std::make_shared<ScriptedNotes>();
    api->script = {200, -1};
    EXPECT_EQ(awaitTask(queue->flush(api)), 1);
    EXPECT_EQ(texts(queue->pending()), (QStringList{"two", "three"}));
    queue->waitForDisk();
    EXPECT_EQ(texts(openQueue(path)->pending()), (QStringList{"two", "three"}));

    // A second flush while one waits returns 0 at once; a note enqueued meanwhile goes out last.
    api->holdNext = true;
    QCoro::Task<int> first = queue->flush(api);
    EXPECT_EQ(awaitTask(queue->flush(api)), 0);
    queue->enqueue(note(QStringLiteral("four")));
    EXPECT_EQ(awaitTask(std::move(first)), 3);
    EXPECT_EQ(texts(api->submitted).mid(2), (QStringList{"two", "three", "four"}));
    EXPECT_EQ(queue->count(), 0);
    EXPECT_EQ(awaitTask(queue->flush(api)), 0);
    queue->waitForDisk();
    EXPECT_EQ(openQueue(path)->count(), 0);
}

// A flush asked for while one runs (the host's new state comes as it
// sends): the running flush goes over the queue once more, so the note the
// host held when it passed is sent again and kept.
TEST(NoteQueue, AFlushAskedForWhileOneRunsSendsTheHeldNoteItPassedAgain)
{
    const QDir dir(corvallet::test::makeTempDir(QStringLiteral("notequeue")));
    auto queue = openQueue(dir.filePath(QStringLiteral("pending-notes.json")));
    queue->enqueue(note(QStringLiteral("one")));
    auto api = std::make_shared<ScriptedNotes>();
    api->script = {202, 200};
    api->holdNext = true;
    QCoro::Task<int> first = queue->flush(api);
    EXPECT_EQ(awaitTask(queue->flush(api)), 0);
    EXPECT_EQ(awaitTask(std::move(first)), 1);
    EXPECT_EQ(texts(api->submitted), (QStringList{"one", "one"}));
    EXPECT_EQ(queue->count(), 0);
    EXPECT_EQ(queue->heldCount(), 0);
}

// A host that holds every note and pushes a new state as each is sent (each
// asking for a flush again): the held note is sent again no sooner than a
// quarter second after the pass before began, and twice as long after each
// pass the host kept nothing of, not once a send; a note written meanwhile
// goes before the held one is sent again.
TEST(NoteQueue, AHostHoldingEveryNoteAndAskingAgainEachSendIsSentToLessAndLessOften)
{
    const QDir dir(corvallet::test::makeTempDir(QStringLiteral("notequeue")));
    auto queue = openQueue(dir.filePath(QStringLiteral("pending-notes.json")));
    queue->enqueue(note(QStringLiteral("held")));
    auto api = std::make_shared<ScriptedNotes>();
    constexpr int kSends = 5;
    QList<std::chrono::steady_clock::time_point> heldSends;
    api->onSubmit = [&](const NoteSubmission& sent) {
        if (sent.text != QStringLiteral("held"))
            return;
        heldSends.append(std::chrono::steady_clock::now());
        api->script.append(heldSends.size() < kSends ? 202 : 200);
        if (heldSends.size() == 2)
            queue->enqueue(note(QStringLiteral("written meanwhile")));
        // The host's state pushed for this send asks for a flush again.
        (void)queue->flush(api);
    };
    EXPECT_EQ(awaitTask(queue->flush(api)), 2);
    ASSERT_EQ(heldSends.size(), kSends);
    EXPECT_EQ(texts(api->submitted), (QStringList{"held", "held", "written meanwhile", "held", "held", "held"}));
    // Each pass waited at least its gap from the start of the one before.
    auto gap = std::chrono::milliseconds(250);
    for (int i = 1; i < kSends; ++i) {
        EXPECT_GE(heldSends[i] - heldSends[i - 1], gap) << "send " << i;
        gap *= 2;
    }
    EXPECT_EQ(queue->count(), 0);
    EXPECT_EQ(queue->heldCount(), 0);
}

// While a flush waits out its gap before sending the held notes again,
// nothing is being sent: a note relayed for another station can be given
// back then (the next pass starts from the first note), and is not sent.
TEST(NoteQueue, ARelayedNoteCanBeGivenBackWhileTheFlushWaitsToSendTheHeldOnesAgain)
{
    const QDir dir(corvallet::test::makeTempDir(QStringLiteral("notequeue")));
    auto queue = openQueue(dir.filePath(QStringLiteral("pending-notes.json")));
    queue->enqueue(note(QStringLiteral("own")));
    const NoteSubmission relayed = note(QStringLiteral("relayed"));
    queue->enqueue(relayed, QStringLiteral("10.0.0.31"));
    auto api = std::make_shared<ScriptedNotes>();
    QHash<QString, int> sends;
    api->onSubmit = [&](const NoteSubmission& sent) {
        const bool first = ++sends[sent.text] == 1;
        api->script.append(first ? 202 : 200);
        // The host's state pushed for a first send asks for a flush again.
        if (first)
            (void)queue->flush(api);
    };
    QCoro::Task<int> running = queue->flush(api);
    ASSERT_EQ(texts(api->submitted), (QStringList{"own", "relayed"}));
    ASSERT_TRUE(queue->isFlushing());
    EXPECT_TRUE(queue->giveBack(relayed.clientId)) << "a waiting flush holds every note it passed";
    EXPECT_EQ(awaitTask(std::move(running)), 1);
    EXPECT_EQ(texts(api->submitted), (QStringList{"own", "relayed", "own"}));
    EXPECT_EQ(queue->count(), 0);
    EXPECT_TRUE(queue->relayedFor().isEmpty());
}

TEST(NoteQueue, NotesRefusedForGoodAreSetAsideAndTheRestGoOut)
{
    const QDir dir(corvallet::test::makeTempDir(QStringLiteral("notequeue")));
    const QString path = dir.filePath(QStringLiteral("pending-notes.json"));
    auto queue = openQueue(path);
    for (const char* text : {"bad", "good", "worse", "late"})
        queue->enqueue(note(QString::fromLatin1(text)));
    auto api = std::make_shared<ScriptedNotes>();
    // 409 and 400 will never pass; 401 may once the PIN is right.
    api->script = {409, 200, 400, 401};
    EXPECT_EQ(awaitTask(queue->flush(api)), 1);
    EXPECT_EQ(texts(queue->setAside()), (QStringList{"bad", "worse"}));
    EXPECT_EQ(texts(queue->pending()), (QStringList{"late"}));
    queue->waitForDisk();
    EXPECT_EQ(texts(openQueue(path)->pending()), (QStringList{"late"}));
    QFile aside(path + QStringLiteral(".set-aside"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll().count('\n'), 2);
    EXPECT_EQ(modeOf(aside.fileName()), 0600);
}

// The journal's last line was cut short (the disk filled, the power went):
// the note written next, in this run or the next one, is its own line, and
// a relaunch reads it back.
TEST(NoteQueue, ANoteWrittenAfterALineCutShortIsReadBack)
{
    const QDir dir(corvallet::test::makeTempDir(QStringLiteral("notequeue")));
    const QString path = dir.filePath(QStringLiteral("pending-notes.json"));
    {
        auto queue = openQueue(path);
        queue->enqueue(note(QStringLiteral("whole")));
        queue->enqueue(note(QStringLiteral("cut short")));
        queue->waitForDisk();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() - 20));
    file.close();
    {
        auto queue = openQueue(path);
        EXPECT_EQ(texts(queue->pending()), (QStringList{"whole"}));
        queue->enqueue(note(QStringLiteral("after")));
        queue->waitForDisk();
    }
    EXPECT_EQ(texts(openQueue(path)->pending()), (QStringList{"whole", "after"}));
}

TEST(NoteQueue, ALongJournalIsCompactedToTheWaitingNotes)
{
    const QDir dir(corvallet::test::makeTempDir(QStringLiteral("notequeue")));
    const QString path = dir.filePath(QStringLiteral("pending-notes.json"));
    auto queue = openQueue(path);
    auto api = std::make_shared<ScriptedNotes>();
    for (int i = 0; i < 40; ++i)
        queue->enqueue(note(QStringLiteral("n%1").arg(i)));
    EXPECT_EQ(awaitTask(queue->flush(api)), 40);
    queue->enqueue(note(QStringLiteral("kept")));
    queue->waitForDisk();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count('\n'), 1);
    EXPECT_EQ(texts(openQueue(path)->pending()), (QStringList{"kept"}));
}

// Through the LAN transport to a loopback host that answers from a script: a
// note the host holds in memory, not yet saved (202), is not sent. It stays
// in the queue and on disk, counted as held, does not stop the notes behind
// it, and is sent again by each flush (the same note, by its clientId) until
// the host answers 200.
TEST(NoteQueue, ANoteTheHostHoldsIsNotSentAndGoesOnceTheHostKeepsIt)
{
    const QByteArray heldBody = R"({"ok":false,"held":true,"reason":"held, not yet saved"})";
    struct Round {
        QList<int> statuses;  // the host's answers, in order
        int sent;
        QStringList pending;
        QStringList held;
    };
    struct Case {
        const char* name;
        QStringList notes;
        QList<Round> rounds;
    };
    const Case cases[] = {
        {"held, then kept",
         {"one"},
         {{{202}, 0, {"one"}, {"one"}}, {{200}, 1, {}, {}}}},
        {"the notes behind a held one go out",
         {"one", "two"},
         {{{202, 200}, 1, {"one"}, {"one"}}, {{200}, 1, {}, {}}}},
        {"held again, then kept",
         {"one"},
         {{{202}, 0, {"one"}, {"one"}}, {{202}, 0, {"one"}, {"one"}}, {{200}, 1, {}, {}}}},
        {"a host that fails meanwhile leaves it held",
         {"one", "two"},
         {{{202, 202}, 0, {"one", "two"}, {"one", "two"}}, {{500}, 0, {"one", "two"}, {"one", "two"}},
          {{200, 200}, 2, {}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDir dir(corvallet::test::makeTempDir(QStringLiteral("notequeue")));
        const QString path = dir.filePath(QStringLiteral("pending-notes.json"));
        auto queue = openQueue(path);
        QList<int> heldCounts;
        QObject::connect(queue.get(), &NoteQueue::heldCountChanged, [&](int count) { heldCounts.append(count); });
        QHash<QString, QString> idOf;
        for (const QString& text : c.notes) {
            const NoteSubmission made = note(text);
            idOf.insert(text, made.clientId);
            queue->enqueue(made);
        }
        TestHttpServer host;
        const auto api = std::make_shared<LANNotesClient>(
            *LANNotesClient::from(ServerEndpoint::lan(QStringLiteral("127.0.0.1"), host.port())));
        for (const Round& round : c.rounds) {
            for (const int status : round.statuses)
                host.enqueue(status, {}, status == 202 ? heldBody : QByteArrayLiteral("{\"ok\":true}"));
            const int asked = host.requestCount();
            EXPECT_EQ(awaitTask(queue->flush(api)), round.sent);
            EXPECT_EQ(host.requestCount() - asked, round.statuses.size());
            EXPECT_EQ(texts(queue->pending()), round.pending);
            EXPECT_EQ(queue->heldCount(), round.held.size());
            for (const QString& text : round.held)
                EXPECT_TRUE(queue->isHeld(idOf.value(text))) << text.toStdString();
            queue->waitForDisk();
            EXPECT_EQ(texts(openQueue(path)->pending()), round.pending);
        }
        EXPECT_EQ(heldCounts.value(heldCounts.size() - 1, -1), 0);
        // Every send of a note carries the same note.
        QHash<QString, int> sends;
        for (const TestHttpServer::Request& request : host.requests()) {
            EXPECT_EQ(request.path(), QStringLiteral("/api/note"));
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString text = body.value(QLatin1String("text")).toString();
            EXPECT_EQ(body.value(QLatin1String("clientId")).toString(), idOf.value(text));
            ++sends[text];
        }
        EXPECT_EQ(sends.value(QStringLiteral("one")), int(c.rounds.size())) << "the held note is sent each round";
    }
}

}  // namespace EventStreamAndQueueTest_cpp
