// The realtime channel against a fake of the cloud's Phoenix service (npm ws
// over TLS on 127.0.0.1, see RealtimePhoenixFake.h): the socket address, the
// join, references shared with the heartbeat, connected only once a frame
// arrived, broadcasts by name, close 1001, kicks, frames of a replaced socket
// and the reconnect back-off. Timers run on a manual scheduler.
#include "shared-client/QtPrinters.h"

#include "RealtimePhoenixFake.h"
#include "shared-client/RealtimeHub.h"
#include "support/TestSupport.h"

#include <foundation/Clock.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace RealtimeReconnectTest_cpp {

using namespace CorvalletKit;
using corvallet::test::RealtimePhoenixFake;
using corvallet::test::waitUntil;
using namespace std::chrono_literals;

TEST(RealtimeSocketURL, KeepsOnlyHostAndPortOfTheConfiguredAddress)
{
    struct Case {
        const char* url;
        const char* key;
        std::optional<const char*> expected;
    };
    const Case cases[] = {
        {"https://rt.example.net/some/path?x=1#frag", "anon", "wss://rt.example.net/realtime/v1/websocket?apikey=anon&vsn=1.0.0"},
        {"http://127.0.0.1:4000", "a b&c=d+e/f", "wss://127.0.0.1:4000/realtime/v1/websocket?apikey=a%20b%26c%3Dd%2Be%2Ff&vsn=1.0.0"},
        {"wss://rt.example.net/realtime/v1/websocket?apikey=old", "", "wss://rt.example.net/realtime/v1/websocket?apikey=&vsn=1.0.0"},
        {"not a url at all", "k", std::nullopt},
        {"", "k", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> url = RealtimeHub::socketURL({QString::fromUtf8(c.url), QString::fromUtf8(c.key), QStringLiteral("t")});
        ASSERT_EQ(url.has_value(), c.expected.has_value()) << c.url;
        if (url) {
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(*c.expected)) << c.url;
        }
    }
}

namespace {

class RealtimePhoenixPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString why = m_fake.start();
        if (!why.isEmpty())
            CORVALLET_MISSING() << why.toStdString();
        m_hub = std::make_unique<RealtimeHub>(m_scheduler);
        m_hub->debugLog = [this](const QString& line) { m_lines << line; };
    }

    RealtimeHub::Config config() const
    {
        return {QStringLiteral("https://127.0.0.1:%1/ignored/path?q=1").arg(m_fake.port()), QStringLiteral("anon-secret"),
                QStringLiteral("show-AB12")};
    }

    // Lets the socket's traffic through without moving the scheduler's clock.
    static void settle() { waitUntil([] { return false; }, 150ms); }

    RealtimePhoenixFake m_fake;
    corvallet::ManualScheduler m_scheduler;
    std::unique_ptr<RealtimeHub> m_hub;
    QStringList m_lines;
};

}  // namespace

TEST_F(RealtimePhoenixPeer, JoinsTheTopicAndIsConnectedOnlyOnceAFrameArrives)
{
    m_fake.holdJoins(true);
    m_hub->connect(config());
    ASSERT_TRUE(waitUntil([&] { return m_fake.messages(0).size() == 1; }));
    EXPECT_EQ(m_fake.openedPaths().first(), QStringLiteral("/realtime/v1/websocket?apikey=anon-secret&vsn=1.0.0"));
    const QJsonObject join = m_fake.messages(0).first();
    EXPECT_EQ(join.value("topic").toString(), QStringLiteral("realtime:show-AB12"));
    EXPECT_EQ(join.value("event").toString(), QStringLiteral("phx_join"));
    EXPECT_EQ(join.value("ref").toString(), QStringLiteral("2"));
    EXPECT_EQ(QJsonDocument(join.value("payload").toObject()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"config":{"broadcast":{"self":false}}})"));
    ASSERT_EQ(m_lines.size(), 1);
    EXPECT_EQ(m_lines.first(), QStringLiteral("realtime: opening 127.0.0.1 topic show-AB12"));

    // The handshake alone does not count: the join is not answered.
    settle();
    EXPECT_FALSE(m_hub->isConnected());
    // A data frame does, and is otherwise ignored.
    m_fake.sendBinary(0);
    ASSERT_TRUE(waitUntil([&] { return m_hub->isConnected(); }));
    EXPECT_FALSE(m_hub->lastEventAt());

    // The heartbeat 25 s after the open takes the next reference.
    m_scheduler.advance(24s);
    settle();
    EXPECT_TRUE(m_fake.messages(0, QStringLiteral("heartbeat")).isEmpty());
    m_scheduler.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return m_fake.messages(0, QStringLiteral("heartbeat")).size() == 1; }));
    const QJsonObject beat = m_fake.messages(0, QStringLiteral("heartbeat")).first();
    EXPECT_EQ(beat.value("topic").toString(), QStringLiteral("phoenix"));
    EXPECT_EQ(beat.value("ref").toString(), QStringLiteral("3"));
    EXPECT_TRUE(beat.value("payload").isObject() && beat.value("payload").toObject().isEmpty());
    for (const QJsonObject& m : m_fake.messages(0))
        EXPECT_TRUE(m.value("event") == QStringLiteral("phx_join") || m.value("event") == QStringLiteral("heartbeat"));
}

TEST_F(RealtimePhoenixPeer, BroadcastsReachTheirSubscribersByName)
{
    m_hub->connect(config());
    ASSERT_TRUE(waitUntil([&] { return m_hub->isConnected(); }));
    int ownerA = 0, ownerB = 0, stateCalls = 0, chatCalls = 0;
    m_hub->subscribe(QStringLiteral("state"), &ownerA, [&](const QJsonValue&) { ++stateCalls; });
    m_hub->subscribe(QStringLiteral("state"), &ownerA, [&](const QJsonValue&) { ++stateCalls; });
    m_hub->subscribe(QStringLiteral("chat"), &ownerA, [&](const QJsonValue&) { ++chatCalls; });
    m_hub->subscribe(QStringLiteral("chat"), &ownerB, [&](const QJsonValue&) { ++chatCalls; });

    m_fake.sendBroadcast(0, QStringLiteral("state"));
    ASSERT_TRUE(waitUntil([&] { return stateCalls == 2; }));
    ASSERT_TRUE(m_hub->lastEventAt());
    EXPECT_EQ(*m_hub->lastEventAt(), m_scheduler.clock().now());

    // Frames without a string event name change nothing, not even the stamp.
    m_scheduler.advance(1s);
    m_fake.send(0, QStringLiteral(R"({"event":"broadcast","payload":{"event":7}})"));
    m_fake.send(0, QStringLiteral(R"({"event":"broadcast","payload":"state"})"));
    m_fake.send(0, QStringLiteral(R"({"event":"presence_diff","payload":{"event":"state"}})"));
    m_fake.send(0, QStringLiteral("[1,2]"));
    m_fake.send(0, QStringLiteral("not json"));
    settle();
    EXPECT_EQ(stateCalls, 2);
    EXPECT_EQ(*m_hub->lastEventAt(), m_scheduler.clock().now() - 1s);
    // A name nobody listens to still counts as an event.
    m_fake.sendBroadcast(0, QStringLiteral("draft"));
    ASSERT_TRUE(waitUntil([&] { return *m_hub->lastEventAt() == m_scheduler.clock().now(); }));

    // One unsubscribe takes every entry of that owner under every name.
    m_hub->unsubscribe(&ownerA);
    m_fake.sendBroadcast(0, QStringLiteral("state"));
    m_fake.sendBroadcast(0, QStringLiteral("chat"));
    ASSERT_TRUE(waitUntil([&] { return chatCalls == 1; }));
    settle();
    EXPECT_EQ(stateCalls, 2);
    EXPECT_EQ(chatCalls, 1);
}

TEST_F(RealtimePhoenixPeer, DisconnectClosesWith1001AndKicksReopenAtMostOnceInFiveSeconds)
{
    int calls = 0;
    m_hub->subscribe(QStringLiteral("state"), this, [&](const QJsonValue&) { ++calls; });
    m_hub->kick();  // nothing stored yet: nothing, and it does not count as a kick
    m_hub->connect(config());
    ASSERT_TRUE(waitUntil([&] { return m_hub->isConnected(); }));

    m_hub->disconnect();
    EXPECT_TRUE(m_hub->isClosed());
    EXPECT_FALSE(m_hub->isConnected());
    ASSERT_TRUE(waitUntil([&] { return m_fake.closeCodes(0) == QList<int>{1001}; }));
    m_scheduler.advance(120s);
    settle();
    EXPECT_EQ(m_fake.openCount(), 1);

    // A kick reopens a disconnected hub; its join takes the next reference.
    m_hub->kick();
    ASSERT_TRUE(waitUntil([&] { return m_hub->isConnected() && m_fake.messages(1).size() == 1; }));
    // The first join took 2; a closed hub sent no heartbeat since.
    EXPECT_EQ(m_fake.messages(1).first().value("ref").toString(), QStringLiteral("3"));
    EXPECT_EQ(m_fake.messages(1).first().value("topic").toString(), QStringLiteral("realtime:show-AB12"));

    m_scheduler.advance(5s);
    m_hub->kick();  // not more than 5 s after the last one: dropped
    settle();
    EXPECT_EQ(m_fake.openCount(), 2);
    m_scheduler.advance(1s);
    m_hub->kick();
    ASSERT_TRUE(waitUntil([&] { return m_fake.openCount() == 3 && m_hub->isConnected(); }));
    ASSERT_TRUE(waitUntil([&] { return m_fake.closeCodes(1) == QList<int>{1001}; }));

    // A frame the replaced socket still sends is not delivered; the new one's is.
    m_fake.sendBroadcast(1, QStringLiteral("state"));
    settle();
    EXPECT_EQ(calls, 0);
    m_fake.sendBroadcast(2, QStringLiteral("state"));
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
}

TEST_F(RealtimePhoenixPeer, ALostSocketComesBackWithBackOffAndJoinsAgain)
{
    m_hub->connect(config());
    ASSERT_TRUE(waitUntil([&] { return m_hub->isConnected(); }));

    // Joins go unanswered from here on, so no frame resets the streak.
    m_fake.holdJoins(true);
    const QRegularExpression delayLine(QStringLiteral("reconnecting in ([0-9.]+) s$"));
    const struct {
        int failures;
        double most;
    } steps[] = {{1, 3.0}, {2, 5.0}, {3, 9.0}};
    for (const auto& step : steps) {
        const int socket = m_fake.openCount() - 1;
        if (step.failures == 2)
            m_fake.close(socket, 1011);  // the service closes
        else
            m_fake.drop(socket);  // the connection is cut
        ASSERT_TRUE(waitUntil([&] { return m_hub->failureStreak() == step.failures; }));
        EXPECT_FALSE(m_hub->isConnected());
        const QRegularExpressionMatch match = delayLine.match(m_lines.last());
        ASSERT_TRUE(match.hasMatch()) << m_lines.last().toStdString();
        const double delay = match.captured(1).toDouble();
        EXPECT_GE(delay, 1.0);
        EXPECT_LE(delay, step.most);
        // Nothing before the delay; a new socket and a new join after it.
        m_scheduler.advance(std::chrono::milliseconds(qint64(delay * 1000) - 100));
        settle();
        EXPECT_EQ(m_fake.openCount(), socket + 1);
        m_scheduler.advance(200ms);
        ASSERT_TRUE(waitUntil([&] { return m_fake.openCount() == socket + 2 && m_fake.messages(socket + 1).size() == 1; }));
        EXPECT_EQ(m_fake.messages(socket + 1).first().value("topic").toString(), QStringLiteral("realtime:show-AB12"));
    }
    // Any frame ends the streak.
    m_fake.sendBinary(m_fake.openCount() - 1);
    ASSERT_TRUE(waitUntil([&] { return m_hub->failureStreak() == 0 && m_hub->isConnected(); }));
    for (const QString& line : m_lines)
        EXPECT_FALSE(line.contains(QStringLiteral("anon-secret"))) << line.toStdString();

    // Closed for good: a pending reconnect finds the hub closed.
    m_fake.drop(m_fake.openCount() - 1);
    ASSERT_TRUE(waitUntil([&] { return m_hub->failureStreak() == 1; }));
    const int opened = m_fake.openCount();
    m_hub->disconnect();
    m_scheduler.advance(120s);
    settle();
    EXPECT_EQ(m_fake.openCount(), opened);
}

}  // namespace RealtimeReconnectTest_cpp
