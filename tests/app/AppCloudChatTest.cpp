// The running application's chat reaches the cloud: its poll brings the
// show's messages, read marks and pin from a fake of the cloud service on
// this machine, and what the operator writes and does goes back there.
#include "WiredApp.h"

#include "chat/ChatManager.h"
#include "cloudnotes/NotesCloudClient.h"
#include "project/ProjectManager.h"
#include "shared-client/CloudService.h"
#include "support/FakeCloudNotesService.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QTimer>

namespace corvallet {
namespace AppCloudChatTest_cpp {

namespace {

struct CloudChatAddressHere {
    explicit CloudChatAddressHere(const QUrl& base)
    {
        UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), base.toString());
    }
    ~CloudChatAddressHere() { UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey()); }
};

const QString kCode = QStringLiteral("CHAT42");

TEST(AppCloudChat, TheChatPollsTheCloudAndSendsMessagesAndActionsThere)
{
    test::FakeCloudNotesService cloud;
    CloudChatAddressHere address(cloud.baseURL());
    test::WiredApp app;
    ChatManager& chat = app.managers->chatManager();
    NotesCloudClient& client = app.managers->notesCloudClient();
    ProjectManager& project = app.managers->projectManager();
    EXPECT_FALSE(chat.cloudActive());

    project.setChatEnabled(true);
    // The changed chat switch registers the show again once settled for a
    // second, and each registration replaces the show's token at the
    // service: requests still carrying the earlier token are refused. Note
    // when that registration starts so the test goes on only after it.
    QTimer* reannounce = client.findChild<QTimer*>(QStringLiteral("cloudSessionRecreate"));
    ASSERT_NE(reannounce, nullptr);
    std::optional<int> createsBeforeReannounce;
    QObject::connect(reannounce, &QTimer::timeout, &client, [&] {
        createsBeforeReannounce = cloud.count(QStringLiteral("POST"), QStringLiteral("/api/livenotes/create"));
    });
    project.setLiveNotesCloudCode(kCode);
    project.setLiveNotesCloudEnabled(true);
    ASSERT_TRUE(chat.cloudActive());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return createsBeforeReannounce
                   && cloud.count(QStringLiteral("POST"), QStringLiteral("/api/livenotes/create")) > *createsBeforeReannounce
                   && client.pushToken() == cloud.show(kCode).token;
        },
        std::chrono::seconds(30)));
    // The session is made here rather than waiting for the tick's heartbeat.
    if (!client.pushToken()) {
        EXPECT_EQ(QCoro::waitFor(client.createSession(kCode, QStringLiteral("Show"))), std::nullopt);
    }
    // The tick's heartbeat may have registered the show at the same moment,
    // and the service keeps only the token it issued last: go on once the
    // client holds that one.
    for (int i = 0; i < 3 && client.pushToken() != cloud.show(kCode).token; ++i) {
        test::processEvents(100);
        if (client.pushToken() != cloud.show(kCode).token)
            QCoro::waitFor(client.createSession(kCode, QStringLiteral("Show")));
    }
    ASSERT_TRUE(client.pushToken().has_value());
    ASSERT_EQ(client.pushToken(), cloud.show(kCode).token);

    // 1'800'000'000 is 2027-01-15T08:00:00Z.
    cloud.show(kCode).chatAnswer = QJsonObject{
        {"messages", QJsonArray{QJsonObject{{"id", "c-1"}, {"body", "Hold the fly cue"}, {"authorName", "Ana"},
                                            {"authorRole", "Deputy SM"}, {"createdAtEpoch", 1'800'000'000.4}},
                                QJsonObject{{"id", "c-0"}, {"body", "no author"}}}},
        {"reads", QJsonArray{QJsonObject{{"name", "Ana"}, {"epoch", 1'800'000'000.0}}}},
        {"pinned", QJsonObject{{"id", "c-1"}}}};
    chat.pollCloud();
    ASSERT_TRUE(test::waitUntil([&] { return !chat.messages().isEmpty(); }, std::chrono::seconds(30)));
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages().first().body, QStringLiteral("Hold the fly cue"));
    EXPECT_EQ(chat.reads().value(QStringLiteral("Ana")), 1'800'000'000.0);
    EXPECT_EQ(chat.pinnedId(), QStringLiteral("c-1"));
    // The next poll asks only for what came after the newest message.
    ASSERT_TRUE(test::waitUntil([&] {
        return cloud.show(kCode).chatQueries.contains(QStringLiteral("after=2027-01-15T08:00:00Z"));
    }, std::chrono::seconds(30)));
    EXPECT_EQ(cloud.show(kCode).chatQueries.first(), QString());

    chat.send(QStringLiteral("Standby LX 40"), true, false);
    chat.acknowledge(QStringLiteral("c-1"), QStringLiteral("SM"));
    chat.setPinned(QStringLiteral("c-1"), false);
    chat.toggleReaction(QStringLiteral("c-1"), QStringLiteral("👍"), QStringLiteral("SM"));
    chat.markRead(QStringLiteral("SM"), 1'800'000'001.0);
    ASSERT_TRUE(test::waitUntil([&] { return cloud.show(kCode).chatPosts.size() >= 5; }, std::chrono::seconds(30)))
        << cloud.paths().join(QLatin1Char(' ')).toStdString();
    QHash<QString, QJsonObject> posts;
    for (const auto& [action, body] : cloud.show(kCode).chatPosts)
        posts.insert(action, body);
    const QJsonObject sent = posts.value(QString());
    EXPECT_EQ(sent.value("body").toString(), QStringLiteral("Standby LX 40"));
    EXPECT_FALSE(sent.value("id").toString().isEmpty());
    EXPECT_TRUE(sent.value("needsAck").toBool());
    EXPECT_FALSE(sent.contains("alert"));
    EXPECT_EQ(posts.value("ack"), (QJsonObject{{"id", "c-1"}, {"name", "SM"}}));
    EXPECT_EQ(posts.value("pin"), (QJsonObject{{"id", "c-1"}, {"pinned", false}}));
    EXPECT_EQ(posts.value("react"), (QJsonObject{{"id", "c-1"}, {"emoji", "👍"}, {"name", "SM"}}));
    EXPECT_EQ(posts.value("read"), (QJsonObject{{"name", "SM"}, {"epoch", 1'800'000'001.0}}));

    // With the cloud off the chat stays on this computer.
    project.setLiveNotesCloudEnabled(false);
    EXPECT_FALSE(chat.cloudActive());
}

}  // namespace

}  // namespace AppCloudChatTest_cpp
}  // namespace corvallet
