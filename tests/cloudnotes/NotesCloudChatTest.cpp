// The cloud chat's reading side against the fake cloud.
#include "NotesCloudTestRig.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace corvallet {
namespace NotesCloudChatTest_cpp {

namespace {

// Holds just the fields a message needs to be accepted; role, time and acknowledgement are left
// out so that their defaults can be checked.
QJsonObject chatMessage(const QString& id, const QString& body)
{
    return {{"id", id}, {"body", body}, {"authorName", "Ana"}};
}

TEST(NotesCloudChat, PollCursorMessagesReadsAndPin)
{
    CloudRig rig;
    const QString code = QStringLiteral("CHATS");
    rig.cloud.issueToken(code);
    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, rig.cloud.show(code).token);
    rig.client->setEnabled(true);
    rig.client->activateSessionCode(code);
    auto& show = rig.cloud.show(code);
    show.chatAnswer = QJsonObject{
        {"messages", QJsonArray{chatMessage("m1", "Standby"), QJsonObject{{"id", "m2"}, {"body", "no author"}},
                                QJsonObject{{"id", "m3"}, {"body", "Go"}, {"authorName", "Sam"}, {"createdAtEpoch", 12.5},
                                            {"needsAck", true}, {"acks", QJsonArray{"Ana"}}}}},
        {"reads", QJsonArray{QJsonObject{{"name", "Ana"}, {"epoch", 10}}, QJsonObject{{"epoch", 3}},
                             QJsonObject{{"name", "Sam"}}}},
        {"pinned", QJsonObject{{"id", "m3"}}}};
    // Without a starting point the request carries an empty query; with one, the timestamp goes
    // out as the "after" parameter.
    const auto first = QCoro::waitFor(rig.client->fetchChat(std::nullopt));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(show.chatQueries.last(), "");
    // The message without an author name is dropped by itself and its neighbours survive: m1 and
    // m3 remain of three.
    ASSERT_EQ(first->messages.size(), 2);
    EXPECT_EQ(first->messages[0].authorRole, "");
    EXPECT_EQ(first->messages[0].createdAtEpoch, 0);
    EXPECT_EQ(first->messages[1].createdAtEpoch, 12.5);
    EXPECT_TRUE(first->messages[1].needsAck);
    // A reader without a name is dropped, while one without an epoch is kept at 0.
    EXPECT_EQ(first->reads, (QList<CorvalletKit::ChatReader>{{"Ana", 10}, {"Sam", 0}}));
    EXPECT_EQ(first->pinnedId(), QStringLiteral("m3"));

    const auto after = QCoro::waitFor(rig.client->fetchChat(QStringLiteral("2026-12-17T19:00:00Z")));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(show.chatQueries.last(), "after=2026-12-17T19:00:00Z");

    // A null, a bare string and an object without an id each mean that nothing is pinned. The rest
    // of the answer stays valid, which is why the result can be dereferenced here.
    for (const QJsonValue& pinned : {QJsonValue(QJsonValue::Null), QJsonValue("m3"), QJsonValue(QJsonObject{})}) {
        show.chatAnswer.insert("pinned", pinned);
        EXPECT_EQ(QCoro::waitFor(rig.client->fetchChat(std::nullopt))->pinnedId(), std::nullopt);
    }
    // Unlike a malformed pin, a "messages" value that is not an array voids the whole answer, even
    // next to a well-formed pin.
    show.chatAnswer = QJsonObject{{"messages", "none"}, {"pinned", QJsonObject{{"id", "m1"}}}};
    EXPECT_FALSE(QCoro::waitFor(rig.client->fetchChat(std::nullopt)).has_value());

    // Disabled: no poll, while a replay of the show still comes.
    show.chatReplays.insert("take 1", QJsonArray{chatMessage("r1", "Earlier")});
    rig.client->setEnabled(false);
    // Taken before the call to prove that a disabled client sends no request, rather than sending
    // one and discarding the answer.
    const int polls = show.chatQueries.size();
    EXPECT_FALSE(QCoro::waitFor(rig.client->fetchChat(std::nullopt)).has_value());
    EXPECT_EQ(show.chatQueries.size(), polls);
    const auto replay = QCoro::waitFor(rig.client->fetchChatReplay("take 1"));
    ASSERT_EQ(replay.size(), 1);
    EXPECT_EQ(replay[0].id, "r1");
    // The replay returns a plain list, so a server error comes back as an empty one.
    rig.cloud.fail("GET", "/api/livenotes/" + code + "/chat/replay", TestHttpServer::Reply{500, {}, "{}"});
    EXPECT_TRUE(QCoro::waitFor(rig.client->fetchChatReplay("take 1")).isEmpty());
}

}  // namespace

}  // namespace NotesCloudChatTest_cpp
}  // namespace corvallet
