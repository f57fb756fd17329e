// The telemetry sink: batching on a manual scheduler, the batch document and
// request as a real HTTP server on 127.0.0.1 receives them, and loss rules.
#include "QtPrinters.h"
#include "TestHttpServer.h"

#include "support/TestSupport.h"

#include "shared-client/CloudAuth.h"
#include "shared-client/CloudGate.h"
#include "shared-client/TelemetrySink.h"

#include <foundation/Clock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace TelemetrySinkTest_cpp {

using namespace CorvalletKit;
using namespace std::chrono_literals;
using corvallet::test::TestHttpServer;
using corvallet::test::waitUntil;

namespace {

// Joins a sink to a real local server while both of its time sources stay manual. `scheduler`
// decides when a batch is flushed, `gateClock` what the gate takes as the current time, so
// advancing one leaves the other where it was. The HTTP exchange itself still runs in real time,
// which is why tests advance the scheduler first and then wait for the server.
struct SinkHarness {
    SinkHarness()
        : gate([] { return CloudService::Hosts{QStringLiteral("127.0.0.1"), QStringLiteral("www.127.0.0.1")}; },
               gateEnvironment())
    {
        TelemetrySink::Options options;
        options.scheduler = &scheduler;
        options.gate = &gate;
        // The URL is built once, after the server has its port, and captured by value, so the
        // callback doesn't touch the server again.
        options.endpoint = [url = server.url(QStringLiteral("/api/telemetry"))] { return url; };
        options.appVersion = QStringLiteral("2.4.1");
        options.build = QString();
        options.device = QStringLiteral("TestOS 12");
        sink = TelemetrySink::create(options);
    }
    // The token provider is process-wide. A test may install one that refers to its own locals, so
    // it is cleared here before the next test can call it.
    ~SinkHarness() { CloudAuth::setTokenProvider({}); }

    // Called from the constructor's initializer list while the gate is being built. That works
    // because `gateClock` is declared before `gate` and so already exists. The random source
    // returns the upper bound, which makes each drawn delay the longest possible and the same on
    // each run.
    CloudGate::Environment gateEnvironment()
    {
        CloudGate::Environment env;
        env.clock = &gateClock;
        env.random = [](double, double high) { return high; };
        return env;
    }

    // The JSON object of the n-th request the server received.
    QJsonObject batch(int index) const
    {
        // An index past the last request gives a default request and thus an empty object, so a
        // missing batch shows up as a failed comparison and not as a crash.
        return QJsonDocument::fromJson(server.requests().value(index).body).object();
    }
    static QStringList messages(const QJsonObject& batch)
    {
        QStringList out;
        for (const QJsonValue& event : batch.value(QStringLiteral("events")).toArray())
            out.append(event.toObject().value(QStringLiteral("message")).toString());
        return out;
    }

    // Declaration order matters: the sink holds pointers to the scheduler and the gate, and the
    // gate's environment points to `gateClock`. Members are destroyed in reverse, so the harness
    // lets go of the sink first.
    TestHttpServer server;
    corvallet::ManualScheduler scheduler;
    corvallet::ManualClock gateClock;
    CloudGate gate;
    std::shared_ptr<TelemetrySink> sink;
};

}  // namespace

TEST(TelemetrySink, EventsOfOneQuietPeriodGoOutInOneBatchFifteenSecondsAfterTheFirst)
{
    SinkHarness h;
    h.sink->record(QStringLiteral("error"), QStringLiteral("recording"), QStringLiteral("first"),
                   QStringLiteral("details"));
    EXPECT_TRUE(h.sink->isFlushPending());
    // Ten of the fifteen seconds pass before the second event, which would move the deadline to 25
    // s if each event restarted the wait.
    h.scheduler.advance(10s);
    h.sink->record(QStringLiteral("warning"), QStringLiteral("project"), QStringLiteral("second"));
    EXPECT_EQ(h.scheduler.pendingCount(), 1u) << "the wait is never extended";
    // 10 s + 4.999 s = 14.999 s, one millisecond short of the flush, so both events are still
    // pending.
    h.scheduler.advance(4999ms);
    EXPECT_EQ(h.sink->pendingEvents().size(), 2);

    h.scheduler.advance(1ms);
    EXPECT_FALSE(h.sink->isFlushPending());
    EXPECT_TRUE(h.sink->pendingEvents().isEmpty()) << "taken before the send completes";
    // Advancing the scheduler only starts the flush; the request travels over a real socket and
    // needs the event loop to run.
    ASSERT_TRUE(waitUntil([&] { return h.server.requestCount() == 1; }));

    const TestHttpServer::Request request = h.server.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path(), QStringLiteral("/api/telemetry"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_FALSE(request.hasHeader("Authorization"));

    const QJsonObject batch = h.batch(0);
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
    // whole list also catches an unexpected extra field.
    EXPECT_EQ(batch.keys(), (QStringList{QStringLiteral("appVersion"), QStringLiteral("build"), QStringLiteral("device"),
                                         QStringLiteral("events"), QStringLiteral("platform")}));
    EXPECT_EQ(batch.value(QStringLiteral("appVersion")).toString(), QStringLiteral("2.4.1"));
    // Compared as a JSON value because `toString()` would give empty text for a missing key as
    // well; this proves that the field is present and holds an empty string.
    EXPECT_EQ(batch.value(QStringLiteral("build")), QJsonValue(QString()));
    EXPECT_EQ(batch.value(QStringLiteral("device")).toString(), QStringLiteral("TestOS 12"));
    EXPECT_EQ(batch.value(QStringLiteral("platform")).toString(), QStringLiteral("linux"));
    const QJsonArray events = batch.value(QStringLiteral("events")).toArray();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].toObject(), (QJsonObject{{QStringLiteral("kind"), QStringLiteral("error")},
                                                 {QStringLiteral("category"), QStringLiteral("recording")},
                                                 {QStringLiteral("message"), QStringLiteral("first")},
                                                 {QStringLiteral("detail"), QStringLiteral("details")}}));
    EXPECT_EQ(events[1].toObject().value(QStringLiteral("detail")), QJsonValue(QString()))
        << "an absent detail is sent as empty text";

    // An event after the flush began starts a new 15-second wait.
    h.scheduler.advance(1s);
    h.sink->record(QStringLiteral("info"), QStringLiteral("app"), QStringLiteral("third"));
    ASSERT_TRUE(h.scheduler.nextDeadline());
    // The flush came at 15 s and the clock now reads 16 s after the start, so the new deadline is
    // 31 s: counted from the third event, not from the previous flush.
    EXPECT_EQ(*h.scheduler.nextDeadline(), h.scheduler.clock().now() + 15s);
    h.scheduler.advance(15s);
    ASSERT_TRUE(waitUntil([&] { return h.server.requestCount() == 2; }));
    EXPECT_EQ(SinkHarness::messages(h.batch(1)), QStringList{QStringLiteral("third")});
}

// Sixty events are recorded with no time passing between them, so they share one flush. Events 0
// to 9 are pushed out, and 10 to 59 arrive in the order they were recorded.
TEST(TelemetrySink, OnlyTheNewestFiftyAreKeptOldestFirst)
{
    SinkHarness h;
    for (int i = 0; i < 60; ++i)
        h.sink->record(QStringLiteral("info"), QStringLiteral("perf"), QStringLiteral("event ") + QString::number(i));
    h.scheduler.advance(15s);
    ASSERT_TRUE(waitUntil([&] { return h.server.requestCount() == 1; }));
    QStringList expected;
    for (int i = 10; i < 60; ++i)
        expected.append(QStringLiteral("event ") + QString::number(i));
    EXPECT_EQ(SinkHarness::messages(h.batch(0)), expected);
}

TEST(TelemetrySink, MessagesAndDetailsAreCutToTheirFirstCharacters)
{
    SinkHarness h;
    h.sink->record(QStringLiteral("error"), QStringLiteral("app"), QString(600, QLatin1Char('m')),
                   QString(10000, QLatin1Char('d')));
    // Read from the pending list before any flush, so the cut to 500 and 8000 characters has been
    // made by the time an event is queued.
    const TelemetrySink::Event event = h.sink->pendingEvents().first();
    EXPECT_EQ(event.message, QString(500, QLatin1Char('m')));
    EXPECT_EQ(event.detail, QString(8000, QLatin1Char('d')));

    // User-perceived characters: a flag is four UTF-16 units, an accented e two.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // Three flags are twelve UTF-16 units. A limit of 2 keeps eight of them, two whole flags,
    // where counting units would leave half a surrogate pair.
    EXPECT_EQ(TelemetrySink::leadingCharacters(flag.repeated(3), 2), flag.repeated(2));
    const QString accented = QStringLiteral("e\u0301");
    // "a", "b" and the accented e make three characters but four units; the combining accent must
    // stay with its letter.
    EXPECT_EQ(TelemetrySink::leadingCharacters(QStringLiteral("ab") + accented + QStringLiteral("cd"), 3),
              QStringLiteral("ab") + accented);
    EXPECT_EQ(TelemetrySink::leadingCharacters(QStringLiteral("short"), 500), QStringLiteral("short"));
}

TEST(TelemetrySink, TheAccountTokenIsAskedForEachBatch)
{
    SinkHarness h;
    QString token = QStringLiteral("tok-1");
    // Atomic, so the count stays valid whichever thread the sink asks for the token on.
    std::atomic<int> asked = 0;
    CloudAuth::setTokenProvider([&]() -> std::optional<QString> {
        ++asked;
        return token;
    });
    h.sink->record(QStringLiteral("info"), QStringLiteral("app"), QStringLiteral("a"));
    h.sink->record(QStringLiteral("info"), QStringLiteral("app"), QStringLiteral("b"));
    EXPECT_EQ(asked.load(), 0) << "not while recording";
    h.scheduler.advance(15s);
    ASSERT_TRUE(waitUntil([&] { return h.server.requestCount() == 1; }));
    EXPECT_EQ(h.server.requests()[0].header("Authorization"), QByteArray("Bearer tok-1"));

    token.clear();  // signed out: an empty token sends no header
    h.sink->record(QStringLiteral("info"), QStringLiteral("app"), QStringLiteral("c"));
    h.scheduler.advance(15s);
    ASSERT_TRUE(waitUntil([&] { return h.server.requestCount() == 2; }));
    EXPECT_FALSE(h.server.requests()[1].hasHeader("Authorization"));
    // Three events in two batches caused two calls: the provider is asked per batch, not per
    // event, and a token is not reused for the next batch.
    EXPECT_EQ(asked.load(), 2);
}

TEST(TelemetrySink, AFailedOrRefusedSendLeavesNothingBehind)
{
    SinkHarness h;
    // Only the first request gets this scripted 500; later ones get the server's default 200.
    h.server.enqueue(500, {}, "down");
    h.sink->record(QStringLiteral("error"), QStringLiteral("app"), QStringLiteral("lost"));
    h.scheduler.advance(15s);
    // The failure must have reached the gate before the next batch is sent.
    ASSERT_TRUE(waitUntil([&] { return h.server.requestCount() == 1 && h.sink->postsFinished() == 1; }));

    // The gate refuses the next batch (the telemetry endpoint backs off): not sent, not kept.
    h.sink->record(QStringLiteral("error"), QStringLiteral("app"), QStringLiteral("refused"));
    h.scheduler.advance(15s);
    EXPECT_TRUE(h.sink->pendingEvents().isEmpty());
    // The refusal shows in the gate's own count, since a refused batch leaves no trace on the
    // server.
    ASSERT_TRUE(waitUntil([&] { return h.gate.counts().refused == 1; }));

    // The back-off is measured on the gate's clock, so the 15-second scheduler steps above did not
    // shorten it. Moving this clock by 300 s lets the next batch through.
    h.gateClock.advance(300s);
    h.sink->record(QStringLiteral("info"), QStringLiteral("app"), QStringLiteral("later"));
    h.scheduler.advance(15s);
    ASSERT_TRUE(waitUntil([&] { return h.server.requestCount() == 2; }));
    // The second request holds only "later", so neither the failed nor the refused event was put
    // back in the queue.
    EXPECT_EQ(SinkHarness::messages(h.batch(1)), QStringList{QStringLiteral("later")});
}

TEST(TelemetrySink, ASinkGoneBeforeItsFlushSendsNothing)
{
    SinkHarness h;
    h.sink->record(QStringLiteral("error"), QStringLiteral("app"), QStringLiteral("orphan"));
    h.sink.reset();
    // The scheduled entry outlives the sink and is still run, so its callback must cope with a
    // sink that has been destroyed.
    EXPECT_EQ(h.scheduler.advance(15s), 1);
    // Gives a request sent by mistake the chance to reach the server before the count is checked.
    corvallet::test::processEvents();
    EXPECT_EQ(h.server.requestCount(), 0);
}

// No scheduler is set, so the sink has to flush by itself in real time, here after 20 ms. The sink
// is declared after the server and the gate, and is therefore released before the objects it was
// given.
TEST(TelemetrySink, ItsOwnQueueFlushesWithoutTheCaller)
{
    TestHttpServer server;
    corvallet::ManualClock gateClock;
    CloudGate::Environment env;
    env.clock = &gateClock;
    CloudGate gate([] { return CloudService::Hosts{QStringLiteral("127.0.0.1"), QStringLiteral("www.127.0.0.1")}; }, env);

    TelemetrySink::Options options;
    options.gate = &gate;
    options.endpoint = [url = server.url(QStringLiteral("/api/telemetry"))] { return url; };
    options.flushDelay = 20ms;
    auto sink = TelemetrySink::create(options);
    sink->record(QStringLiteral("warning"), QStringLiteral("hang"), QStringLiteral("from the default queue"));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    const QJsonObject batch = QJsonDocument::fromJson(server.requests()[0].body).object();
    // Neither device nor version was set in the options, so non-empty values here come from the
    // sink's own defaults.
    EXPECT_FALSE(batch.value(QStringLiteral("device")).toString().isEmpty());
    EXPECT_FALSE(batch.value(QStringLiteral("appVersion")).toString().isEmpty());
    EXPECT_EQ(gate.counts().sent, 1);
}

// Four threads record 80 events in total, more than the sink keeps, so the final count equals the
// cap however the threads interleave. All are joined before the list is read. The shared sink
// lives beyond this test, so the assertions look at the count and not at which events survived.
TEST(TelemetrySink, TheSharedSinkCollectsFromAnyThread)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 20; ++i)
                TelemetrySink::shared().record(QStringLiteral("info"), QStringLiteral("perf"),
                                               QStringLiteral("thread %1 event %2").arg(t).arg(i));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(TelemetrySink::shared().pendingEvents().size(), TelemetrySink::maxEvents);
    EXPECT_TRUE(TelemetrySink::shared().isFlushPending());
}

}  // namespace TelemetrySinkTest_cpp
