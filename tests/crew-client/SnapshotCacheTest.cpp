// Note pictures: safe names, the five-minute rest after a failure, the window
// of 40 notes, and a real download from this project's notes server.
#include "shared-client/KitAwait.h"
#include "shared-client/QtPrinters.h"
#include "shared-client/TestHttpServer.h"

#include "shared-client/misc/SnapshotCache.h"
#include "shared-client/notes/NoteActions.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace SnapshotCacheTest_cpp {

using namespace CorvalletKit;
using corvallet::test::awaitTask;
using corvallet::test::TestHttpServer;

namespace {

// Checks a picture cache in a temporary folder against a local HTTP server: which names become
// file paths or request URLs, when a failed download may be tried again, and which notes a
// prefetch takes. The server's request count tells a cache hit or a resting name from a real
// download, since neither may raise it. Notes built here share one id and differ by snapshot name,
// while the prefetch test sets no name and expects files named after the ids.
RemoteNote noteNamed(const QString& snapshot)
{
    RemoteNote note;
    note.id = QStringLiteral("N1");
    note.snapshot = snapshot;
    return note;
}

const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(64, 'j') + QByteArray("\xFF\xD9", 2);

}  // namespace

TEST(SnapshotCache, NamesNeverLeaveTheFolder)
{
    const QString folder = corvallet::test::makeTempDir(QStringLiteral("snapshots"));
    SnapshotCache cache(folder);
    // The last two entries are both one byte too long: 256 plain letters, and 128 letters that
    // take two bytes each in UTF-8, so 256 bytes. The limit therefore counts encoded bytes, not
    // characters, and 255 still passes below.
    const QString refused[] = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
                               QString(256, QLatin1Char('x')), QString(128, QChar(0x00E9))};
    for (const QString& name : refused)
        EXPECT_FALSE(cache.filePath(name)) << name.size();
    // Each slash becomes an underscore, which leaves one plain file name inside the folder. The
    // dots may stay, as they no longer form a path segment of their own.
    EXPECT_EQ(cache.filePath(QStringLiteral("../../etc/passwd")), QDir(folder).filePath(QStringLiteral(".._.._etc_passwd")));
    EXPECT_EQ(cache.filePath(QStringLiteral("a/b.jpg")), QDir(folder).filePath(QStringLiteral("a_b.jpg")));
    EXPECT_TRUE(cache.filePath(QString(255, QLatin1Char('x'))));

    // A name with a slash is one escaped segment on the LAN, one query item in the cloud.
    const auto lan = NoteActions(ServerEndpoint::lan(QStringLiteral("10.0.0.5"), 8888, QStringLiteral("1234")))
                         .snapshotRequest(noteNamed(QStringLiteral("../x y.jpg")));
    ASSERT_TRUE(lan);
    // The slash must be sent as %2F, or the name would split into two path segments.
    EXPECT_EQ(lan->url().toString(QUrl::FullyEncoded), QStringLiteral("http://10.0.0.5:8888/api/note-snapshot/..%2Fx%20y.jpg"));
    EXPECT_EQ(lan->rawHeader("X-PIN"), QByteArray("1234"));
    const auto cloud = NoteActions(ServerEndpoint::cloud(QStringLiteral("AB12")), QUrl(QStringLiteral("https://corvallet.app")))
                           .snapshotRequest(noteNamed(QStringLiteral("a/b&c.jpg")));
    ASSERT_TRUE(cloud);
    // Inside the query a slash may stay as it is, but a bare & would end the path item after "b",
    // so it has to be %26.
    EXPECT_EQ(cloud->url().toString(QUrl::FullyEncoded),
              QStringLiteral("https://corvallet.app/api/livenotes/AB12/snapshot?path=AB12/a/b%26c.jpg"));
    EXPECT_FALSE(cloud->hasRawHeader("X-PIN"));
    EXPECT_FALSE(NoteActions(ServerEndpoint::cloud(QStringLiteral("AB12"))).snapshotRequest(noteNamed(QStringLiteral(".."))));
}

TEST(SnapshotCache, FailedNamesRestFiveMinutesAndBodiesAreChecked)
{
    TestHttpServer server;
    // The cache reads time from this clock, so the five-minute rest passes without waiting.
    corvallet::ManualClock clock;
    SnapshotCache cache(corvallet::test::makeTempDir(QStringLiteral("snapshots")), clock);
    const ServerEndpoint host = ServerEndpoint::lan(QStringLiteral("127.0.0.1"), server.port());
    const RemoteNote missing = noteNamed(QStringLiteral("note_missing.jpg"));
    server.enqueue(404);
    EXPECT_FALSE(awaitTask(cache.fetch(missing, host)));
    EXPECT_FALSE(awaitTask(cache.fetch(missing, host)));
    EXPECT_EQ(server.requestCount(), 1);
    // At 299 seconds the name still rests, and one second more, exactly 300, allows a new request.
    // The refused fetch in between must not start the rest anew.
    clock.advance(std::chrono::seconds(299));
    EXPECT_FALSE(awaitTask(cache.fetch(missing, host)));
    EXPECT_EQ(server.requestCount(), 1);
    clock.advance(std::chrono::seconds(1));
    server.enqueue(200, {}, kJpeg);
    EXPECT_EQ(awaitTask(cache.fetch(missing, host)), kJpeg);
    EXPECT_EQ(server.requestCount(), 2);
    // Cached: no request, and the file holds the bytes as sent.
    EXPECT_EQ(awaitTask(cache.fetch(missing, host)), kJpeg);
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(cache.cachedData(QStringLiteral("note_missing.jpg")), kJpeg);

    // The bodies below arrive with status 200 and must still count as failures. Each uses a fresh
    // name, because a name that has just failed would rest and never reach the server.
    server.enqueue(200, {}, QByteArray());
    EXPECT_FALSE(awaitTask(cache.fetch(noteNamed(QStringLiteral("empty.jpg")), host)));
    // One byte over the limit, the smallest body that must be refused; it must not be left in the
    // cache either.
    server.enqueue(200, {}, QByteArray(SnapshotCache::kMaxBytes + 1, 'x'));
    EXPECT_FALSE(awaitTask(cache.fetch(noteNamed(QStringLiteral("huge.jpg")), host)));
    EXPECT_FALSE(cache.cachedData(QStringLiteral("huge.jpg")));
}

TEST(SnapshotCache, PrefetchLooksAtTheLastFortyOnce)
{
    TestHttpServer server;
    // A responder answers however many requests come, so the test does not depend on a queue of
    // the right length.
    server.responder = [](const TestHttpServer::Request&) -> std::optional<TestHttpServer::Reply> {
        TestHttpServer::Reply reply;
        reply.body = kJpeg;
        return reply;
    };
    SnapshotCache cache(corvallet::test::makeTempDir(QStringLiteral("snapshots")));
    const ServerEndpoint host = ServerEndpoint::lan(QStringLiteral("127.0.0.1"), server.port());
    QList<RemoteNote> notes;
    for (int i = 0; i < 55; ++i) {
        RemoteNote note;
        note.id = QStringLiteral("ID%1").arg(i);
        note.hasSnapshot = true;
        notes.append(note);
    }
    cache.prefetch(notes, host);
    // The first call's downloads are still in flight, so the repeat must not start them again: the
    // count stays 40, not 80.
    cache.prefetch(notes, host);
    EXPECT_EQ(cache.inflightCount(), 40);
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return cache.inflightCount() == 0; }));
    EXPECT_EQ(server.requestCount(), 40);
    // Of 55 notes the last 40 are ID15 to ID54, so ID15 is the oldest one fetched and ID14 just
    // misses. The id appears in lower case in the file name.
    EXPECT_TRUE(cache.cachedData(QStringLiteral("note_id15.jpg")));
    EXPECT_FALSE(cache.cachedData(QStringLiteral("note_id14.jpg")));
    // The forty are cached by now and the older fifteen stay outside the window, so nothing is
    // left to start.
    cache.prefetch(notes, host);
    EXPECT_EQ(cache.inflightCount(), 0);
}

}  // namespace SnapshotCacheTest_cpp
