// The chat store against a scripted transport and mesh: merging, optimistic
// sends, failover, reactions, read counts and polling.
#include "KitAwait.h"
#include "QtPrinters.h"

#include "shared-client/ChatStore.h"
#include "shared-client/CloudAuth.h"
#include "shared-client/CloudChatClient.h"
#include "shared-client/NotesAPIError.h"
#include "shared-client/RealtimeHub.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>
#include <limits>

namespace ChatStoreTest_cpp {

using namespace CorvalletKit;
using corvallet::test::awaitTask;

namespace {

// One log shared by the fixture and all its transports. It outlives a change of endpoint and even
// the store, so a test can still count calls after either is gone.
struct Calls {
    // An empty entry is a fetch of the whole chat; otherwise it holds the id of the message the
    // store asked to continue from. The size of the list is the number of fetches.
    QList<std::optional<QString>> fetchedAfter;
    QList<ChatAPI::SendRequest> sends;
    QStringList other;  // "ack m1 Ana", "read Ana 12", ...
};

// Answers at once from a script; an empty fetch script answers an empty chat.
class ScriptedChat : public ChatAPI {
public:
    explicit ScriptedChat(std::shared_ptr<Calls> calls) : m_calls(std::move(calls)) {}

    // Scripts belong to one transport and are used from the front. After a change of endpoint the
    // new transport starts with empty scripts, while the call log carries on.
    std::deque<corvallet::Expected<ChatFetchResult>> fetches;
    std::deque<corvallet::Expected<void>> sendResults;

    QCoro::Task<corvallet::Expected<ChatFetchResult>> fetch(std::optional<ChatMessage> after) override
    {
        // Noted before the scripted answer is looked up, so failed fetches count as well.
        m_calls->fetchedAfter.append(after ? std::optional<QString>(after->id) : std::nullopt);
        if (fetches.empty())
            co_return ChatFetchResult{};
        // A copy, not a reference: pop_front destroys the front element before it is returned.
        auto next = fetches.front();
        fetches.pop_front();
        co_return next;
    }
    QCoro::Task<corvallet::Expected<void>> send(SendRequest request) override
    {
        m_calls->sends.append(request);
        // With no result scripted, a send succeeds.
        if (sendResults.empty())
            co_return corvallet::Expected<void>();
        auto next = sendResults.front();
        sendResults.pop_front();
        co_return next;
    }
    QCoro::Task<corvallet::Expected<void>> ack(QString id, QString name) override
    {
        m_calls->other.append(QStringLiteral("ack %1 %2").arg(id, name));
        co_return corvallet::Expected<void>();
    }
    QCoro::Task<corvallet::Expected<void>> pin(QString id, bool pinned) override
    {
        // arg() formats the bool as a number, so unpinning m1 is logged as "pin m1 0".
        m_calls->other.append(QStringLiteral("pin %1 %2").arg(id).arg(pinned));
        co_return corvallet::Expected<void>();
    }
    QCoro::Task<corvallet::Expected<void>> read(QString name, double epoch) override
    {
        m_calls->other.append(QStringLiteral("read %1 %2").arg(name).arg(epoch));
        co_return corvallet::Expected<void>();
    }
    QCoro::Task<corvallet::Expected<void>> react(QString id, QString emoji, QString name) override
    {
        m_calls->other.append(QStringLiteral("react %1 %2 %3").arg(id, emoji, name));
        co_return corvallet::Expected<void>();
    }
    QCoro::Task<corvallet::Expected<void>> typing(QString name) override
    {
        m_calls->other.append(QStringLiteral("typing ") + name);
        co_return corvallet::Expected<void>();
    }

private:
    std::shared_ptr<Calls> m_calls;
};

// Stands in for the peer network: outgoing traffic is only recorded, and a test plays an incoming
// message by calling onMessage itself.
class RecordingMesh : public PeerChatMesh {
public:
    void start(const QString& name) override { started.append(name); }
    void stop() override { ++stops; }
    void sendMessage(const ChatMessage& m) override { sent.append(m); }
    void sendNote(const QVariantMap& n) override { notes.append(n); }
    void sendStageMessage(const QVariantMap& s) override { stage.append(s); }
    int peerCount() const override { return 2; }
    QStringList started;
    int stops = 0;
    QList<ChatMessage> sent;
    QList<QVariantMap> notes, stage;
};

// The body defaults to the id, so messages with different ids also differ in text. That matters
// because the store matches pending messages by body, and equal texts could replace one another by
// accident.
ChatMessage msg(const QString& id, double at, const QString& author = QStringLiteral("Bo"),
                const QString& body = QString())
{
    ChatMessage m;
    m.id = id;
    m.createdAtEpoch = at;
    m.authorName = author;
    m.body = body.isEmpty() ? id : body;
    return m;
}

// Everything but the messages keeps its default, so chat stays enabled and nothing is pinned.
ChatFetchResult fetched(QList<ChatMessage> messages)
{
    ChatFetchResult r;
    r.messages = std::move(messages);
    return r;
}

class ChatStoreFixture : public ::testing::Test {
protected:
    ChatStoreFixture()
    {
        ChatStore::Environment env;
        // The factories keep every transport, endpoint and mesh they hand out, in order. A test
        // can thus check how many were made and still reach an old one after the store has moved
        // on.
        env.makeTransport = [this](const ServerEndpoint& endpoint) {
            auto api = std::make_shared<ScriptedChat>(calls);
            transports.append(api);
            endpoints.append(endpoint);
            return api;
        };
        env.makeMesh = [this] {
            auto mesh = std::make_shared<RecordingMesh>();
            meshes.append(mesh);
            return mesh;
        };
        // The new wait is logged first, so the first and second return at once and send the
        // polling loop round again. The third really waits, for up to an hour or until its token
        // is cancelled. Without it the loop would spin forever, since the scripted answers never
        // suspend.
        env.sleep = [this](corvallet::CancelToken token, std::chrono::nanoseconds d) -> QCoro::Task<bool> {
            sleeps.append(d);
            if (sleeps.size() < 3)
                co_return false;
            // The third wait lasts until the loop is stopped.
            co_return co_await corvallet::sleepFor(token, std::chrono::hours(1));
        };
        // Reads the fixture's field at each call, so a test moves the clock by assigning to now.
        env.nowEpoch = [this] { return now; };
        env.cloudBaseURL = [] { return QUrl(QStringLiteral("https://cloud.example")); };
        store = std::make_unique<ChatStore>(env);
        // Set before any configure call, because the mesh is started under this name.
        store->meshDisplayName = QStringLiteral("Ana");
    }
    // The token provider is global, so a token set by one test must not reach the next.
    ~ChatStoreFixture() override { CloudAuth::setTokenProvider({}); }

    // Refers to the newest transport, so configure must have run with an endpoint first. After a
    // change of endpoint or a failover, it means the new one.
    ScriptedChat& api() { return *transports.last(); }
    void run(QCoro::Task<void> task) { awaitTask(std::move(task)); }

    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    QList<std::shared_ptr<ScriptedChat>> transports;
    QList<ServerEndpoint> endpoints;
    QList<std::shared_ptr<RecordingMesh>> meshes;
    QList<std::chrono::nanoseconds> sleeps;
    double now = 1000;
    // Declared last, so it is destroyed first, while the lists used by the environment's callbacks
    // still exist.
    std::unique_ptr<ChatStore> store;
};

}  // namespace

TEST_F(ChatStoreFixture, MergeSortsSkipsKnownIdsAndReplacesPendingByBody)
{
    store->configure(ServerEndpoint::lan(QStringLiteral("10.0.0.2"), 8081, QStringLiteral("1234")));
    ASSERT_EQ(meshes.size(), 1);
    EXPECT_EQ(meshes[0]->started, QStringList{"Ana"});
    QList<QString> acked, alerted;
    store->onAckRequired = [&](const ChatMessage& m) { acked.append(m.id); };
    store->onAlert = [&](const ChatMessage& m) { alerted.append(m.id); };

    ChatMessage needsAck = msg(QStringLiteral("b"), 5);
    needsAck.needsAck = true;
    needsAck.isAlert = true;
    ChatMessage own = msg(QStringLiteral("c"), 1, QStringLiteral("Ana"));
    own.needsAck = true;
    // Times 5, 3 and 1 must come out as c, a, b. The second b is skipped, so its acknowledgement
    // and alert hooks fire once. Ana's own message also asks for an acknowledgement, but she is
    // not asked to confirm what she wrote.
    api().fetches.push_back(fetched({needsAck, msg(QStringLiteral("a"), 3), needsAck, own}));
    run(store->refresh());
    QStringList ids;
    for (const auto& m : store->messages())
        ids.append(m.id);
    EXPECT_EQ(ids, (QStringList{"c", "a", "b"}));
    EXPECT_EQ(acked, QList<QString>{"b"});
    EXPECT_EQ(alerted, QList<QString>{"b"});
    EXPECT_EQ(calls->fetchedAfter.last(), std::nullopt);
    // A refresh also reports how far Ana has read, using the time of the newest message, 5.
    EXPECT_TRUE(calls->other.contains(QStringLiteral("read Ana 5")));

    // A pending message is replaced by a server copy with the same body.
    now = 10;
    // A server error leaves the message in the list as pending instead of dropping it. With the
    // clock at 10 it sorts after b, which has time 5.
    api().sendResults.push_back(NotesAPIError::http(500).toError());
    // The text is trimmed before it is stored, and the role too: " DSM " still yields the stage
    // management department.
    run(store->send(QStringLiteral("  Standby  \n"), QStringLiteral("Ana"), QStringLiteral(" DSM "), std::nullopt,
                    std::nullopt, false, false));
    ASSERT_EQ(store->messages().last().body, QStringLiteral("Standby"));
    EXPECT_TRUE(store->messages().last().isPending);
    EXPECT_EQ(store->messages().last().department, QStringLiteral("stage_management"));
    EXPECT_EQ(store->lastError(), QStringLiteral("Sending when the connection returns\u2026"));
    // Peers on the mesh get the message although the server refused it, and their copy is not
    // marked pending.
    EXPECT_EQ(meshes[0]->sent.size(), 1);
    EXPECT_FALSE(meshes[0]->sent[0].isPending);

    // The id and time differ from the pending message; author and text are the same. The match
    // cannot go by id here.
    ChatMessage serverCopy = msg(QStringLiteral("srv"), 11, QStringLiteral("Ana"), QStringLiteral("Standby"));
    api().fetches.push_back(fetched({serverCopy}));
    run(store->refresh());
    EXPECT_EQ(store->messages().last(), serverCopy);
    // The fetch continues from b, the last message that came from the server, and not from the
    // newer pending one, which the server never accepted.
    EXPECT_EQ(calls->fetchedAfter.last(), QStringLiteral("b"));
    // The merge runs before the resend walk, so the replaced message is not sent again.
    EXPECT_EQ(calls->sends.size(), 1);
    EXPECT_FALSE(store->lastError().has_value());
}

// A fetched or meshed message whose time is no date is not kept, and a
// server copy of that kind does not replace the one held.
TEST_F(ChatStoreFixture, MessagesWhoseTimeIsNoDateAreNotKept)
{
    store->configure(ServerEndpoint::lan(QStringLiteral("10.0.0.2"), 8081));
    // Zero, a negative time, values far too large, infinity and NaN are all refused. kEpochLimit
    // itself is refused too, so the limit is exclusive.
    const double refused[] = {0, -1, 1e308, 1.8e19, ChatMessage::kEpochLimit, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    QList<ChatMessage> answer{msg(QStringLiteral("m1"), 100)};
    for (const double at : refused) {
        // The size grows with each append, so every refused message has its own id and cannot be
        // missing merely as a duplicate. The same times also go in through the mesh, which must
        // apply the same rule.
        answer.append(msg(QStringLiteral("bad %1").arg(answer.size()), at));
        meshes[0]->onMessage(msg(QStringLiteral("mesh %1").arg(answer.size()), at));
    }
    api().fetches.push_back(fetched(answer));
    run(store->refresh());
    // Same id, new text, impossible time: the held m1 must keep its old text as well as its old
    // time.
    answer = {msg(QStringLiteral("m1"), 1e308, QStringLiteral("Bo"), QStringLiteral("changed"))};
    api().fetches.push_back(fetched(answer));
    run(store->refresh());
    ASSERT_EQ(store->messages().size(), 1);
    EXPECT_EQ(store->messages().first(), msg(QStringLiteral("m1"), 100));
}

TEST_F(ChatStoreFixture, PendingMessagesAreResentAfterASuccessfulFetch)
{
    store->configure(ServerEndpoint::lan(QStringLiteral("10.0.0.2"), 8081));
    // An unauthorized send counts as a failure and leaves the message pending, with its own error
    // text.
    api().sendResults.push_back(NotesAPIError::unauthorized().toError());
    run(store->send(QStringLiteral("Go"), QStringLiteral("Ana"), QString(), QStringLiteral("r1"), 2.5, true, false));
    EXPECT_EQ(store->lastError(), QStringLiteral("Reconnecting \u2014 message will send shortly\u2026"));
    EXPECT_EQ(store->consecutiveFailures(), 1);
    ASSERT_EQ(calls->sends.size(), 1);
    // An empty role is left out of the request altogether, and no department is derived from it.
    EXPECT_FALSE(calls->sends[0].authorRole.has_value());
    EXPECT_FALSE(calls->sends[0].department.has_value());

    run(store->refresh());  // succeeds: the pending message goes again with its id
    ASSERT_EQ(calls->sends.size(), 2);
    // Both attempts carry one id, so they are the same message to the server and not two.
    EXPECT_EQ(calls->sends[1].id, calls->sends[0].id);
    EXPECT_EQ(calls->sends[1].recordingId, QStringLiteral("r1"));
    run(store->refresh());  // accepted once: not sent again
    EXPECT_EQ(calls->sends.size(), 2);
    // An accepted resend does not clear the pending mark; only a server copy in a later fetch
    // does. The store must therefore remember what was accepted separately, since resending
    // everything still pending would send it twice.
    EXPECT_TRUE(store->messages().last().isPending);

    // Whitespace-only bodies send nothing.
    run(store->send(QStringLiteral(" \n "), QStringLiteral("Ana"), QString(), std::nullopt, std::nullopt, false, false));
    // Trimming leaves nothing, so the count stays at the two sends made before.
    EXPECT_EQ(calls->sends.size(), 2);
}

TEST_F(ChatStoreFixture, RefusedSendRemovesTheMessageAndTurnsChatOff)
{
    store->configure(ServerEndpoint::lan(QStringLiteral("10.0.0.2"), 8081));
    // 403 means that chat is switched off. Unlike a 401 or 500, the message is removed instead of
    // kept for a resend, and the failure count stays at 0.
    api().sendResults.push_back(NotesAPIError::http(403).toError());
    api().fetches.push_back(ChatFetchResult::disabled());  // never reached
    run(store->send(QStringLiteral("Go"), QStringLiteral("Ana"), QString(), std::nullopt, std::nullopt, false, false));
    EXPECT_TRUE(store->messages().isEmpty());
    EXPECT_FALSE(store->chatEnabled());
    EXPECT_EQ(store->consecutiveFailures(), 0);
    EXPECT_FALSE(store->isSending());
    // Removes the unused "disabled" answer. The next refresh then gets the default empty chat,
    // which turns chat back on.
    api().fetches.clear();
    run(store->refresh());
    EXPECT_TRUE(store->chatEnabled());
}

TEST_F(ChatStoreFixture, FourthFailureOnTheLocalNetworkMovesToTheCloudOnce)
{
    store->configure(ServerEndpoint::lan(QStringLiteral("10.0.0.2"), 8081));
    store->fallbackCloudCode = QStringLiteral("SHOW42");
    for (int i = 0; i < 4; ++i)
        api().fetches.push_back(NotesAPIError::http(0).toError());
    // Three failures leave the store on the local network. The fourth comes after a token exists,
    // and only then does it move to the cloud with the fallback code.
    for (int i = 0; i < 3; ++i)
        run(store->refresh());
    EXPECT_FALSE(store->failedOver());  // no token yet
    CloudAuth::setTokenProvider([] { return std::optional<QString>(QStringLiteral("tok")); });
    run(store->refresh());
    ASSERT_TRUE(store->failedOver());
    // Moving to the cloud does not reset the count; the four failures still stand.
    EXPECT_EQ(store->consecutiveFailures(), 4);
    ASSERT_TRUE(store->endpoint()->isCloud());
    EXPECT_EQ(store->endpoint()->asCloud()->code, QStringLiteral("SHOW42"));

    // A cloud endpoint never fails over (and a second failover never happens).
    store->configure(ServerEndpoint::cloud(QStringLiteral("OTHER")));
    // Five failures in a row, one more than it took to move before, and the token is still set.
    // The flag stays false, so configure cleared the earlier failover and a cloud endpoint did not
    // start another.
    for (int i = 0; i < 5; ++i) {
        api().fetches.push_back(NotesAPIError::http(502).toError());
        run(store->refresh());
    }
    EXPECT_FALSE(store->failedOver());
}

TEST_F(ChatStoreFixture, ReactionsAcksPinsAndReadCounts)
{
    store->configure(ServerEndpoint::lan(QStringLiteral("10.0.0.2"), 8081));
    ChatMessage m = msg(QStringLiteral("m1"), 100);
    m.reactions.insert(QStringLiteral("👍"), {QStringLiteral("Bo")});
    ChatFetchResult r = fetched({m});
    // Four entries with one name twice, one from the message's author, and times on both sides of
    // the message's 100. The expected count of 2 shows that it is not simply the length of this
    // list.
    r.reads = {{QStringLiteral("Cy"), 99.5}, {QStringLiteral("Bo"), 200}, {QStringLiteral("Di"), 99.4},
               {QStringLiteral("Cy"), 101}};
    api().fetches.push_back(r);
    run(store->refresh());
    EXPECT_EQ(store->readCount(store->messages().first()), 2);

    // A reaction toggles the user's name under the emoji. Ana is not there yet, so she is added
    // after Bo and his place is kept.
    run(store->react(QStringLiteral("m1"), QStringLiteral("👍")));
    EXPECT_EQ(store->messages().first().reactions.value(QStringLiteral("👍")), (QStringList{"Bo", "Ana"}));
    run(store->react(QStringLiteral("m1"), QStringLiteral("🎭")));
    // The second call takes Ana away again. She was the only name, so the emoji's entry goes as
    // well and no empty list is left behind.
    run(store->react(QStringLiteral("m1"), QStringLiteral("🎭")));
    EXPECT_FALSE(store->messages().first().reactions.contains(QStringLiteral("🎭")));
    run(store->ack(QStringLiteral("m1")));
    // Acknowledging twice lists the name once, yet both calls go to the server.
    run(store->ack(QStringLiteral("m1")));
    EXPECT_EQ(store->messages().first().acks, QStringList{"Ana"});
    EXPECT_EQ(calls->other.count(QStringLiteral("ack m1 Ana")), 2);

    run(store->pin(store->messages().first(), false));
    EXPECT_FALSE(store->pinnedMessage().has_value());
    EXPECT_TRUE(calls->other.contains(QStringLiteral("pin m1 0")));

    // Without a display name there is nobody to react or type as, so neither call reaches the
    // transport.
    store->meshDisplayName.clear();
    const int before = calls->other.size();
    run(store->react(QStringLiteral("m1"), QStringLiteral("👍")));
    run(store->sendTyping());
    EXPECT_EQ(calls->other.size(), before);
    EXPECT_EQ(store->meshPeerCount(), 2);
}

TEST_F(ChatStoreFixture, ConfigurationPollingAndDemo)
{
    const auto lan = ServerEndpoint::lan(QStringLiteral("10.0.0.2"), 8081);
    store->configure(lan);
    api().fetches.push_back(fetched({msg(QStringLiteral("m1"), 1)}));
    store->startPolling();
    // Two refreshes ran back to back with 5-second waits, the third wait holds.
    EXPECT_EQ(calls->fetchedAfter.size(), 3);
    ASSERT_EQ(sleeps.size(), 3);
    EXPECT_EQ(sleeps[0], std::chrono::seconds(5));
    EXPECT_TRUE(store->isPolling());

    // The same endpoint keeps the chat; another one clears it and stops polling.
    store->configure(lan);
    EXPECT_EQ(store->messages().size(), 1);
    // No second transport was made, so configuring an equal endpoint again leaves the running
    // setup alone.
    EXPECT_EQ(transports.size(), 1);
    store->configure(ServerEndpoint::lan(QStringLiteral("10.0.0.3"), 8081));
    EXPECT_TRUE(store->messages().isEmpty());
    EXPECT_FALSE(store->isPolling());
    EXPECT_EQ(meshes[0]->stops, 1);
    // Gives the loop held in its third wait a chance to end now that polling has been stopped.
    QCoreApplication::processEvents();

    // Notes travel over the newest mesh through the relay hook.
    ASSERT_TRUE(PeerNoteRelay::send());
    // send() returns the hook and the second pair of parentheses calls it. The hook must lead to
    // the mesh of the latest configure, as the first one has been stopped.
    PeerNoteRelay::send()(QVariantMap{{QStringLiteral("id"), QStringLiteral("n1")}});
    EXPECT_EQ(meshes.last()->notes.size(), 1);

    // Demo content is locked in: configuring without an endpoint would otherwise clear the
    // messages, and startPolling must not start a loop.
    store->loadScreenshotDemo({msg(QStringLiteral("d"), 1)}, std::nullopt, {QStringLiteral("Bo")});
    store->configure(std::nullopt);
    store->startPolling();
    EXPECT_EQ(store->messages().size(), 1);
    EXPECT_FALSE(store->isPolling());
}

TEST_F(ChatStoreFixture, RealtimeChatEventRefreshes)
{
    store->configure(ServerEndpoint::lan(QStringLiteral("10.0.0.2"), 8081));
    RealtimeHub hub;
    store->attachRealtime(hub);
    store->attachRealtime(hub);  // still one handler
    // Only the chat event may cause a fetch. A second handler from the repeated attach, or a
    // reaction to the notes event, would raise the count above 1.
    hub.deliver(QStringLiteral("chat"), QJsonValue());
    hub.deliver(QStringLiteral("notes"), QJsonValue());
    // The refresh runs from the event loop, so events are processed before counting.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls->fetchedAfter.size(), 1);
    // The hub outlives the store here. A later chat event must neither fetch nor touch the
    // destroyed store, and the count can still be read because the fixture shares the log.
    store.reset();
    hub.deliver(QStringLiteral("chat"), QJsonValue());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls->fetchedAfter.size(), 1);
}

}  // namespace ChatStoreTest_cpp
