// Chat records read tolerantly, and the two chat transports against a real
// HTTP server on 127.0.0.1.
#include "QtPrinters.h"
#include "KitAwait.h"
#include "TestHttpServer.h"

#include "shared-client/ChatMessage.h"
#include "shared-client/CloudAuth.h"
#include "shared-client/CloudChatClient.h"
#include "shared-client/LANChatClient.h"
#include "shared-client/NotesAPIError.h"
#include "shared-client/ServerEndpoint.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <qcoro/qcorotask.h>

#include "shared-client/CrewHTTP.h"

#include <gtest/gtest.h>

#include <limits>

namespace ChatRecordsTest_cpp {

using namespace CorvalletKit;
using corvallet::test::TestHttpServer;

namespace {

// Text that is not valid JSON, or is not an object, comes back as an empty object. A typing slip
// in a test literal therefore shows up as default values, not as a parse error.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A refused record is reported as a failure, but the test carries on with a default message
// instead of reading an empty optional.
ChatMessage message(const char* json)
{
    auto m = ChatMessage::fromJson(object(json));
    EXPECT_TRUE(m.has_value());
    return m.value_or(ChatMessage{});
}

// Lets a test body call the coroutine clients in a straight line. The task is moved because a
// QCoro task cannot be copied.
template <typename T>
T wait(QCoro::Task<T> task)
{
    return corvallet::test::awaitTask(std::move(task));
}

// An empty or unreadable body becomes an empty object, so a request that sent nothing fails the
// key comparison instead of crashing the test.
QJsonObject bodyOf(const TestHttpServer::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

}  // namespace

TEST(ChatRecords, MessageReadsEachKeyOnItsOwn)
{
    const ChatMessage bare = message(R"({"body":"Standby LX 40"})");
    EXPECT_EQ(bare.body, QStringLiteral("Standby LX 40"));
    // A record without an id is given one: a UUID in upper case and without the braces that
    // QUuid::toString adds by default.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(bare.id)
                    .hasMatch())
        << bare.id.toStdString();
    EXPECT_TRUE(bare.authorName.isEmpty());
    EXPECT_EQ(bare.createdAtEpoch, 0.0);
    EXPECT_FALSE(bare.recordingId.has_value());
    EXPECT_FALSE(bare.videoT.has_value());
    EXPECT_FALSE(bare.needsAck || bare.isAlert || bare.pinned || bare.isPending);
    EXPECT_TRUE(bare.acks.isEmpty());
    EXPECT_TRUE(bare.reactions.isEmpty());

    // A value of the wrong type counts as absent and is not converted. The quoted number leaves
    // the time at 0, and needsAck given as 1 stays false.
    EXPECT_EQ(message(R"({"createdAtEpoch":"1700000000"})").createdAtEpoch, 0.0);
    EXPECT_EQ(message(R"({"createdAtEpoch":1700000000})").createdAtEpoch, 1700000000.0);
    // One bad element drops the whole list. Ana is not kept from ["Ana",3], and the emoji gets no
    // entry at all.
    EXPECT_TRUE(message(R"({"reactions":{"👍":["Ana",3]}})").reactions.isEmpty());
    EXPECT_TRUE(message(R"({"acks":["Ana",1]})").acks.isEmpty());
    EXPECT_FALSE(message(R"({"needsAck":1})").needsAck);

    // Every key holds a value of the right type here, and the unknown key extra does not disturb
    // the reading.
    const ChatMessage full = message(R"({"id":"m1","authorName":"Ana","authorRole":"DSM","department":"stage_management",
        "body":"Go","mentions":[{"kind":"dept","id":"lighting"}],"createdAtEpoch":12.5,"recordingId":"r1","videoT":3.25,
        "needsAck":true,"isAlert":true,"pinned":true,"acks":["Bo"],"reactions":{"👍":["Bo","Cy"]},"extra":42})");
    EXPECT_EQ(full.id, QStringLiteral("m1"));
    EXPECT_EQ(full.mentions, (QList<ChatMention>{{QStringLiteral("dept"), QStringLiteral("lighting")}}));
    EXPECT_EQ(full.recordingId, QStringLiteral("r1"));
    EXPECT_EQ(full.videoT, 3.25);
    EXPECT_TRUE(full.needsAck && full.isAlert && full.pinned);
    EXPECT_EQ(full.reactions.value(QStringLiteral("👍")), (QStringList{"Bo", "Cy"}));

    // Tolerance ends at the outermost value: something that is not an object gives no message at
    // all, rather than one filled with defaults.
    EXPECT_FALSE(ChatMessage::fromJson(QJsonValue(QStringLiteral("text"))).has_value());
    // The pending flag takes part in equality, so a pending copy differs from the same message
    // once confirmed. confirmed() clears the flag and leaves the other fields equal.
    ChatMessage pending = full;
    pending.isPending = true;
    EXPECT_NE(pending, full);
    EXPECT_EQ(pending.confirmed(), full);
}

TEST(ChatRecords, EnvelopeDefaultsAndMalformedParts)
{
    struct Case {
        const char* json;
        bool enabled;
        int messages;
        bool pinned;
    };
    // Chat counts as enabled unless the key says false, so both a missing key and null read as
    // true. A non-object among the messages empties the list, giving 0 rather than 2, while an
    // unknown key inside a message is harmless. A pinned value that is not an object reads as
    // none.
    const Case cases[] = {
        {R"({})", true, 0, false},
        {R"({"chatEnabled":null})", true, 0, false},
        {R"({"chatEnabled":false})", false, 0, false},
        {R"({"messages":[{"body":"a"},"b",{"body":"c"}]})", true, 0, false},
        {R"({"messages":[{"body":"a","x":1},{"body":"c"}],"pinned":{"body":"a"}})", true, 2, true},
        {R"({"pinned":null})", true, 0, false},
        {R"({"pinned":"m1"})", true, 0, false},
    };
    for (const Case& c : cases) {
        const auto r = ChatEnvelope::decode(QByteArray(c.json));
        // Stops the test here because the lines below dereference the result; the streamed JSON
        // tells which row failed.
        ASSERT_TRUE(r.has_value()) << c.json;
        EXPECT_EQ(r->chatEnabled, c.enabled) << c.json;
        EXPECT_EQ(r->messages.size(), c.messages) << c.json;
        EXPECT_EQ(r->pinned.has_value(), c.pinned) << c.json;
    }
    // Readers and typing names are read even though the envelope has no messages key.
    const auto reads = ChatEnvelope::decode(R"({"reads":[{"name":"Ana","epoch":5}],"typing":["Bo"]})");
    ASSERT_TRUE(reads);
    EXPECT_EQ(reads->reads, (QList<ChatReader>{{QStringLiteral("Ana"), 5.0}}));
    EXPECT_EQ(reads->typing, QStringList{"Bo"});
    // Valid JSON is not enough: an array or a string at the top level is refused even by the
    // tolerant reading.
    EXPECT_FALSE(ChatEnvelope::decode("[]").has_value());
    EXPECT_FALSE(ChatEnvelope::decode("\"chat\"").has_value());
}

TEST(ChatRecords, TheServiceReadingOfTheSameEnvelope)
{
    // The operator's cloud client reads the answers by the service's
    // contract; the crew transports read the same bytes tolerantly.
    struct Case {
        const char* json;
        bool answer;  // service reading gives a result
        int messages;
        int reads;
        const char* pinned;  // "" none
    };
    // The service reading needs a messages array, and an element such as 7 refuses the whole
    // answer. An object without authorName is only left out, so two messages become one. Bad
    // entries in reads do not refuse the answer either: two of the four survive. A pinned value
    // without a usable id gives no pinned id.
    const Case cases[] = {
        {R"({})", false, 0, 0, ""},
        {R"({"messages":"x","reads":[{"name":"Ana"}]})", false, 0, 0, ""},
        {R"({"messages":[{"id":"a","body":"b","authorName":"c"},7]})", false, 0, 0, ""},
        {R"({"messages":[{"id":"a","body":"b","authorName":"c"},{"id":"d","body":"e"}]})", true, 1, 0, ""},
        {R"({"messages":[],"reads":[{"name":"Ana"},{"epoch":3},"x",{"name":"Bo","epoch":2}]})", true, 0, 2, ""},
        {R"({"messages":[],"pinned":{"id":"m3"}})", true, 0, 0, "m3"},
        {R"({"messages":[],"pinned":{"body":"no id"}})", true, 0, 0, ""},
        {R"({"messages":[],"pinned":"m3"})", true, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const auto r = ChatEnvelope::decode(QByteArray(c.json), ChatEnvelope::Reading::service);
        ASSERT_EQ(r.has_value(), c.answer) << c.json;
        // Every row must decode in the default reading, including those the service reading
        // refuses, so strictness added for one caller must not leak into the other.
        EXPECT_TRUE(ChatEnvelope::decode(QByteArray(c.json)).has_value()) << c.json;
        if (!r)
            continue;
        EXPECT_EQ(r->messages.size(), c.messages) << c.json;
        EXPECT_EQ(r->reads.size(), c.reads) << c.json;
        EXPECT_EQ(r->pinnedId().value_or(QString()), QString::fromLatin1(c.pinned)) << c.json;
    }
}

TEST(ChatClients, LANRoutesBodiesAndPIN)
{
    TestHttpServer server;
    // Keeps scheme, host and port only; the client adds /api/chat itself.
    const QUrl base = server.url(QString()).adjusted(QUrl::RemovePath);
    // The space and the ampersand show that the PIN travels in its header exactly as given,
    // without percent-encoding.
    LANChatClient withPin(base, QStringLiteral("4 2&1"));
    LANChatClient noPin(base, QString());

    // PIN sessions are kept outside the client objects, so one left by an earlier test could
    // change which requests are made here.
    CrewHTTP::forgetPinSessions();
    // A host without sessions: the PIN goes with each request.
    server.enqueue(404);
    // Answers are used in the order queued: the 404 goes to /api/session and this one to the chat
    // fetch. Without the 404 in front, the session request would take the chat JSON. The later
    // calls run on an empty queue and get the server's default answer.
    server.enqueue(200, {}, R"({"messages":[{"id":"m2","body":"hi"}]})");
    const auto all = wait(withPin.fetch(std::nullopt));
    ASSERT_TRUE(all.hasValue());
    EXPECT_EQ(all->messages.size(), 1);

    ChatMessage after;
    after.id = QStringLiteral("m 2");
    ASSERT_TRUE(wait(noPin.fetch(after)).hasValue());

    ChatAPI::SendRequest send;
    send.body = QStringLiteral("Go");
    send.authorName = QStringLiteral("Ana");
    send.recordingId = QStringLiteral("r1");
    send.videoT = 2.0;
    ASSERT_TRUE(wait(withPin.send(send)).hasValue());
    ASSERT_TRUE(wait(withPin.read(QStringLiteral("Ana"), 12.5)).hasValue());

    auto requests = server.requests();
    // One session request, two fetches, one send and one read. The later calls with a PIN do not
    // ask for a session again after the 404.
    ASSERT_EQ(requests.size(), 5);
    EXPECT_EQ(requests[0].target, "/api/session");
    // Drops the session request, so the indexes below count chat requests only.
    requests.removeFirst();
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/chat");
    EXPECT_EQ(requests[0].header("X-PIN"), "4 2&1");
    EXPECT_EQ(requests[1].target, "/api/chat?afterId=m%202");
    // An empty PIN sends no header at all, not a header with an empty value.
    EXPECT_FALSE(requests[1].hasHeader("X-PIN"));
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].target, "/api/chat");
    EXPECT_EQ(requests[2].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[2].header("X-PIN"), "4 2&1");
    const QJsonObject sent = bodyOf(requests[2]);
    // QJsonObject returns its keys sorted, so the list is alphabetical. The comparison is exact:
    // recordingId and videoT were set on the request, yet they do not go out to a LAN host.
    EXPECT_EQ(sent.keys(), (QStringList{"alert", "authorName", "body", "needsAck"}));
    EXPECT_EQ(requests[3].target, "/api/chat/read");
    EXPECT_EQ(bodyOf(requests[3]).value(QStringLiteral("epoch")).toDouble(), 12.5);
}

TEST(ChatClients, StatusesMapToErrors)
{
    TestHttpServer server;
    const QUrl base = server.url(QString()).adjusted(QUrl::RemovePath);
    // Without a PIN no session is asked for, so each queued status answers the very next call.
    LANChatClient client(base, std::nullopt);

    server.enqueue(403);
    // On a fetch, 403 is an answer and not a failure: it means chat is switched off. The same
    // status on the ack below is an error.
    const auto disabled = wait(client.fetch(std::nullopt));
    ASSERT_TRUE(disabled.hasValue());
    EXPECT_FALSE(disabled->chatEnabled);

    server.enqueue(401);
    const auto unauthorized = wait(client.fetch(std::nullopt));
    ASSERT_FALSE(unauthorized.hasValue());
    EXPECT_EQ(NotesAPIError::from(unauthorized.error()), NotesAPIError::unauthorized());

    server.enqueue(200, {}, "[1,2]");
    // The status is fine but the body is not an object. The call still fails, with an error that
    // does not translate into a NotesAPIError.
    const auto notObject = wait(client.fetch(std::nullopt));
    ASSERT_FALSE(notObject.hasValue());
    EXPECT_FALSE(NotesAPIError::from(notObject.error()).has_value());

    server.enqueue(403);
    const auto refused = wait(client.ack(QStringLiteral("m1"), QStringLiteral("Ana")));
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(NotesAPIError::from(refused.error()), NotesAPIError::http(403));

    // 409 has an error of its own, while 500 below keeps its number inside the general http error.
    server.enqueue(409);
    const auto notRecording = wait(client.typing(QStringLiteral("Ana")));
    ASSERT_FALSE(notRecording.hasValue());
    EXPECT_EQ(NotesAPIError::from(notRecording.error()), NotesAPIError::notRecording());

    server.enqueue(500);
    const auto pinned = wait(client.pin(QStringLiteral("m1"), true));
    ASSERT_FALSE(pinned.hasValue());
    EXPECT_EQ(NotesAPIError::from(pinned.error()), NotesAPIError::http(500));

    const int before = server.requestCount();
    ChatAPI::SendRequest send;
    send.body = QStringLiteral("x");
    // JSON has no way to write infinity, so the send must fail before anything leaves. The
    // unchanged request count proves that it did.
    send.videoT = std::numeric_limits<double>::infinity();
    // The temporary client lives until the end of the full expression, which covers the whole wait
    // for its task.
    EXPECT_FALSE(wait(CloudChatClient(base).send(send)).hasValue());
    EXPECT_EQ(server.requestCount(), before);
}

TEST(ChatClients, CloudRoutesTokenAndTimeQuery)
{
    TestHttpServer server;
    // The base already includes the show's path; the client only appends /chat and what follows.
    const QUrl base = server.url(QStringLiteral("/api/livenotes/ABC123"));
    CloudChatClient client(base);

    CloudAuth::setTokenProvider({});
    // A message whose time is 0 gives no after query, so this fetch asks for the whole chat.
    ChatMessage zero;
    ASSERT_TRUE(wait(client.fetch(zero)).hasValue());

    // A provider that returns an empty token counts as having none: no Authorization header is
    // sent.
    CloudAuth::setTokenProvider([] { return std::optional<QString>(QString()); });
    ChatMessage after;
    // The quarter second is exact in a double and comes out as .250 in the query, with the colons
    // of the time escaped as %3A.
    after.createdAtEpoch = 1700000000.25;
    ASSERT_TRUE(wait(client.fetch(after)).hasValue());

    CloudAuth::setTokenProvider([] { return std::optional<QString>(QStringLiteral("tok")); });
    ChatAPI::SendRequest send;
    send.id = QStringLiteral("m9");
    send.body = QStringLiteral("Go");
    send.authorName = QStringLiteral("Ana");
    send.authorRole = QStringLiteral("DSM");
    ASSERT_TRUE(wait(client.send(send)).hasValue());
    ASSERT_TRUE(wait(client.react(QStringLiteral("m9"), QStringLiteral("👍"), QStringLiteral("Ana"))).hasValue());
    // The provider is global to the process, so it is cleared here to keep the token out of later
    // tests.
    CloudAuth::setTokenProvider({});

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].target, "/api/livenotes/ABC123/chat");
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_EQ(requests[1].target, "/api/livenotes/ABC123/chat?after=2023-11-14T22%3A13%3A20.250Z");
    EXPECT_FALSE(requests[1].hasHeader("Authorization"));
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer tok");
    // The name and role set above are missing from the cloud body, and fields that were never set
    // are left out instead of being sent as null.
    EXPECT_EQ(bodyOf(requests[2]).keys(), (QStringList{"alert", "body", "id", "needsAck"}));
    EXPECT_EQ(requests[3].target, "/api/livenotes/ABC123/chat/react");
    EXPECT_EQ(bodyOf(requests[3]).value(QStringLiteral("emoji")).toString(), QStringLiteral("👍"));
}

}  // namespace ChatRecordsTest_cpp
