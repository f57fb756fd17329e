/*
 * Runs RealtimeHub against a real WebSocket server in the same process, so joins, closes and
 * heartbeats cross a TLS socket. The service must be listening before config() is read, because
 * the URL carries its port. Tests wait on two ends: the hub's own state, and the lists the service
 * fills from its socket signals. Those lists only grow, so their counts and indexes give a test's
 * connection history in order. Kick and heartbeat timing follows a manual clock or scheduler,
 * while the network needs the event loop that the QTest waits run.
 */
#include "shared-client/RealtimeHub.h"

#include "NotesCloudTestRig.h"
#include "foundation/Clock.h"
#include "support/LocalTlsIdentity.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <memory>

namespace corvallet {
namespace RealtimeHubTest_cpp {

namespace {

using CorvalletKit::RealtimeHub;
using namespace std::chrono_literals;

// A realtime service on 127.0.0.1 over TLS: keeps every socket it accepted,
// the texts they sent and the close codes they closed with, and answers
// every join.
struct LocalRealtimeService {
    QWebSocketServer server{QStringLiteral("realtime"), QWebSocketServer::SecureMode};
    // Owned by `server` as its children, not by this list. A closed socket stays listed, so the
    // size counts connections accepted so far, not open ones.
    QList<QWebSocket*> sockets;
    QStringList messages;
    QList<int> closeCodes;
    QStringList paths;

    // `own`: an identity of its own instead of the program's trusted one.
    explicit LocalRealtimeService(const std::optional<test::LocalTlsIdentity>& own = std::nullopt)
    {
        // Hubs that get no setTlsConfiguration() call can join only with the shared identity.
        const auto& identity = own ? own : test::LocalTlsIdentity::shared();
        // EXPECT, since a fatal ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(identity.has_value());
        if (identity)
            server.setSslConfiguration(identity->serverConfiguration());
        // Port 0 lets the system choose a free port, which config() reads back with serverPort().
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                sockets << socket;
                paths << socket->requestUrl().toString();
                QObject::connect(socket, &QWebSocket::textMessageReceived, &server, [this, socket](const QString& text) {
                    messages << text;
                    // The reply is the join itself with event and payload replaced, so the topic
                    // and other fields go back as they came. Other texts, heartbeats included, are
                    // recorded but get no answer.
                    QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                    if (message.value(QStringLiteral("event")).toString() == QLatin1String("phx_join")) {
                        message[QStringLiteral("event")] = QStringLiteral("phx_reply");
                        message[QStringLiteral("payload")] = QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}};
                        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
                    }
                });
                QObject::connect(socket, &QWebSocket::disconnected, &server,
                                 [this, socket] { closeCodes << int(socket->closeCode()); });
            }
        });
    }
    RealtimeHub::Config config() const
    {
        // The bare topic goes in here; the join carries it as "realtime:show-BCDFGH".
        return {QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()), QStringLiteral("anon-key"),
                QStringLiteral("show-BCDFGH")};
    }
};

TEST(RealtimeHub, ConnectsJoinsTheTopicAndClosesForGoodOnDisconnect)
{
    LocalRealtimeService service;
    ManualClock clock;
    RealtimeHub hub(clock);
    hub.connect(service.config());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.isConnected(); }, 5000));
    // A separate wait: the hub's state and the join's arrival at the service are different events.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.messages.isEmpty(); }, 5000));
    const QJsonObject join = QJsonDocument::fromJson(service.messages.first().toUtf8()).object();
    EXPECT_EQ(join.value(QStringLiteral("event")).toString(), QStringLiteral("phx_join"));
    EXPECT_EQ(join.value(QStringLiteral("topic")).toString(), QStringLiteral("realtime:show-BCDFGH"));
    EXPECT_TRUE(service.paths.first().contains(QStringLiteral("apikey=anon-key")));

    const auto generation = hub.generation();
    hub.disconnect();
    // Checked before the event loop runs again, so disconnect() must change the state at once, not
    // when the socket reports its close.
    EXPECT_FALSE(hub.isConnected());
    EXPECT_TRUE(hub.isClosed());
    EXPECT_GT(hub.generation(), generation);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.closeCodes.isEmpty(); }, 5000));
    EXPECT_EQ(service.closeCodes.first(), 1001);
    // No reconnection follows.
    QTest::qWait(100);
    EXPECT_EQ(service.sockets.size(), 1);
}

// A message over the cap closes the socket ("too much data") instead of
// being taken into memory.
TEST(RealtimeHub, AMessageOverTheCapClosesTheSocket)
{
    LocalRealtimeService service;
    ManualClock clock;
    RealtimeHub hub(clock);
    hub.connect(service.config());
    // Waits for the service's end too, because first() on an empty list is invalid.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.isConnected() && !service.sockets.isEmpty(); }, 5000));
    // Each 'x' is one byte in UTF-8, so the text is exactly 1,024 bytes over the cap.
    service.sockets.first()->sendTextMessage(QString(qsizetype(RealtimeHub::kMaxMessageBytes) + 1024, QLatin1Char('x')));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.closeCodes.isEmpty(); }, 20000));
    EXPECT_EQ(service.closeCodes.first(), int(QWebSocketProtocol::CloseCodeTooMuchData));
}

// A service whose certificate only the hub's own TLS set-up trusts: refused
// without it, joined with it (checks stay on either way).
TEST(RealtimeHub, TheHubsOwnTlsSetUpDecidesWhichCertificateItTrusts)
{
    const std::optional<test::LocalTlsIdentity> identity = test::LocalTlsIdentity::generate();
    if (!identity)
        CORVALLET_MISSING() << "openssl could not make a certificate";
    LocalRealtimeService service(identity);
    ManualClock clock;
    {
        RealtimeHub untrusting(clock);
        untrusting.connect(service.config());
        ASSERT_TRUE(QTest::qWaitFor([&] { return untrusting.failureStreak() > 0; }, 10000));
        EXPECT_FALSE(untrusting.isConnected());
        // The handshake failed before any WebSocket text could pass, so not even a join arrived.
        EXPECT_TRUE(service.messages.isEmpty());
        // Ends this hub's attempts, so the join awaited below can come only from the second hub.
        untrusting.disconnect();
    }
    RealtimeHub hub(clock);
    hub.setTlsConfiguration(identity->trustingConfiguration());
    hub.connect(service.config());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.isConnected(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.messages.isEmpty(); }, 5000));
    EXPECT_TRUE(service.messages.first().contains(QStringLiteral("phx_join")));
    hub.disconnect();
}

// The manual clock stands still during the waits. Forced reconnects by its time: 0 s opens socket
// 2, 5 s is refused, 6 s opens socket 3. A gap of exactly 5 s is therefore still too short.
TEST(RealtimeHub, AKickReconnectsAtMostOnceInFiveSeconds)
{
    LocalRealtimeService service;
    ManualClock clock;
    RealtimeHub hub(clock);
    hub.kick();  // nothing stored yet: nothing happens
    QTest::qWait(50);
    EXPECT_TRUE(service.sockets.isEmpty());

    hub.connect(service.config());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.isConnected(); }, 5000));
    hub.disconnect();
    // The clock has not moved since the first kick, so a kick with nothing stored does not use up
    // the allowance. This one also reopens a hub that disconnect() had closed, with the
    // configuration it kept.
    hub.kick();
    EXPECT_FALSE(hub.isClosed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.isConnected() && service.sockets.size() == 2; }, 5000));

    clock.advance(5s);
    hub.kick();  // within 5 s of the last forced reconnect
    QTest::qWait(100);
    EXPECT_EQ(service.sockets.size(), 2);
    EXPECT_TRUE(hub.isConnected());

    clock.advance(1s);
    hub.kick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.isConnected() && service.sockets.size() == 3; }, 5000));
    // The socket the kick replaced went with 1001 and did not mark the new one down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.closeCodes.size() >= 2; }, 5000));
    // Index 0 is the close from disconnect() above; index 1 is the socket the last kick replaced.
    EXPECT_EQ(service.closeCodes.at(1), 1001);
    EXPECT_TRUE(hub.isConnected());
}

TEST(RealtimeHub, TheCloudClientsChannelBeatsOnTheClientsScheduler)
{
    // The cloud client's hub keeps its heartbeat on the scheduler the client
    // was given: nothing beats until that scheduler's clock moves 25 s on.
    LocalRealtimeService service;
    CloudRig rig;
    RealtimeHub& hub = rig.client->realtimeHub();
    hub.connect(service.config());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.isConnected(); }, 30000));
    // Counts over the whole history, so the expected values are running totals: 0 at 24 s, 1 at 25
    // s, 2 at 50 s.
    const auto heartbeats = [&] {
        return std::count_if(service.messages.cbegin(), service.messages.cend(), [](const QString& text) {
            return QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("event")).toString()
                   == QLatin1String("heartbeat");
        });
    };
    rig.scheduler.advance(24s);
    // Gives a beat sent too early time to cross the socket and be counted.
    QTest::qWait(100);
    EXPECT_EQ(heartbeats(), 0);
    rig.scheduler.advance(1s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heartbeats() == 1; }, 30000));
    rig.scheduler.advance(25s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heartbeats() == 2; }, 30000));
    hub.disconnect();
}

}  // namespace

}  // namespace RealtimeHubTest_cpp
}  // namespace corvallet
