// Stage messages through a fake of the cloud service on 127.0.0.1 (the LAN
// path meets the project's own stage display server in tests/app).
#include "shared-client/KitAwait.h"
#include "shared-client/QtPrinters.h"
#include "shared-client/TestHttpServer.h"

#include "shared-client/CrewHTTP.h"
#include "shared-client/NotesAPIError.h"
#include "shared-client/misc/StageMessagingClient.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace StageMessagingTest_cpp {

using namespace CorvalletKit;
using corvallet::test::awaitTask;
using corvallet::test::TestHttpServer;

TEST(StageMessaging, CloudBodies)
{
    TestHttpServer cloud;
    StageMessagingClient client(ServerEndpoint::cloud(QStringLiteral("AB12")), QStringLiteral("9999"), 8080);
    client.setCloudBaseURL(cloud.url(QString()));
    cloud.enqueue(204);
    cloud.enqueue(200);
    cloud.enqueue(200);
    StageMessageAction preset{StageMessageAction::Preset{QStringLiteral("show-stop")}};
    StageMessageAction custom{StageMessageAction::Custom{QStringLiteral("Go"), QStringLiteral("#ff4545"), std::nullopt}};
    ASSERT_TRUE(awaitTask(client.send(preset)));
    ASSERT_TRUE(awaitTask(client.send(custom)));
    ASSERT_TRUE(awaitTask(client.ping()));
    const auto requests = cloud.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].path(), QStringLiteral("/api/livenotes/AB12/message"));
    const QJsonObject first = QJsonDocument::fromJson(requests[0].body).object();
    EXPECT_EQ(first.value(QLatin1String("action")).toString(), QStringLiteral("preset"));
    EXPECT_EQ(first.value(QLatin1String("preset")).toString(), QStringLiteral("show-stop"));
    EXPECT_EQ(first.value(QLatin1String("pin")).toString(), QStringLiteral("9999"));
    const QJsonObject second = QJsonDocument::fromJson(requests[1].body).object();
    EXPECT_EQ(second.value(QLatin1String("color")).toString(), QStringLiteral("#ff4545"));
    EXPECT_FALSE(second.contains(QLatin1String("duration")));
    EXPECT_EQ(QJsonDocument::fromJson(requests[2].body).object().value(QLatin1String("action")).toString(), QStringLiteral("ping"));
    EXPECT_FALSE(QString::fromUtf8(requests[0].target).contains(QStringLiteral("9999")));
}

// The stage display gives a session for its PIN: the native sender gives the
// PIN once, to POST /api/session, and the session's cookie carries every
// message after it, so a crew device never meets the guess budget while
// strangers guess. A new PIN ends the sessions: a sender with the new PIN
// takes a new one, and one with the old PIN is refused after one more try.
TEST(StageMessaging, TakesTheStageDisplaySessionOnceAndSendsItsCookieAfterwards)
{
    CrewHTTP::forgetPinSessions();
    TestHttpServer stage;
    QByteArray pin = "2468";
    int issued = 0;
    QByteArray current;
    stage.responder = [&](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
        if (request.path() == QLatin1String("/api/session")) {
            if (request.header("X-PIN") != pin)
                return TestHttpServer::Reply{401, {}, "PIN required"};
            current = "corvallet_live_session=token-" + QByteArray::number(++issued);
            return TestHttpServer::Reply{204, {{"Set-Cookie", current + "; Path=/; HttpOnly; SameSite=Strict"}}, {}};
        }
        // A PIN offered with a message meets a guard whose budget is spent.
        if (request.hasHeader("X-PIN"))
            return TestHttpServer::Reply{429, {{"Retry-After", "150"}}, "Too many attempts"};
        if (current.isEmpty() || request.header("Cookie") != current)
            return TestHttpServer::Reply{401, {}, "PIN required"};
        return TestHttpServer::Reply{200, {}, "ok"};
    };
    const auto endpoint = ServerEndpoint::lan(QStringLiteral("127.0.0.1"), stage.port());
    StageMessagingClient client(endpoint, QStringLiteral("2468"), stage.port());
    const StageMessageAction preset{StageMessageAction::Preset{QStringLiteral("show-stop")}};
    const StageMessageAction clear{StageMessageAction::Clear{}};
    ASSERT_TRUE(awaitTask(client.send(preset)));
    ASSERT_TRUE(awaitTask(client.ping()));
    ASSERT_TRUE(awaitTask(client.send(clear)));
    auto requests = stage.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].path(), QStringLiteral("/api/session"));
    EXPECT_EQ(requests[0].header("X-PIN"), QByteArray("2468"));
    EXPECT_EQ(requests[1].path(), QStringLiteral("/api/message"));
    EXPECT_TRUE(requests[1].target.contains("preset=show-stop"));
    EXPECT_EQ(requests[2].path(), QStringLiteral("/api/state"));
    EXPECT_EQ(requests[3].path(), QStringLiteral("/api/message"));
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(requests[i].hasHeader("X-PIN")) << i;
        EXPECT_EQ(requests[i].header("Cookie"), QByteArray("corvallet_live_session=token-1")) << i;
        EXPECT_FALSE(requests[i].target.contains("2468")) << i;
    }

    // The operator sets a new PIN: the old sessions end.
    pin = "1357";
    current = "corvallet_live_session=ended";
    StageMessagingClient renewed(endpoint, QStringLiteral("1357"), stage.port());
    ASSERT_TRUE(awaitTask(renewed.send(preset)));
    requests = stage.requests();
    ASSERT_EQ(requests.size(), 6);
    EXPECT_EQ(requests[4].path(), QStringLiteral("/api/session"));
    EXPECT_EQ(requests[4].header("X-PIN"), QByteArray("1357"));
    EXPECT_EQ(requests[5].header("Cookie"), QByteArray("corvallet_live_session=token-2"));

    // The sender still holding the old PIN: its session is refused, it asks
    // once with its PIN and is told the PIN is wrong.
    const auto refused = awaitTask(client.send(clear));
    ASSERT_FALSE(refused);
    EXPECT_EQ(NotesAPIError::from(refused.error()), NotesAPIError::unauthorized());
    requests = stage.requests();
    ASSERT_EQ(requests.size(), 8);
    EXPECT_EQ(requests[6].header("Cookie"), QByteArray("corvallet_live_session=token-1"));
    EXPECT_EQ(requests[7].path(), QStringLiteral("/api/session"));
    EXPECT_EQ(requests[7].header("X-PIN"), QByteArray("2468"));
    CrewHTTP::forgetPinSessions();
}

}  // namespace StageMessagingTest_cpp
