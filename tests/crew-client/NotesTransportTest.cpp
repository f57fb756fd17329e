// The LAN and cloud notes transports against a scripted HTTP server on
// 127.0.0.1 standing in for a host or the cloud service.
#include "shared-client/KitAwait.h"
#include "shared-client/QtPrinters.h"
#include "shared-client/TestHttpServer.h"

#include "shared-client/CloudAuth.h"
#include "shared-client/NotesAPIError.h"
#include "shared-client/notes/CloudNotesClient.h"
#include "shared-client/notes/LANNotesClient.h"

#include <foundation/UserDefaults.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace NotesTransportTest_cpp {

using namespace CorvalletKit;
using corvallet::test::awaitTask;
using corvallet::test::TestHttpServer;

namespace {

NoteSubmission sampleNote()
{
    NoteSubmission note = NoteSubmission::make(QStringLiteral("Cue 12 late"), QStringLiteral("lighting"), {},
                                               QStringLiteral("Ann"), QStringLiteral("Lighting Designer"),
                                               QStringLiteral("D1"));
    note.videoEpoch = 1700000000.25;
    note.videoTimestamp = 61.5;
    return note;
}

QJsonObject bodyOf(const TestHttpServer::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

std::optional<NotesAPIError> failureOf(const corvallet::Error& error)
{
    return NotesAPIError::from(error);
}

class TokenScope {
public:
    explicit TokenScope(std::optional<QString> token)
    {
        CloudAuth::setTokenProvider([token] { return token; });
    }
    ~TokenScope() { CloudAuth::setTokenProvider({}); }
};

// A host that gives no sessions (it answers /api/session 404): the first
// request with a PIN asks for one, and the PIN then goes with each request.
void withoutSessions(TestHttpServer& server)
{
    CrewHTTP::forgetPinSessions();
    server.enqueue(404);
}

// The requests after the ask for a session.
QList<TestHttpServer::Request> afterTheSessionAsk(const TestHttpServer& server)
{
    QList<TestHttpServer::Request> requests = server.requests();
    EXPECT_FALSE(requests.isEmpty());
    if (!requests.isEmpty()) {
        EXPECT_EQ(requests.first().path(), QStringLiteral("/api/session"));
        requests.removeFirst();
    }
    return requests;
}

LANNotesClient lanClient(const TestHttpServer& server, std::optional<QString> pin)
{
    return *LANNotesClient::from(ServerEndpoint::lan(QStringLiteral("127.0.0.1"), server.port(), pin));
}

CloudNotesClient cloudClient(const TestHttpServer& server, std::optional<QString> password = std::nullopt)
{
    return *CloudNotesClient::from(ServerEndpoint::cloud(QStringLiteral("AB12"), password), server.url(QString()));
}

}  // namespace

TEST(NoteSubmission, StoredFormRoundTripsAndRefusesBrokenNotes)
{
    const NoteSubmission note = sampleNote();
    auto back = NoteSubmission::fromJson(note.toJson());
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == note);
    EXPECT_EQ(note.clientId.size(), 36);
    EXPECT_EQ(note.clientId, note.clientId.toUpper());
    EXPECT_TRUE(note.toJson().value(QLatin1String("extraCategories")).isArray());
    EXPECT_NE(NoteSubmission::make(note.text, note.category).clientId, note.clientId);
    // The take it was begun in and its time there are kept, and sent.
    NoteSubmission ofTake = note;
    ofTake.takeId = QStringLiteral("2025-03-01T19:30:05Z");
    ofTake.takeTime = 111.95;
    const auto takeBack = NoteSubmission::fromJson(ofTake.toJson());
    ASSERT_TRUE(takeBack);
    EXPECT_TRUE(*takeBack == ofTake);
    const QJsonObject sent =
        QJsonDocument::fromJson(*CrewHTTP::serialise(LANNotesClient::submitBody(ofTake))).object();
    EXPECT_EQ(sent.value(QLatin1String("takeId")).toString(), *ofTake.takeId);
    EXPECT_EQ(sent.value(QLatin1String("takeTime")).toDouble(), 111.95);

    const char* broken[] = {
        R"({"clientId":"a","text":"t","category":"c","clientEpoch":1})",
        R"({"text":"t","category":"c","extraCategories":[],"clientEpoch":1})",
        R"({"clientId":"a","text":"t","category":"c","extraCategories":[3],"clientEpoch":1})",
        R"({"clientId":"a","text":"t","category":"c","extraCategories":[],"clientEpoch":"1"})",
        R"({"clientId":"a","text":"t","category":"c","extraCategories":[],"clientEpoch":1,"author":5})",
        R"({"clientId":"a","text":"t","category":"c","extraCategories":[],"clientEpoch":1,"takeId":5})",
        R"({"clientId":"a","text":"t","category":"c","extraCategories":[],"clientEpoch":1,"takeTime":"1"})",
    };
    for (const char* json : broken)
        EXPECT_FALSE(NoteSubmission::fromJson(QJsonDocument::fromJson(json).object())) << json;
    auto nulls = NoteSubmission::fromJson(QJsonDocument::fromJson(
        R"({"clientId":"a","text":"t","category":"c","extraCategories":[],"clientEpoch":1,"author":null,"x":1})").object());
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->author);
}

// A host that gives sessions: the PIN goes once, to POST /api/session, and
// the session's cookie carries every request after it (a stream's too), so
// that the device never meets the host's guess budget. When the host answers
// 401 to the session (it restarted, the PIN changed) the session is taken
// again once; a wrong PIN is the request's answer, sent once.
TEST(LANNotesClient, TakesASessionOnceAndCarriesItInThePinsPlace)
{
    CrewHTTP::forgetPinSessions();
    TestHttpServer server;
    int issued = 0;
    QByteArray current;
    server.responder = [&](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
        if (request.path() == QLatin1String("/api/session")) {
            if (request.header("X-PIN") != "4321")
                return TestHttpServer::Reply{401, {}, "Unauthorized"};
            current = "corvallet_notes_session=token-" + QByteArray::number(++issued);
            return TestHttpServer::Reply{204, {{"Set-Cookie", current + "; Path=/; HttpOnly; SameSite=Strict"}}, {}};
        }
        // Anything else offering a PIN meets a guard whose budget is spent.
        if (request.hasHeader("X-PIN"))
            return TestHttpServer::Reply{429, {{"Retry-After", "150"}}, "Too many attempts"};
        if (current.isEmpty() || request.header("Cookie") != current)
            return TestHttpServer::Reply{401, {}, "Unauthorized"};
        return std::nullopt;  // 200 "{}"
    };
    const LANNotesClient client = lanClient(server, QStringLiteral("4321"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(awaitTask(client.presence(QStringLiteral("Ann"))));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].path(), QStringLiteral("/api/session"));
    EXPECT_EQ(requests[0].header("X-PIN"), QByteArray("4321"));
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(requests[i].path(), QStringLiteral("/api/presence"));
        EXPECT_FALSE(requests[i].hasHeader("X-PIN")) << i;
        EXPECT_EQ(requests[i].header("Cookie"), QByteArray("corvallet_notes_session=token-1")) << i;
    }
    // The stream goes with the session too.
    const QNetworkRequest stream = CrewHTTP::request(CrewHTTP::join(client.base(), QStringLiteral("events")), client.headers());
    EXPECT_FALSE(stream.hasRawHeader("X-PIN"));
    EXPECT_EQ(stream.rawHeader("Cookie"), QByteArray("corvallet_notes_session=token-1"));

    // The host restarted: its old sessions are refused, and a new one is taken once.
    current = "corvallet_notes_session=restarted";
    ASSERT_TRUE(awaitTask(client.presence(QStringLiteral("Ann"))));
    requests = server.requests();
    ASSERT_EQ(requests.size(), 7);
    EXPECT_EQ(requests[4].path(), QStringLiteral("/api/presence"));
    EXPECT_EQ(requests[5].path(), QStringLiteral("/api/session"));
    EXPECT_EQ(requests[6].header("Cookie"), QByteArray("corvallet_notes_session=token-2"));

    // A wrong PIN: one attempt, and the request is unauthorized.
    const auto wrong = awaitTask(lanClient(server, QStringLiteral("1111")).presence(QStringLiteral("Bo")));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(failureOf(wrong.error()), NotesAPIError::unauthorized());
    EXPECT_EQ(server.requests().size(), 8);
    CrewHTTP::forgetPinSessions();
}

TEST(LANNotesClient, SendsThePinHeaderAndTheLanBody)
{
    TestHttpServer server;
    const TokenScope token(QStringLiteral("account-token"));
    NoteSubmission note = sampleNote();
    note.extraCategories = {QStringLiteral("sound"), QStringLiteral("video")};
    // A host without sessions: the PIN goes with the request itself.
    withoutSessions(server);
    server.enqueue(200, {}, R"({"ok":true})");
    ASSERT_TRUE(awaitTask(lanClient(server, QStringLiteral("4321")).submit(note)));
    server.enqueue(200);
    ASSERT_TRUE(awaitTask(lanClient(server, QString()).presence(QStringLiteral("Ann"))));
    ASSERT_TRUE(awaitTask(lanClient(server, QString()).leave()));

    const auto requests = afterTheSessionAsk(server);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path(), QStringLiteral("/api/note"));
    EXPECT_EQ(requests[0].header("X-PIN"), QByteArray("4321"));
    // The account's token never goes to a LAN host.
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    const QJsonObject body = bodyOf(requests[0]);
    EXPECT_EQ(body.value(QLatin1String("draftId")).toString(), QStringLiteral("D1"));
    EXPECT_EQ(body.value(QLatin1String("extraCategories")).toArray().size(), 2);
    EXPECT_EQ(body.value(QLatin1String("videoTimestamp")).toDouble(), 61.5);
    EXPECT_FALSE(body.contains(QLatin1String("videoEpoch")));
    EXPECT_EQ(body.value(QLatin1String("clientEpoch")).toDouble(), note.clientEpoch);
    // An empty PIN sends no header at all.
    EXPECT_EQ(requests[1].path(), QStringLiteral("/api/presence"));
    EXPECT_FALSE(requests[1].hasHeader("X-PIN"));
    EXPECT_EQ(bodyOf(requests[1]).value(QLatin1String("name")).toString(), QStringLiteral("Ann"));

    note.extraCategories.clear();
    EXPECT_FALSE(QJsonDocument(QJsonObject()).isNull());
    CrewHTTP::Body lanBody = LANNotesClient::submitBody(note);
    auto bytes = CrewHTTP::serialise(lanBody);
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(QJsonDocument::fromJson(*bytes).object().contains(QLatin1String("extraCategories")));
}

TEST(LANNotesClient, AnswerRules)
{
    struct Case {
        int status;
        QByteArray body;
        bool ok;
        std::optional<NotesAPIError> failure;
    };
    // fetchState accepts only 200; a POST any 2xx.
    const Case states[] = {
        {200, R"({"showName":"Hamlet"})", true, std::nullopt},
        {204, "", false, NotesAPIError::http(204)},
        {401, "", false, NotesAPIError::unauthorized()},
        {409, "", false, NotesAPIError::http(409)},
        {500, "", false, NotesAPIError::http(500)},
        {200, "[1,2]", false, std::nullopt},
    };
    for (const Case& c : states) {
        TestHttpServer server;
        withoutSessions(server);
        server.enqueue(c.status, {}, c.body);
        const auto state = awaitTask(lanClient(server, QStringLiteral("1")).fetchState());
        EXPECT_EQ(bool(state), c.ok) << c.status;
        if (state) {
            EXPECT_EQ(state->showName, QStringLiteral("Hamlet"));
        } else if (c.failure) {
            EXPECT_EQ(failureOf(state.error()), c.failure) << c.status;
        } else {
            EXPECT_FALSE(failureOf(state.error())) << "a decoding error passes unchanged";
        }
        EXPECT_EQ(afterTheSessionAsk(server).value(0).path(), QStringLiteral("/api/state"));
    }
    // A note is sent only on the host's own kept (200, ok in its JSON); 202
    // says the host holds it in memory, not yet saved; any other success
    // (a Wi-Fi's sign-in page, say) is no answer of the host's.
    const Case posts[] = {
        {200, R"({"ok":true})", true, std::nullopt},
        {200, R"({"ok":true,"filed":"take"})", true, std::nullopt},
        {204, "", false, std::nullopt},
        {200, "{}", false, std::nullopt},
        {200, "<html><body>Sign in to Venue Guest</body></html>", false, std::nullopt},
        {201, R"({"ok":true})", false, std::nullopt},
        {202, R"({"ok":false,"held":true,"reason":"held, not yet saved"})", false, NotesAPIError::held()},
        {401, "", false, NotesAPIError::unauthorized()},
        {409, "", false, NotesAPIError::notRecording()},
        {400, "", false, NotesAPIError::http(400)},
        {403, "", false, NotesAPIError::http(403)},
        {404, "", false, NotesAPIError::http(404)},
    };
    for (const Case& c : posts) {
        TestHttpServer server;
        withoutSessions(server);
        server.enqueue(c.status, {}, c.body);
        const auto sent = awaitTask(lanClient(server, QStringLiteral("1")).submit(sampleNote()));
        EXPECT_EQ(bool(sent), c.ok) << c.status;
        if (!sent) {
            EXPECT_EQ(failureOf(sent.error()), c.failure) << c.status;
        }
    }
}

TEST(LANNotesClient, DraftsAndTheirCancel)
{
    TestHttpServer server;
    withoutSessions(server);
    server.enqueue(200, {}, R"({"draftId":"D9","ltc":"01:02:03:04","lastCueLabel":"Q5","other":1})");
    server.enqueue(200, {}, "not json");
    server.enqueue(200, {}, R"({"ltc":"x"})");
    server.enqueue(409);
    server.enqueue(200);
    const LANNotesClient client = lanClient(server, QStringLiteral("1234"));
    const auto first = awaitTask(client.draft());
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->draftId, QStringLiteral("D9"));
    EXPECT_EQ((*first)->ltc, QStringLiteral("01:02:03:04"));
    EXPECT_EQ((*first)->lastCueLabel, QStringLiteral("Q5"));
    const auto notJson = awaitTask(client.draft());
    ASSERT_TRUE(notJson);
    EXPECT_FALSE(*notJson);
    const auto noId = awaitTask(client.draft());
    ASSERT_TRUE(noId && *noId);
    EXPECT_FALSE((*noId)->draftId);
    const auto refused = awaitTask(client.draft());
    ASSERT_FALSE(refused);
    EXPECT_EQ(failureOf(refused.error()), NotesAPIError::notRecording());
    ASSERT_TRUE(awaitTask(client.cancelDraft(QStringLiteral("D9"))));
    const auto requests = afterTheSessionAsk(server);
    ASSERT_EQ(requests.size(), 5);
    EXPECT_EQ(requests[0].path(), QStringLiteral("/api/note/draft"));
    EXPECT_EQ(requests[0].body, QByteArray("{}"));
    EXPECT_EQ(requests[4].path(), QStringLiteral("/api/note/cancel"));
    EXPECT_EQ(bodyOf(requests[4]).value(QLatin1String("draftId")).toString(), QStringLiteral("D9"));
}

TEST(CloudNotesClient, BearerGateEnvelopeAndPresence)
{
    TestHttpServer server;
    const TokenScope token(QStringLiteral("tok-1"));
    const QByteArray state = R"({"showName":"Hamlet","fps":30})";
    // No password: no gate request. Envelope and bare state read the same.
    server.enqueue(200, {}, QByteArray(R"({"state":)") + state + "}");
    server.enqueue(200, {}, state);
    server.enqueue(200, {}, R"({"state":null,"showName":"Lear"})");
    server.enqueue(200, {}, "[]");
    const CloudNotesClient open = cloudClient(server);
    const auto enveloped = awaitTask(open.fetchState());
    const auto bare = awaitTask(open.fetchState());
    const auto nullState = awaitTask(open.fetchState());
    const auto notObject = awaitTask(open.fetchState());
    ASSERT_TRUE(enveloped && bare && nullState);
    EXPECT_TRUE(*enveloped == *bare);
    EXPECT_EQ(enveloped->fps, 30);
    EXPECT_EQ(nullState->showName, QStringLiteral("Lear"));
    ASSERT_FALSE(notObject);
    EXPECT_FALSE(failureOf(notObject.error()));

    // A password: the gate first, without the bearer; its refusal is ignored.
    server.enqueue(403);
    server.enqueue(200);
    const CloudNotesClient locked = cloudClient(server, QStringLiteral("secret"));
    NoteSubmission note = sampleNote();
    note.extraCategories = {QStringLiteral("sound")};
    ASSERT_TRUE(awaitTask(locked.submit(note)));
    const auto draft = awaitTask(locked.draft());
    ASSERT_TRUE(draft);
    EXPECT_FALSE(*draft);
    ASSERT_TRUE(awaitTask(locked.cancelDraft(QStringLiteral("D1"))));
    ASSERT_TRUE(awaitTask(locked.presence(QStringLiteral("Ann"))));
    ASSERT_TRUE(awaitTask(locked.leave()));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 8);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].path(), QStringLiteral("/api/livenotes/AB12/state"));
        EXPECT_EQ(requests[i].header("Authorization"), QByteArray("Bearer tok-1"));
        EXPECT_FALSE(requests[i].hasHeader("X-PIN"));
    }
    EXPECT_EQ(requests[4].path(), QStringLiteral("/api/livenotes/AB12/gate"));
    EXPECT_FALSE(requests[4].hasHeader("Authorization"));
    EXPECT_EQ(bodyOf(requests[4]).value(QLatin1String("password")).toString(), QStringLiteral("secret"));
    EXPECT_EQ(requests[5].path(), QStringLiteral("/api/livenotes/AB12/note"));
    const QJsonObject body = bodyOf(requests[5]);
    for (const char* absent : {"draftId", "extraCategories", "videoTimestamp"})
        EXPECT_FALSE(body.contains(QLatin1String(absent))) << absent;
    EXPECT_EQ(body.value(QLatin1String("videoEpoch")).toDouble(), 1700000000.25);
    EXPECT_EQ(requests[6].path(), QStringLiteral("/api/livenotes/AB12/presence"));
    const QString id = bodyOf(requests[6]).value(QLatin1String("clientId")).toString();
    EXPECT_EQ(id, id.toLower());
    EXPECT_EQ(id.size(), 36);
    const QJsonObject leaving = bodyOf(requests[7]);
    EXPECT_EQ(leaving.value(QLatin1String("clientId")).toString(), id);
    EXPECT_EQ(leaving.value(QLatin1String("leaving")), QJsonValue(true));
    EXPECT_EQ(CloudNotesClient::presenceClientId(), id);
    corvallet::UserDefaults::standard().removeObject(QStringLiteral("presence.clientId"));
    EXPECT_NE(CloudNotesClient::presenceClientId(), id);
}

TEST(CloudNotesClient, EmptyTokenSendsNoAuthorization)
{
    TestHttpServer server;
    const TokenScope token{QString()};
    server.enqueue(401);
    const auto state = awaitTask(cloudClient(server).fetchState());
    ASSERT_FALSE(state);
    EXPECT_EQ(failureOf(state.error()), NotesAPIError::unauthorized());
    EXPECT_FALSE(server.requests().value(0).hasHeader("Authorization"));
}

}  // namespace NotesTransportTest_cpp
