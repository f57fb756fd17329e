/*
 * Drives the chat manager through its ways in (crew posts, the operator's own messages, mesh
 * messages and cloud batches) and checks the list, the sequence number and the calls passed on to
 * the cloud. The fixture replaces the clock with a number and the cloud link with lambdas that
 * write each call down as text, so no test waits or uses a network. Local changes go out through
 * the link, while a merged batch must not be sent back. Later tests cover the polling rhythm, the
 * size limits and whole-word mentions, and the last one the conversion of Markdown bodies to HTML.
 */
#include "chat/ChatManager.h"
#include "chat/ChatMarkdown.h"

#include "foundation/AppInfo.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ChatManagerTest_cpp {

using namespace corvallet;

namespace {

// Gives each test a fresh manager with chat on, a cloud link that counts as active and a clock
// that stands still until the test moves it.
struct ChatFixture : ::testing::Test {
    ChatManager chat;
    // Epoch seconds. The manager reads it through a lambda, so changing this number changes the
    // manager's time.
    double clock = 1'700'000'000.0;
    // One line of text for each call on the link, in order. Tests clear it after their preparation
    // to look only at what follows.
    QStringList cloudCalls;
    // Kept as a member so that a test can add or change a callback; it then hands the link over
    // again with setCloudLink.
    ChatManager::CloudLink link;

    ChatFixture()
    {
        chat.setEpochClock([this] { return clock; });
        link.active = [] { return true; };
        link.send = [this](const ChatManager::Message& m) { cloudCalls << QStringLiteral("send ") + m.body; };
        link.ack = [this](const QString& id, const QString& name) { cloudCalls << QStringLiteral("ack %1 %2").arg(id, name); };
        link.pin = [this](const QString& id, bool on) { cloudCalls << QStringLiteral("pin %1 %2").arg(id).arg(on); };
        link.read = [this](const QString& name, double epoch) { cloudCalls << QStringLiteral("read %1 %2").arg(name).arg(epoch); };
        link.react = [this](const QString& id, const QString& e, const QString& n) { cloudCalls << QStringLiteral("react %1 %2 %3").arg(id, e, n); };
        chat.setCloudLink(link);
        // Needed before any post, since a manager with chat off drops them.
        chat.setChatEnabled(true);
    }

    // Posts with an empty role and department and without asking for acknowledgement, for tests
    // where only id, body and author matter.
    void post(const QString& id, const QString& body, const QString& author = QStringLiteral("Sam"))
    {
        chat.postCrewMessage(id, author, QString(), QString(), body, false);
    }
};

TEST_F(ChatFixture, CrewPostsAreTrimmedDeduplicatedAndTakeTheirDepartmentFromTheRole)
{
    // No id and no role, only "Lighting" in the fourth place. That text is shown as the role and,
    // in lower case, becomes the department.
    chat.postCrewMessage(std::nullopt, QStringLiteral("Ana"), QString(), QStringLiteral("Lighting"), QStringLiteral(" hi\n"), true);
    ASSERT_EQ(chat.messages().size(), 1);
    const ChatManager::Message first = chat.messages().first();
    EXPECT_EQ(first.body, QStringLiteral("hi"));
    EXPECT_EQ(first.authorRole, QStringLiteral("Lighting"));
    EXPECT_EQ(first.department, QStringLiteral("lighting"));
    EXPECT_TRUE(first.needsAck);
    EXPECT_EQ(first.createdAtEpoch, 1'700'000'000.0);
    // A new id is a lower-case UUID text.
    EXPECT_EQ(first.id.size(), 36);
    EXPECT_EQ(first.id, first.id.toLower());
    // The sequence number goes up by one for each stored message. Here it shows whether a call
    // changed anything.
    EXPECT_EQ(chat.chatSeq(), 1);

    // An empty id is no id.
    chat.postCrewMessage(QString(), QStringLiteral("Ben"), QString(), QString(), QStringLiteral("Check"), false);
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().last().id.size(), 36);
    // Switching on a chat that is already on must not move the sequence number; the count of 3 at
    // the end relies on it.
    chat.setChatEnabled(true);

    // Repeating an id, a blank body and a post while chat is off change nothing.
    post(QStringLiteral("m1"), QStringLiteral("Standby"));
    // The id decides, not the text: the first body stays and the second is dropped.
    post(QStringLiteral("m1"), QStringLiteral("Standby again"));
    post(QStringLiteral("m2"), QStringLiteral("   "));
    chat.setChatEnabled(false);
    post(QStringLiteral("m3"), QStringLiteral("Go"));
    // The operator's own path is closed as well while chat is off.
    chat.send(QStringLiteral("Go"), false, false);
    EXPECT_EQ(chat.messages().size(), 3);
    EXPECT_EQ(chat.chatSeq(), 3);
    // What was refused did not reach the cloud either, and the body goes out already trimmed.
    EXPECT_EQ(cloudCalls, (QStringList{QStringLiteral("send hi"), QStringLiteral("send Check"), QStringLiteral("send Standby")}));
}

TEST_F(ChatFixture, TheOperatorsMessageCarriesItsNameRoleAndTheTakeWhenStoringIsOn)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("chat")) + QStringLiteral("/d.json"));
    // Padded on purpose; the role is expected back without the spaces.
    defaults.set(QString::fromLatin1(ChatManager::kAuthorRoleKey), QStringLiteral("  Sound Operator "));
    // A manager of its own, as the fixture's one was built without settings. It has no cloud link.
    ChatManager withRole(&defaults);
    withRole.setEpochClock([this] { return clock; });
    withRole.setChatEnabled(true);
    // Set before the first message, so only the storing switch can explain why that one carries no
    // recording id.
    withRole.setRecordingStamp([] { return ChatManager::RecordingStamp{QStringLiteral("1000.25"), 12.5}; });
    // The last argument marks the message as an alert.
    withRole.send(QStringLiteral("Level check"), false, true);
    withRole.setStoreEnabled(true);
    withRole.setLocalAuthorName([] { return QStringLiteral("Anna Smith"); });
    withRole.send(QStringLiteral("Stamped"), false, false);

    ASSERT_EQ(withRole.messages().size(), 2);
    const ChatManager::Message plain = withRole.messages().at(0);
    // No operator name: the computer's own.
    EXPECT_EQ(plain.authorName, AppInfo::computerName());
    EXPECT_EQ(plain.authorRole, QStringLiteral("Sound Operator"));
    // The department is worked out from the role: "Sound Operator" gives "sound", and "stage
    // manager" further down gives "stage_management".
    EXPECT_EQ(plain.department, QStringLiteral("sound"));
    EXPECT_TRUE(plain.isAlert);
    EXPECT_FALSE(plain.recordingId.has_value());
    const ChatManager::Message stamped = withRole.messages().at(1);
    EXPECT_EQ(stamped.authorName, QStringLiteral("Anna Smith"));
    EXPECT_EQ(stamped.recordingId, QStringLiteral("1000.25"));
    EXPECT_EQ(stamped.videoT, 12.5);

    // Without the setting the role is the stage manager's.
    chat.send(QStringLiteral("Places"), false, false);
    EXPECT_EQ(chat.messages().last().authorRole, QStringLiteral("stage manager"));
    EXPECT_EQ(chat.messages().last().department, QStringLiteral("stage_management"));
}

TEST_F(ChatFixture, AcknowledgementsPinsReactionsAndReadMarksKeepTheirInvariants)
{
    post(QStringLiteral("a"), QStringLiteral("One"));
    post(QStringLiteral("b"), QStringLiteral("Two"));
    // Drops the two "send" lines of the preparation, so the list at the end holds only what this
    // test does.
    cloudCalls.clear();
    const int seq = chat.chatSeq();

    // Of these four calls only the first changes the message: the second repeats the name, the
    // third has an unknown id and the fourth no name. The sequence number therefore moves by one.
    chat.acknowledge(QStringLiteral("a"), QStringLiteral("Ben"));
    chat.acknowledge(QStringLiteral("a"), QStringLiteral("Ben"));
    chat.acknowledge(QStringLiteral("zz"), QStringLiteral("Ben"));
    chat.acknowledge(QStringLiteral("a"), QString());
    EXPECT_EQ(chat.messages().at(0).acks, QStringList{QStringLiteral("Ben")});
    EXPECT_EQ(chat.chatSeq(), seq + 1);

    chat.setPinned(QStringLiteral("a"), true);
    // One message is pinned at a time, so pinning b takes the pin off a.
    chat.setPinned(QStringLiteral("b"), true);
    EXPECT_FALSE(chat.messages().at(0).pinned);
    EXPECT_TRUE(chat.messages().at(1).pinned);
    EXPECT_EQ(chat.pinnedId(), QStringLiteral("b"));
    ASSERT_TRUE(chat.pinnedMessage().has_value());
    EXPECT_EQ(chat.pinnedMessage()->body, QStringLiteral("Two"));
    chat.setPinned(QStringLiteral("b"), false);
    EXPECT_FALSE(chat.pinnedId().has_value());
    EXPECT_FALSE(chat.messages().at(1).pinned);

    chat.toggleReaction(QStringLiteral("a"), QStringLiteral("👍"), QStringLiteral("Ana"));
    EXPECT_EQ(chat.messages().at(0).reactions.value(QStringLiteral("👍")), QStringList{QStringLiteral("Ana")});
    // The same call again takes the reaction back. With its last name gone, the emoji's entry is
    // removed instead of staying as an empty list.
    chat.toggleReaction(QStringLiteral("a"), QStringLiteral("👍"), QStringLiteral("Ana"));
    EXPECT_FALSE(chat.messages().at(0).reactions.contains(QStringLiteral("👍")));

    const int beforeReads = chat.chatSeq();
    chat.markRead(QStringLiteral("Ana"), 0);          // a new name at 0: nothing stored
    chat.markRead(QStringLiteral("Ana"), 100);
    chat.markRead(QStringLiteral("Ana"), 50);         // older: kept at 100
    chat.markRead(QString(), 200);                    // no name: ignored, not forwarded
    EXPECT_EQ(chat.reads().value(QStringLiteral("Ana")), 100);
    // Of the four marks only the one at 100 changed what is stored.
    EXPECT_EQ(chat.chatSeq(), beforeReads + 1);

    // The cloud hears more than the local list takes in: the repeated acknowledgement and the read
    // marks at 0 and 50 are passed on. Calls with an unknown id or an empty name are not. Moving
    // the pin sends no "pin a 0".
    EXPECT_EQ(cloudCalls, (QStringList{QStringLiteral("ack a Ben"), QStringLiteral("ack a Ben"),
                                       QStringLiteral("pin a 1"), QStringLiteral("pin b 1"), QStringLiteral("pin b 0"),
                                       QStringLiteral("react a 👍 Ana"), QStringLiteral("react a 👍 Ana"),
                                       QStringLiteral("read Ana 0"), QStringLiteral("read Ana 100"),
                                       QStringLiteral("read Ana 50")}));
}

TEST_F(ChatFixture, SeenByCountsReadersWithinHalfASecondButNeverTheAuthor)
{
    post(QStringLiteral("a"), QStringLiteral("One"), QStringLiteral("Sam"));
    const ChatManager::Message message = chat.messages().first();
    // Ana's mark is 0.4 s before the message and counts, within the half second allowed. Ben's is
    // 0.6 s before and does not. Sam's is later but he wrote the message, so one reader remains.
    chat.markRead(QStringLiteral("Ana"), message.createdAtEpoch - 0.4);
    chat.markRead(QStringLiteral("Ben"), message.createdAtEpoch - 0.6);
    chat.markRead(QStringLiteral("Sam"), message.createdAtEpoch + 10);
    EXPECT_EQ(chat.seenByCount(message), 1);
}

TEST_F(ChatFixture, MessagesOlderThanSixHoursGoAtTheNextAppend)
{
    post(QStringLiteral("old"), QStringLiteral("Old"));
    // Six hours are 21,600 s; this is one second more.
    clock += 21601;
    post(QStringLiteral("new"), QStringLiteral("New"));
    // Moving the clock alone removes nothing here; the append of "new" is what clears "old" out.
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages().first().id, QStringLiteral("new"));
}

TEST_F(ChatFixture, TheChatOfATakeIsSortedByPositionWithAMissingOneFirst)
{
    ChatManager::Message at5;
    at5.id = QStringLiteral("x");
    at5.recordingId = QStringLiteral("1000.0");
    at5.videoT = 5.0;
    at5.createdAtEpoch = clock;
    // A copy of the placed message, so the two differ only in id and in having no position in the
    // take.
    ChatManager::Message unplaced = at5;
    unplaced.id = QStringLiteral("y");
    unplaced.videoT.reset();
    ChatManager::Message other = at5;
    other.id = QStringLiteral("z");
    other.recordingId = QStringLiteral("2000.0");
    // Added with the placed message first, so the expected order can only come from sorting.
    chat.appendMessage(at5, false);
    chat.appendMessage(unplaced, false);
    chat.appendMessage(other, false);
    const QList<ChatManager::Message> take = chat.messagesForRecording(QStringLiteral("1000.0"));
    // The third message belongs to another take and is left out.
    ASSERT_EQ(take.size(), 2);
    EXPECT_EQ(take.at(0).id, QStringLiteral("y"));
    EXPECT_EQ(take.at(1).id, QStringLiteral("x"));
}

TEST(ChatManagerStatic, TheTakeIdentityIsTheShortestDecimalWithAFraction)
{
    // The text has the fewest digits that still read back as the same double: 1765400000.1 has no
    // exact binary form and must not grow a tail of digits. A whole number keeps ".0".
    const std::pair<double, const char*> rows[] = {
        {1000.25, "1000.25"}, {1000.0, "1000.0"}, {1765400000.1, "1765400000.1"}, {0.5, "0.5"}};
    for (const auto& [value, text] : rows)
        EXPECT_EQ(ChatManager::recordingIdText(value), QString::fromLatin1(text)) << value;
}

TEST_F(ChatFixture, AMessageAddressedToTheOperatorAsksForAttentionOnlyInTheBackground)
{
    int asked = 0;
    bool active = false;
    chat.setLocalAuthorName([] { return QStringLiteral("Anna Smith"); });
    // The first callback tells whether the application is active, the second makes the request.
    // Both capture by reference, so the test can switch the state between posts.
    chat.setAttentionRequest([&] { return active; }, [&] { ++asked; });
    // The first name is enough and case does not matter: "@ANNA" reaches Anna Smith.
    post(QStringLiteral("1"), QStringLiteral("@ANNA check the cue"));
    post(QStringLiteral("2"), QStringLiteral("nothing for you"));
    // Matches by department instead of name, since an operator without a role setting belongs to
    // stage_management.
    post(QStringLiteral("3"), QStringLiteral("@stage_management hold"));
    EXPECT_EQ(asked, 2);
    active = true;
    post(QStringLiteral("4"), QStringLiteral("@anna again"));
    EXPECT_EQ(asked, 2);
}

}  // namespace

namespace {

// Builds a message as it would arrive from outside, with id and time already given. The fields not
// set here keep their defaults, so tests add acks or a role themselves.
ChatManager::Message cloudMessage(const QString& id, const QString& author, const QString& body, double at)
{
    ChatManager::Message message;
    message.id = id;
    message.authorName = author;
    message.body = body;
    message.createdAtEpoch = at;
    return message;
}

}  // namespace

TEST_F(ChatFixture, CloudAnswersMergeByIdReplaceLocalEchoesKeepLaterReadsAndTheCloudsPin)
{
    // Our own message waiting as a local echo, and one from the mesh.
    chat.appendMessage(cloudMessage(QStringLiteral("local-1"), QStringLiteral("SM"), QStringLiteral("Go"), clock - 5), false);
    chat.appendMessage(cloudMessage(QStringLiteral("m-2"), QStringLiteral("Ana"), QStringLiteral("Ready"), clock - 3), false);
    // Later than the mark the batch brings for the same reader, so the merge has to keep this one.
    chat.markRead(QStringLiteral("Ana"), clock - 2);
    cloudCalls.clear();

    ChatManager::CloudBatch batch;
    // The first entry has the author and body of "local-1" and a time 0.4 s away, so it is taken
    // as the cloud's copy of it in spite of the different id. The entries are not in time order,
    // to make the merge sort them.
    batch.messages = {cloudMessage(QStringLiteral("c-9"), QStringLiteral("SM"), QStringLiteral("Go"), clock - 4.6),
                      cloudMessage(QStringLiteral("c-7"), QStringLiteral("Lu"), QStringLiteral("Earlier"), clock - 10.2),
                      cloudMessage(QStringLiteral("m-2"), QStringLiteral("Ana"), QStringLiteral("Ready"), clock - 3)};
    // Only the cloud's copy of "m-2" has this acknowledgement; the held message has to take it
    // over without appearing twice.
    batch.messages[2].acks = {QStringLiteral("Lu")};
    batch.reads = {{QStringLiteral("Ana"), clock - 9}, {QStringLiteral("Lu"), clock - 1}, {QStringLiteral("Kim"), 0}};
    // The pin is matched by id alone; the other fields are left blank.
    batch.pinned = cloudMessage(QStringLiteral("c-7"), QString(), QString(), 0);
    const int seq = chat.chatSeq();
    chat.mergeCloudBatch(batch);

    QStringList ids;
    for (const ChatManager::Message& m : chat.messages())
        ids << m.id;
    // Oldest first; the echo became the cloud's copy; the held one took the cloud's acks.
    EXPECT_EQ(ids, (QStringList{"c-7", "c-9", "m-2"}));
    EXPECT_EQ(chat.messages().at(2).acks, QStringList{"Lu"});
    EXPECT_GT(chat.chatSeq(), seq);
    // A read mark only moves forward; an unknown reader needs a time above 0.
    EXPECT_EQ(chat.reads().value(QStringLiteral("Ana")), clock - 2);
    EXPECT_EQ(chat.reads().value(QStringLiteral("Lu")), clock - 1);
    EXPECT_FALSE(chat.reads().contains(QStringLiteral("Kim")));
    ASSERT_TRUE(chat.pinnedId());
    EXPECT_EQ(*chat.pinnedId(), QStringLiteral("c-7"));
    EXPECT_TRUE(chat.messages().at(0).pinned);
    // 1'700'000'000 - 3 is 2023-11-14T22:13:17Z; whole seconds, UTC.
    ASSERT_TRUE(chat.cloudCursor());
    // The cursor follows the newest message of the batch, here "m-2" at 3 s before the clock.
    EXPECT_EQ(*chat.cloudCursor(), QStringLiteral("2023-11-14T22:13:17Z"));
    // Merging is not sending: nothing went back to the cloud.
    EXPECT_TRUE(cloudCalls.isEmpty());

    // An answer without messages keeps the cursor; no pin clears ours.
    chat.mergeCloudBatch(ChatManager::CloudBatch{});
    EXPECT_EQ(*chat.cloudCursor(), QStringLiteral("2023-11-14T22:13:17Z"));
    EXPECT_FALSE(chat.pinnedId());
    EXPECT_FALSE(chat.messages().at(0).pinned);
}

TEST_F(ChatFixture, ThePollAsksWithTheCursorOneAtATimeAndOnlyWhileChatAndCloudAreOn)
{
    QList<std::optional<QString>> asked;
    // Holds the manager's answer callback, so the test decides when a poll ends.
    ChatManager::CloudFetchDone pending;
    link.fetch = [&](const std::optional<QString>& cursor, ChatManager::CloudFetchDone done) {
        asked.append(cursor);
        pending = std::move(done);
    };
    chat.setCloudLink(link);
    chat.pollCloud();
    chat.pollCloud();  // the first is still waiting
    ASSERT_EQ(asked.size(), 1);
    // Before any batch has come in there is no cursor to ask from.
    EXPECT_FALSE(asked.first());
    ChatManager::CloudBatch batch;
    // The .9 is cut off and not rounded up: the next poll asks from 08:00:00, not 08:00:01.
    batch.messages = {cloudMessage(QStringLiteral("a"), QStringLiteral("Lu"), QStringLiteral("Hi"), 1'800'000'000.9)};
    pending(batch);
    EXPECT_EQ(chat.messages().size(), 1);
    chat.pollCloud();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.last(), QStringLiteral("2027-01-15T08:00:00Z"));
    pending(std::nullopt);  // a failed poll changes nothing and frees the next
    EXPECT_EQ(chat.messages().size(), 1);

    // The last poll has been answered, so from here only the two switches can hold a poll back:
    // first chat is off with the cloud active, then chat is on with the cloud inactive.
    chat.setChatEnabled(false);
    chat.pollCloud();
    chat.setChatEnabled(true);
    link.active = [] { return false; };
    chat.setCloudLink(link);
    chat.pollCloud();
    // Neither attempt reached fetch.
    EXPECT_EQ(asked.size(), 2);
}

TEST(ChatCloudPoll, AnAnswerAfterTheManagerIsGoneIsDropped)
{
    // Declared outside the block so that the callback outlives the manager that made it.
    ChatManager::CloudFetchDone pending;
    {
        ChatManager chat;
        chat.setChatEnabled(true);
        ChatManager::CloudLink link;
        link.active = [] { return true; };
        link.fetch = [&](const std::optional<QString>&, ChatManager::CloudFetchDone done) { pending = std::move(done); };
        chat.setCloudLink(std::move(link));
        chat.pollCloud();
    }
    // Makes sure the poll did start; without a stored callback the call below would prove nothing.
    ASSERT_TRUE(pending);
    ChatManager::CloudBatch batch;
    batch.messages = {cloudMessage(QStringLiteral("a"), QStringLiteral("Lu"), QStringLiteral("Hi"), 1)};
    pending(batch);  // must not touch the destroyed manager
    // There is no manager left to inspect, so getting here without a crash is the result.
    SUCCEED();
}

TEST_F(ChatFixture, TheTimerPollsEverySecondAndEveryFiveWhileTheRealtimeChannelIsUp)
{
    // Separate from the epoch clock that stamps messages; the spacing of polls is measured on this
    // one.
    double monotonic = 100;
    bool realtime = false;
    int asked = 0;
    chat.setMonotonicClock([&] { return monotonic; });
    link.realtimeConnected = [&] { return realtime; };
    link.fetch = [&](const std::optional<QString>&, ChatManager::CloudFetchDone done) {
        ++asked;
        // Answers at once with a failed poll. Left unanswered, the first poll would block all
        // those after it.
        done(std::nullopt);
    };
    chat.setCloudLink(link);
    // One turn of the timer a second, for ten seconds: each one polls.
    for (int second = 0; second < 10; ++second, monotonic += 1.0)
        chat.cloudPollTick();
    EXPECT_EQ(asked, 10);
    // With the channel up the same ten turns poll twice; its "chat" events
    // still poll at once.
    realtime = true;
    asked = 0;
    for (int second = 0; second < 10; ++second, monotonic += 1.0)
        chat.cloudPollTick();
    // The turns run from 110 to 119 and the last poll was at 109, so steps of five seconds fall on
    // 114 and 119.
    EXPECT_EQ(asked, 2);
    // A direct call does not wait for the interval: it polls one second after the last one.
    chat.pollCloud();
    EXPECT_EQ(asked, 3);
    // Down again: every turn polls.
    realtime = false;
    asked = 0;
    for (int second = 0; second < 3; ++second, monotonic += 1.0)
        chat.cloudPollTick();
    // The first of these turns comes at the same clock reading as the direct poll above and still
    // asks, so no spacing is applied while the channel is down.
    EXPECT_EQ(asked, 3);
}

namespace {

// The id index follows every way the list changes: the oldest dropped at the
// bound, a cloud answer sorted in among the held messages, expiry.
TEST_F(ChatFixture, ABoundedChatFindsEveryHeldMessageByIdAfterTrimsMergesAndExpiry)
{
    // Small enough for six posts to overflow it: m0 and m1 are dropped and m2 to m5 stay.
    chat.setMessageLimit(4);
    for (int i = 0; i < 6; ++i) {
        // Ten seconds between posts leave room to sort a cloud message in between and to expire
        // some of them but not others.
        clock += 10;
        post(QStringLiteral("m%1").arg(i), QStringLiteral("line %1").arg(i));
    }
    ASSERT_EQ(chat.messages().size(), 4);
    EXPECT_EQ(chat.messages().first().id, QStringLiteral("m2"));
    // A dropped id is free again; a held one is still a repeat.
    post(QStringLiteral("m5"), QStringLiteral("again"));
    EXPECT_EQ(chat.messages().last().body, QStringLiteral("line 5"));

    ChatManager::CloudBatch batch;
    ChatManager::Message older;
    older.id = QStringLiteral("cloud-1");
    older.authorName = QStringLiteral("Remote");
    older.body = QStringLiteral("from the cloud");
    // At this point m3 is 20 s old and m4 is 10 s old.
    older.createdAtEpoch = clock - 15;  // sorts between m3 and m4
    batch.messages = {older};
    chat.mergeCloudBatch(batch);
    // The merge makes five messages, so the limit drops the oldest, m2. Positions shift both by
    // the insertion and by the removal.
    ASSERT_EQ(chat.messages().size(), 4);
    EXPECT_EQ(chat.messages().first().id, QStringLiteral("m3"));
    for (const QString& id : {QStringLiteral("m3"), QStringLiteral("cloud-1"), QStringLiteral("m4"), QStringLiteral("m5")}) {
        // Acknowledging goes by id. With stale positions the name would land on a neighbour or
        // nowhere, which the check on each message would show.
        chat.acknowledge(id, QStringLiteral("Ana"));
        const auto it = std::find_if(chat.messages().cbegin(), chat.messages().cend(),
                                     [&](const ChatManager::Message& m) { return m.id == id; });
        ASSERT_NE(it, chat.messages().cend()) << id.toStdString();
        EXPECT_EQ(it->acks, QStringList{QStringLiteral("Ana")}) << id.toStdString();
    }

    // The cloud's message is now one second past the limit (15 - 14) and m3 six seconds past it,
    // while m4 is four seconds short and stays.
    clock += ChatManager::kExpirySeconds - 14;  // m3 and the cloud's message are now too old
    post(QStringLiteral("m6"), QStringLiteral("line 6"));
    QStringList ids;
    for (const ChatManager::Message& m : chat.messages())
        ids << m.id;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("m4"), QStringLiteral("m5"), QStringLiteral("m6")}));
    // The message appended during the expiry has to be found by its id as well.
    chat.acknowledge(QStringLiteral("m6"), QStringLiteral("Bo"));
    EXPECT_EQ(chat.messages().last().acks, QStringList{QStringLiteral("Bo")});
}

}  // namespace
// A mention is a whole "@name" token: "@alex" is not "Al", "@annabel" is
// not "Anna", while "@Anna," is.
TEST(ChatManagerStatic, MentionsAreWholeTokens)
{
    // One row: a body, the operator's name and department, and whether the body addresses that
    // operator. An empty name or department gives nothing to match.
    struct Case {
        const char* body;
        const char* name;
        const char* department;
        bool addressed;
    };
    // The token must equal the first name or the whole department, in any case. A comma ends it,
    // but hyphens and underscores belong to it, so "@sound" does not reach "sound-desk" and
    // "@lx_ops" does not reach "lx". The name inside a mail address does not count.
    for (const Case& c : {Case{"@alex check", "Al Jones", "", false}, Case{"@Anna, hold", "Anna Smith", "", true},
                          Case{"@annabel hold", "Anna Smith", "", false}, Case{"mail anna@anna.org", "Anna", "", false},
                          Case{"@sound-desk go", "", "sound-desk", true}, Case{"@sound go", "", "sound-desk", false},
                          Case{"@lx_ops ready", "", "lx", false}, Case{"lights @LX", "", "lx", true}})
        EXPECT_EQ(ChatManager::mentions(QString::fromUtf8(c.body), QString::fromUtf8(c.name), QString::fromUtf8(c.department)),
                  c.addressed)
            << c.body;
}

TEST_F(ChatFixture, AnAlexMentionDoesNotAskForAlsAttention)
{
    int asked = 0;
    chat.setLocalAuthorName([] { return QStringLiteral("Al"); });
    // Reports the application as inactive throughout, so only the mention decides whether
    // attention is asked for.
    chat.setAttentionRequest([] { return false; }, [&] { ++asked; });
    post(QStringLiteral("1"), QStringLiteral("@alex the door"));
    EXPECT_EQ(asked, 0);
    // The counterpart to the post above: with the exact name, the same wiring does ask.
    post(QStringLiteral("2"), QStringLiteral("@al the door"));
    EXPECT_EQ(asked, 1);
}

// Names, roles, bodies and ids are held to their caps whichever way a
// message came: a crew page, the mesh or the cloud.
TEST_F(ChatFixture, CapsHoldOnEveryPathAndReadMarksStayBounded)
{
    // Each of these four texts is longer than its cap: names are cut at 60 characters, roles at 80
    // and bodies at 2,000.
    const QString longName(70, QLatin1Char('n'));
    const QString longRole(90, QLatin1Char('r'));
    const QString longBody(2100, QLatin1Char('b'));
    const QString longId(65, QLatin1Char('i'));
    chat.postCrewMessage(longId, longName, longRole, QString(), longBody, false);
    ASSERT_EQ(chat.messages().size(), 1);
    const ChatManager::Message crew = chat.messages().first();
    // An id that is too long is replaced by a new one on the crew path, so the post is kept.
    EXPECT_NE(crew.id, longId);
    EXPECT_EQ(crew.authorName.size(), 60);
    EXPECT_EQ(crew.authorRole.size(), 80);
    EXPECT_EQ(crew.body.size(), 2000);
    chat.send(longBody, false, false);
    EXPECT_EQ(chat.messages().last().body.size(), 2000);

    ChatManager::Message peer = cloudMessage(QStringLiteral("mesh-1"), longName, longBody, clock);
    peer.authorRole = longRole;
    chat.receiveMeshMessage(peer);
    ASSERT_TRUE(chat.messages().last().id == QStringLiteral("mesh-1"));
    EXPECT_EQ(chat.messages().last().authorName.size(), 60);
    EXPECT_EQ(chat.messages().last().body.size(), 2000);
    // On the mesh path a message with such an id is dropped instead, so the count stays at three:
    // the crew post, the operator's own and "mesh-1".
    chat.receiveMeshMessage(cloudMessage(longId, QStringLiteral("Lu"), QStringLiteral("x"), clock));
    EXPECT_EQ(chat.messages().size(), 3);

    ChatManager::CloudBatch batch;
    batch.messages = {cloudMessage(QStringLiteral("c-1"), longName, longBody, clock),
                      cloudMessage(longId, QStringLiteral("Lu"), QStringLiteral("too long an id"), clock)};
    // Names inside a message are cut as well, not only its author.
    batch.messages[0].acks = {longName};
    // Each reader's time is one second later than the one before, so "reader 0" has the oldest
    // mark and must be the first to go.
    for (int i = 0; i < 600; ++i)
        batch.reads.append({QStringLiteral("reader %1").arg(i), clock - 600 + i});
    batch.reads.append({longName, clock});
    chat.mergeCloudBatch(batch);
    // Only "c-1" was added; the entry with the long id was left out.
    EXPECT_EQ(chat.messages().size(), 4);
    EXPECT_EQ(chat.messages().last().authorName.size(), 60);
    EXPECT_EQ(chat.messages().last().body.size(), 2000);
    EXPECT_EQ(chat.messages().last().acks.first().size(), 60);
    EXPECT_EQ(chat.reads().size(), ChatManager::kMaxReadMarks);
    // The mark is stored under the shortened name, and it is the newest one, so it survives the
    // trimming.
    EXPECT_TRUE(chat.reads().contains(longName.left(60)));
    EXPECT_FALSE(chat.reads().contains(QStringLiteral("reader 0")));
    EXPECT_TRUE(chat.reads().contains(QStringLiteral("reader 599")));
    // With the marks full, a new reader pushes out an old one and the size stays the same.
    chat.markRead(QStringLiteral("one more"), clock + 1);
    EXPECT_EQ(chat.reads().size(), ChatManager::kMaxReadMarks);
}

// However many crew pages, peers or cloud answers name themselves on one
// message, it keeps a bounded number of names: the first ones.
TEST_F(ChatFixture, AcknowledgementsAndReactionsKeepABoundedNumberOfNames)
{
    post(QStringLiteral("a"), QStringLiteral("One"));
    // Goes 50 past the limit for acknowledgements, and in the same turns adds many names to one
    // emoji and many kinds of reaction for one name.
    for (int i = 0; i < ChatManager::kMaxAcks + 50; ++i) {
        chat.acknowledge(QStringLiteral("a"), QStringLiteral("ack %1").arg(i));
        chat.toggleReaction(QStringLiteral("a"), QStringLiteral("👍"), QStringLiteral("react %1").arg(i));
        chat.toggleReaction(QStringLiteral("a"), QStringLiteral("r%1").arg(i), QStringLiteral("Ana"));
    }
    // A new kind of reaction when the kinds are already full; the count below must not grow.
    chat.toggleReaction(QStringLiteral("a"), QString(40, QLatin1Char('x')), QStringLiteral("Ana"));
    const ChatManager::Message held = chat.messages().first();
    EXPECT_EQ(held.acks.size(), ChatManager::kMaxAcks);
    // The names that came first are kept and later ones refused, so "ack 0" is still there.
    EXPECT_EQ(held.acks.first(), QStringLiteral("ack 0"));
    EXPECT_EQ(held.reactions.size(), ChatManager::kMaxReactionKinds);
    EXPECT_EQ(held.reactions.value(QStringLiteral("👍")).size(), ChatManager::kMaxReactors);
    // A name already there still takes its reaction back.
    chat.toggleReaction(QStringLiteral("a"), QStringLiteral("👍"), QStringLiteral("react 0"));
    EXPECT_EQ(chat.messages().first().reactions.value(QStringLiteral("👍")).size(), ChatManager::kMaxReactors - 1);

    // The same bounds on what the cloud sends.
    ChatManager::CloudBatch batch;
    batch.messages = {cloudMessage(QStringLiteral("c-1"), QStringLiteral("Lu"), QStringLiteral("x"), clock)};
    // Fills the batch directly, past the checks that acknowledge and toggleReaction make, so only
    // the merge can apply the limits.
    for (int i = 0; i < 1000; ++i) {
        batch.messages[0].acks.append(QStringLiteral("ack %1").arg(i));
        batch.messages[0].reactions[QStringLiteral("r%1").arg(i)] = QStringList{QStringLiteral("Ana")};
        batch.messages[0].reactions[QStringLiteral("👍")].append(QStringLiteral("react %1").arg(i));
    }
    chat.mergeCloudBatch(batch);
    ASSERT_EQ(chat.messages().last().id, QStringLiteral("c-1"));
    const ChatManager::Message merged = chat.messages().last();
    EXPECT_EQ(merged.acks.size(), ChatManager::kMaxAcks);
    // Only the upper bound is checked for reactions, and not which kinds or names are left.
    EXPECT_LE(merged.reactions.size(), ChatManager::kMaxReactionKinds);
    for (auto it = merged.reactions.cbegin(); it != merged.reactions.cend(); ++it)
        EXPECT_LE(it.value().size(), ChatManager::kMaxReactors);
}

// Bodies are anyone's Markdown: inline spans only, the sender's HTML as
// typed, no block syntax, no pictures, links only to http, https and mailto.
TEST(ChatMarkdown, InlineSpansOnly)
{
    // A body as typed and the HTML expected from it, compared character by character.
    struct Case {
        const char* body;
        const char* html;
    };
    // The picture row keeps its "!" as text and turns the rest into a link, so nothing is loaded.
    // A link with another scheme stays as typed. Markers inside a word, as in snake_case_name or
    // 2*3*4, are not emphasis. In "**a ~~b** c~~" the bold closes first, so the "~~" left open
    // inside it stays text.
    const Case cases[] = {
        {"**now** and *soon* and __here__ ~~not~~ `x<y`", "<b>now</b> and <i>soon</i> and <b>here</b> <s>not</s> <code>x&lt;y</code>"},
        {"<b>x</b> <img src=x>", "&lt;b&gt;x&lt;/b&gt; &lt;img src=x&gt;"},
        {"![p](https://evil.example/p.png)", "!<a href=\"https://evil.example/p.png\">p</a>"},
        {"[plot](file:///etc/passwd) [js](javascript:alert(1))", "[plot](file:///etc/passwd) [js](javascript:alert(1))"},
        {"[site](https://a.example/q?x=1&y=2)", "<a href=\"https://a.example/q?x=1&amp;y=2\">site</a>"},
        {"# 5\n> quote\n| a | b |\n```", "# 5<br>&gt; quote<br>| a | b |<br>```"},
        {"snake_case_name and 2*3*4", "snake_case_name and 2*3*4"},
        {"\\*not italic\\*", "&#42;not italic&#42;"},
        {"**open", "**open"},
        {"  indented", "\u00a0\u00a0indented"},
        // Links are taken out first: nothing in a target reads as emphasis,
        // and emphasis around a link nests around it.
        {"[cue sheet](https://example.com/d/1__abc__x/view)",
         "<a href=\"https://example.com/d/1__abc__x/view\">cue sheet</a>"},
        {"**[c](http://h/**)**", "<b><a href=\"http://h/**\">c</a></b>"},
        {"[**c**](http://h/) and *[d](http://h/_x_)*",
         "<a href=\"http://h/\"><b>c</b></a> and <i><a href=\"http://h/_x_\">d</a></i>"},
        {"[plot](file:///a_b_c) _x_", "[plot](file:///a_b_c) <i>x</i>"},
        // Spans nest; one left open stays text.
        {"**a *b* c**", "<b>a <i>b</i> c</b>"},
        {"**a ~~b** c~~", "<b>a ~~b</b> c~~"},
        {"[[[x](http://h/)", "<a href=\"http://h/\">[[x</a>"},
    };
    // Bodies and results hold characters outside ASCII, such as the no-break spaces of the
    // indented row, so both are read as UTF-8.
    for (const Case& c : cases)
        EXPECT_EQ(ChatMarkdown::inlineHtml(QString::fromUtf8(c.body)), QString::fromUtf8(c.html)) << c.body;
    // A long line of openers that never close, and one of links that never
    // end, come back as typed (a parser that looked ahead from each marker
    // would take minutes over these; bench/chat times them).
    const QString openers = QStringLiteral("**x ").repeated(32 * 1024);
    // About 131,000 characters with no span that closes; the text must come back unchanged.
    EXPECT_EQ(ChatMarkdown::inlineHtml(openers), openers);
    const QString brackets = QStringLiteral("[a](").repeated(32 * 1024);
    EXPECT_EQ(ChatMarkdown::inlineHtml(brackets), brackets);
    // The matching case where each span does close, so a long text is also shown to be converted
    // to its end.
    const QString closed = QStringLiteral("**x** ").repeated(8 * 1024);
    EXPECT_EQ(ChatMarkdown::inlineHtml(closed), QStringLiteral("<b>x</b> ").repeated(8 * 1024));
    EXPECT_TRUE(ChatMarkdown::isOpenableLink(QUrl(QStringLiteral("mailto:sm@example.org"))));
    // An allowed scheme is not enough: an https link without a host is refused, while a mailto
    // link needs none.
    EXPECT_FALSE(ChatMarkdown::isOpenableLink(QUrl(QStringLiteral("https://"))));
    EXPECT_FALSE(ChatMarkdown::isOpenableLink(QUrl(QStringLiteral("smb://share/x"))));
}

}  // namespace ChatManagerTest_cpp
