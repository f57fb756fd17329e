// Stage messages through a fake of the cloud service on 127.0.0.1 (the LAN
// path meets the project's own stage display server in tests/app).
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
