/*
 * Checks how ChatManager passes messages between a peer mesh, a cloud link and its own message
 * list. A recording mesh replaces the network: the chat gets it from a factory when chat is turned
 * on, and the tests play the peers by calling the callbacks the chat has put on it. Cloud traffic
 * is imitated the same way, with batches handed in through mergeCloudBatch and relayed ids
 * collected in a list. Most tests therefore turn chat on first and then take the newest mesh,
 * since no mesh exists before that.
 */
#include "chat/ChatManager.h"
#include "foundation/AppInfo.h"
#include "shared-client/KitLog.h"

#include <gtest/gtest.h>

#include <limits>

namespace ChatMeshTest_cpp {

using namespace corvallet;
using CorvalletKit::ChatMessage;

namespace {

// A mesh that records what the chat asks of it.
struct RecordingMesh : CorvalletKit::PeerChatMesh {
    // Start and stop share one list, so a test can check their order as well as their arguments.
    QStringList calls;
    QList<ChatMessage> sent;
    QList<QVariantMap> stage;
    int peers = 0;

    void start(const QString& displayName) override { calls << QStringLiteral("start ") + displayName; }
    void stop() override { calls << QStringLiteral("stop"); }
    void sendMessage(const ChatMessage& message) override { sent.append(message); }
    void sendNote(const QVariantMap&) override {}
    void sendStageMessage(const QVariantMap& message) override { stage.append(message); }
    int peerCount() const override { return peers; }
};

// GoogleTest builds a new rig for each test, so the lists start empty and chat starts off every
// time.
struct ChatMeshRig : ::testing::Test {
    ChatManager chat;
    // Shared ownership keeps a mesh alive after the chat has dropped it, so its calls and
    // callbacks can still be examined. The index is the order of creation.
    QList<std::shared_ptr<RecordingMesh>> made;
    QStringList relayed;
    // The cloud link reads this anew at each call, so a test can switch the cloud off midway.
    bool cloudOn = true;

    ChatMeshRig()
    {
        // A fixed clock keeps times predictable: the peer messages below are stamped 10 seconds
        // before it.
        chat.setEpochClock([] { return 1'700'000'000.0; });
        chat.setMeshFactory([this] {
            made.append(std::make_shared<RecordingMesh>());
            return made.last();
        });
        ChatManager::CloudLink link;
        link.active = [this] { return cloudOn; };
        link.send = [this](const ChatManager::Message& m) { relayed << m.id; };
        chat.setCloudLink(std::move(link));
    }

    // Sets the flags, acks and reactions on purpose, so that a test expecting a plain message has
    // something to see removed. 12.5 is exact in binary, which lets videoT be compared with plain
    // equality.
    static ChatMessage peerMessage(const QString& id, const QString& body)
    {
        ChatMessage message;
        message.id = id;
        message.authorName = QStringLiteral("Lu");
        message.authorRole = QStringLiteral("Sound");
        message.department = QStringLiteral("sound");
        message.body = body;
        message.createdAtEpoch = 1'699'999'990.0;
        message.recordingId = QStringLiteral("1000.25");
        message.videoT = 12.5;
        message.needsAck = true;
        message.isAlert = true;
        message.pinned = true;
        message.acks = {QStringLiteral("Kim")};
        message.reactions.insert(QStringLiteral("\U0001F44D"), {QStringLiteral("Kim")});
        return message;
    }
};

TEST_F(ChatMeshRig, TheMeshRunsExactlyWhileChatIsOnAndEachTurnOnStartsAFreshOne)
{
    EXPECT_FALSE(chat.meshRunning());
    EXPECT_FALSE(chat.meshPeerCount());
    chat.setChatEnabled(true);
    // Turning chat on twice must not make a second mesh; the count stays at 1.
    chat.setChatEnabled(true);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0]->calls, QStringList{QStringLiteral("start Corvallet on ") + AppInfo::computerName()});
    // Changed after the start, so the 3 below shows that the count is read from the mesh when
    // asked.
    made[0]->peers = 3;
    EXPECT_EQ(chat.meshPeerCount(), 3);

    chat.setChatEnabled(false);
    EXPECT_FALSE(chat.meshRunning());
    EXPECT_EQ(made[0]->calls.last(), QStringLiteral("stop"));
    // The dropped mesh no longer reaches the chat.
    EXPECT_FALSE(made[0]->onMessage);

    chat.setChatEnabled(true);
    ASSERT_EQ(made.size(), 2);
    EXPECT_TRUE(chat.meshRunning());
    // No mesh can be made: chat still works without one.
    ChatManager bare;
    bare.setChatEnabled(true);
    EXPECT_FALSE(bare.meshRunning());
}

TEST_F(ChatMeshRig, EveryMeshItMakesHearsOnlyPeersThatProveTheShowsPin)
{
    QStringList asked;
    // Set once, before any mesh exists; both the first mesh and its successor must receive the two
    // callbacks.
    chat.setMeshPin([] { return std::optional<QString>(QStringLiteral("4821")); },
                    [&asked](const QString& peer, CorvalletKit::PeerChatMesh::PinTry tried) {
                        asked << peer;
                        // Answers true only for reserve, so the check below also shows that the
                        // kind of try reaches this callback unchanged.
                        return tried == CorvalletKit::PeerChatMesh::PinTry::reserve;  // every peer may try
                    });
    chat.setChatEnabled(true);
    chat.setChatEnabled(false);
    chat.setChatEnabled(true);
    ASSERT_EQ(made.size(), 2);
    for (const auto& mesh : made) {
        ASSERT_TRUE(mesh->showPin);
        EXPECT_EQ(mesh->showPin(), QStringLiteral("4821"));
        ASSERT_TRUE(mesh->checkPeerPin);
        EXPECT_TRUE(mesh->checkPeerPin(QStringLiteral("mesh peer 1"), CorvalletKit::PeerChatMesh::PinTry::reserve));
    }
    // One question for each of the two direct calls: turning chat on and off asks nothing by
    // itself.
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(ChatMeshRig, PeerMessagesArriveAsPlainMessagesOnceAndAreRelayedToTheCloud)
{
    chat.setChatEnabled(true);
    RecordingMesh& mesh = *made.last();
    mesh.onMessage(peerMessage(QStringLiteral("p1"), QStringLiteral("Sound check done")));
    ASSERT_EQ(chat.messages().size(), 1);
    const ChatManager::Message& held = chat.messages().first();
    EXPECT_EQ(held.body, QStringLiteral("Sound check done"));
    EXPECT_EQ(held.department, QStringLiteral("sound"));
    EXPECT_EQ(held.recordingId, QStringLiteral("1000.25"));
    EXPECT_EQ(held.videoT, 12.5);
    // peerMessage set all of these, so the empty values come from the chat and not from defaults.
    EXPECT_FALSE(held.needsAck);
    EXPECT_FALSE(held.isAlert);
    EXPECT_FALSE(held.pinned);
    EXPECT_TRUE(held.acks.isEmpty());
    EXPECT_TRUE(held.reactions.isEmpty());
    EXPECT_EQ(relayed, QStringList{QStringLiteral("p1")});
    // Received messages are not sent back to the peers.
    EXPECT_TRUE(mesh.sent.isEmpty());

    // A known id is neither stored again nor relayed; with the cloud off, no relay.
    const int seq = chat.chatSeq();
    // Same id with another body: the unchanged sequence number shows that the first version
    // stands.
    mesh.onMessage(peerMessage(QStringLiteral("p1"), QStringLiteral("again")));
    EXPECT_EQ(chat.chatSeq(), seq);
    cloudOn = false;
    mesh.onMessage(peerMessage(QStringLiteral("p2"), QStringLiteral("Standing by")));
    EXPECT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(relayed, QStringList{QStringLiteral("p1")});
    // A message without an id is not held.
    mesh.onMessage(peerMessage(QString(), QStringLiteral("no id")));
    EXPECT_EQ(chat.messages().size(), 2);
}

TEST_F(ChatMeshRig, NewMessagesGoToThePeersWithTheirAckRequestAndHistoryGoesPlain)
{
    chat.setChatEnabled(true);
    RecordingMesh& mesh = *made.last();
    chat.send(QStringLiteral("Hold please"), true, true);
    ASSERT_EQ(mesh.sent.size(), 1);
    EXPECT_EQ(mesh.sent[0].body, QStringLiteral("Hold please"));
    // No local author name is set in this test, and the computer's name is used.
    EXPECT_EQ(mesh.sent[0].authorName, AppInfo::computerName());
    EXPECT_TRUE(mesh.sent[0].needsAck);
    EXPECT_FALSE(mesh.sent[0].isAlert);
    EXPECT_FALSE(mesh.sent[0].isPending);

    // Gives the stored message an ack, so the history below has one to leave out.
    chat.acknowledge(chat.messages().first().id, QStringLiteral("Kim"));
    const QList<ChatMessage> history = mesh.historyProvider();
    ASSERT_EQ(history.size(), 1);
    EXPECT_FALSE(history[0].needsAck);
    EXPECT_TRUE(history[0].acks.isEmpty());
    EXPECT_EQ(history[0].body, QStringLiteral("Hold please"));
}

TEST_F(ChatMeshRig, StageMessagesTravelOnlyWhileTheMeshRuns)
{
    QList<QVariantMap> shown;
    QObject::connect(&chat, &ChatManager::meshStageMessage, [&](const QVariantMap& message) { shown.append(message); });
    const QVariantMap message{{QStringLiteral("id"), QStringLiteral("x")}, {QStringLiteral("text"), QStringLiteral("Hold")}};
    // Sent while no mesh runs. The single entry found later shows that it was dropped, not queued
    // for the next start.
    chat.meshSendStageMessage(message);
    chat.setChatEnabled(true);
    chat.meshSendStageMessage(message);
    ASSERT_EQ(made.last()->stage.size(), 1);
    EXPECT_EQ(made.last()->stage.first(), message);
    // The opposite direction: a stage message from a peer comes out as the chat's signal.
    made.last()->onStageMessage(message);
    ASSERT_EQ(shown.size(), 1);
}

TEST_F(ChatMeshRig, ACloudAlertFromSomeoneElseFlashesOnceAndTheOperatorsOwnNever)
{
    chat.setChatEnabled(true);
    chat.setLocalAuthorName([] { return QStringLiteral("Mac"); });
    QStringList flashed;
    QObject::connect(&chat, &ChatManager::alertArrived, [&](const ChatManager::Message& m) { flashed << m.authorName; });
    ChatManager::CloudBatch batch;
    ChatManager::Message alert;
    alert.id = QStringLiteral("a1");
    alert.authorName = QStringLiteral("Sam");
    alert.body = QStringLiteral("Fire exit blocked");
    alert.createdAtEpoch = 1'699'999'999.0;
    alert.isAlert = true;
    batch.messages = {alert};
    chat.mergeCloudBatch(batch);
    // The same id a second time must not flash again.
    chat.mergeCloudBatch(batch);
    EXPECT_EQ(flashed, QStringList{QStringLiteral("Sam")});

    // Differs from the first alert only in id and author. The new id rules out the duplicate
    // check, so the silence is due to the author matching the local name.
    ChatManager::Message own = alert;
    own.id = QStringLiteral("a2");
    own.authorName = QStringLiteral("Mac");
    batch.messages = {own};
    chat.mergeCloudBatch(batch);
    EXPECT_EQ(flashed.size(), 1);
    // The operator's own alert is still stored; only the flash is withheld.
    EXPECT_EQ(chat.messages().size(), 2);
}

// What the chat writes to the crew-client library's log while it lives.
struct ChatLines {
    QStringList lines;
    ChatLines()
    {
        CorvalletKit::KitLog::setSink([this](CorvalletKit::KitLog::Level, const QString& category, const QString& line) {
            if (category == QLatin1String("chat"))
                lines << line;
        });
    }
    // The sink captures this object and is set for the whole library, so it must be removed before
    // the object goes.
    ~ChatLines() { CorvalletKit::KitLog::setSink({}); }
};

// A peer's or the cloud's time that is no date (none, before 1970, from the
// year 10000 on, not a number) refuses its message with a few log lines: it
// is neither held (nor served to the crew pages) nor passed on to the cloud.
TEST_F(ChatMeshRig, MessagesWhoseTimeIsNoDateAreRefusedOnEveryPathAndSaidSo)
{
    ChatLines log;
    chat.setChatEnabled(true);
    RecordingMesh& mesh = *made.last();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The limit itself is refused, while one second less is accepted further down. 1.8e19 is
    // beyond a signed 64-bit integer, and NaN makes every ordering comparison false, so a test for
    // "too small or too large" alone would let it through.
    const double refused[] = {0,         -1,        1e308, 1.8e19, ChatMessage::kEpochLimit, infinity,
                              -infinity, std::numeric_limits<double>::quiet_NaN()};
    int row = 0;
    for (const double at : refused) {
        // Each row uses new ids (p0, c0, then p1, c1), so a refusal cannot come from an id already
        // seen.
        ChatMessage fromPeer = peerMessage(QStringLiteral("p%1").arg(row), QStringLiteral("Standby"));
        fromPeer.createdAtEpoch = at;
        mesh.onMessage(fromPeer);
        ChatManager::CloudBatch batch;
        batch.messages = {peerMessage(QStringLiteral("c%1").arg(row), QStringLiteral("Go"))};
        batch.messages[0].createdAtEpoch = at;
        chat.mergeCloudBatch(batch);
        EXPECT_TRUE(chat.messages().isEmpty()) << at;
        ++row;
    }
    EXPECT_TRUE(relayed.isEmpty());
    // Eight refused batches must leave the cursor unset.
    EXPECT_FALSE(chat.cloudCursor());

    // The last second of the year 9999 is still a date.
    ChatMessage latest = peerMessage(QStringLiteral("late"), QStringLiteral("Last call"));
    latest.createdAtEpoch = ChatMessage::kEpochLimit - 1;
    mesh.onMessage(latest);
    EXPECT_EQ(chat.messages().size(), 1);

    // Three lines a minute for each path; none quotes the message.
    const QString peerLine =
        QStringLiteral("A message from a crew station was not kept: its time is not a date between 1970 and 9999.");
    const QString cloudLine =
        QStringLiteral("A message from the cloud was not kept: its time is not a date between 1970 and 9999.");
    // Eight times on two paths make 16 refusals but only six lines: rows 0 to 2 log one line per
    // path, and rows 3 to 7 add none.
    EXPECT_EQ(log.lines, (QStringList{peerLine, cloudLine, peerLine, cloudLine, peerLine, cloudLine}));
}

}  // namespace

}  // namespace ChatMeshTest_cpp
