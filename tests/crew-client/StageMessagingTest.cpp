// Stage messages to a scripted stage display server and a fake cloud, both on 127.0.0.1.
#include "shared-client/KitAwait.h"
#include "shared-client/QtPrinters.h"
#include "shared-client/TestHttpServer.h"

#include "shared-client/NotesAPIError.h"
#include "shared-client/misc/StageMessagingClient.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace StageMessagingTest_cpp {

using namespace CorvalletKit;
using corvallet::test::awaitTask;
using corvallet::test::TestHttpServer;

TEST(StageMessaging, LanQueriesAndAnswers)
{
    EXPECT_EQ(StagePreset::builtIn().size(), 21);
    EXPECT_EQ(StagePreset::builtIn()[1].displayText, QStringLiteral("THE HALF"));
    EXPECT_TRUE(StagePreset::builtIn()[14].isToggle);

    TestHttpServer stage;
    const StageMessagingClient client(ServerEndpoint::lan(QStringLiteral("127.0.0.1"), 8888), QStringLiteral("12 4"), stage.port());
    stage.enqueue(200);
    stage.enqueue(200);
    stage.enqueue(200);
    stage.enqueue(204);
    stage.enqueue(401);
    stage.enqueue(200);
    StageMessageAction preset{StageMessageAction::Preset{QStringLiteral("the-half")}};
    StageMessageAction custom{StageMessageAction::Custom{QStringLiteral("Hold & wait"), QStringLiteral("#ff4545"), 5.0}};
    StageMessageAction mask{StageMessageAction::Mask{false}};
    StageMessageAction clear{StageMessageAction::Clear{}};
    StageMessageAction ping{StageMessageAction::Ping{}};
    ASSERT_TRUE(awaitTask(client.send(preset)));
    ASSERT_TRUE(awaitTask(client.send(custom)));
    ASSERT_TRUE(awaitTask(client.send(mask)));
    const auto noContent = awaitTask(client.send(clear));
    ASSERT_FALSE(noContent);
    EXPECT_EQ(NotesAPIError::from(noContent.error()), NotesAPIError::http(204));
    ASSERT_TRUE(awaitTask(client.send(ping)));  // no request on the LAN
    const auto refused = awaitTask(client.ping());
    ASSERT_FALSE(refused);
    EXPECT_EQ(NotesAPIError::from(refused.error()), NotesAPIError::unauthorized());
    const auto requests = stage.requests();
    ASSERT_EQ(requests.size(), 5);
    EXPECT_EQ(requests[0].target, QByteArray("/api/message?action=toggle&preset=the-half&pin=12%204"));
    EXPECT_EQ(requests[1].target,
              QByteArray("/api/message?action=custom&text=Hold%20%26%20wait&color=%23ff4545&duration=5.0&pin=12%204"));
    EXPECT_EQ(requests[2].target, QByteArray("/api/message?action=mask-off&pin=12%204"));
    EXPECT_EQ(requests[4].target, QByteArray("/api/state?pin=12%204"));

    const StageMessagingClient open(ServerEndpoint::lan(QStringLiteral("127.0.0.1"), 8888), QString(), stage.port());
    StageMessageAction plain{StageMessageAction::Custom{QStringLiteral("Hi"), std::nullopt, std::nullopt}};
    EXPECT_EQ(open.lanURL(plain)->query(QUrl::FullyEncoded), QStringLiteral("action=custom&text=Hi"));
}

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

}  // namespace StageMessagingTest_cpp
