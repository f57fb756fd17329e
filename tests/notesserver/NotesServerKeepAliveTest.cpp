// The notes server's persistent connections over real sockets on 127.0.0.1:
// several requests on one connection, answered in order, a long document
// as whole as a short one; the close a client
// asks for; the idle deadline and the cap of requests per connection; an
// event stream after an ordinary request on the same connection.
#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/NoteEvent.h"
#include "support/CrewNotes.h"
#include "support/NotesServerFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace NotesServerKeepAliveTest_cpp {

using namespace corvallet;

namespace {

struct KeepAliveReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool says(const QByteArray& field) const { return head.contains("\r\n" + field + "\r\n"); }
};

// A raw client on one socket; replies are taken off what came, in order.
class KeepAliveClient {
public:
    explicit KeepAliveClient(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        m_connected = m_socket.waitForConnected(30000);
    }

    bool connected() const { return m_connected; }

    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        while (m_socket.bytesToWrite() > 0 && m_socket.waitForBytesWritten(30000)) {
        }
    }

    // The next whole reply; none when the connection closed first.
    std::optional<KeepAliveReply> next()
    {
        std::optional<KeepAliveReply> reply;
        test::waitUntil([&] {
            m_in += m_socket.readAll();
            reply = take();
            return reply || m_socket.state() != QAbstractSocket::ConnectedState;
        }, std::chrono::seconds(60));
        if (!reply) {
            m_in += m_socket.readAll();
            reply = take();
        }
        return reply;
    }

    // Waits (long) for the server to close the connection.
    bool closedByServer()
    {
        return test::waitUntil([&] {
            m_in += m_socket.readAll();
            return m_socket.state() != QAbstractSocket::ConnectedState;
        }, std::chrono::seconds(60));
    }

    bool open() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Takes what has come so far into pending().
    void readAvailable() { m_in += m_socket.readAll(); }
    const QByteArray& pending() const { return m_in; }

private:
    std::optional<KeepAliveReply> take()
    {
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        KeepAliveReply reply;
        reply.head = m_in.left(end + 2);
        const qsizetype at = reply.head.indexOf("\r\nContent-Length: ");
        if (at < 0)
            return std::nullopt;
        const qsizetype length = reply.head.mid(at + 18, reply.head.indexOf("\r\n", at + 2) - at - 18).toLongLong();
        if (m_in.size() < end + 4 + length)
            return std::nullopt;
        reply.body = m_in.mid(end + 4, length);
        reply.status = reply.head.mid(9, 3).toInt();
        m_in.remove(0, end + 4 + length);
        return reply;
    }

    QTcpSocket m_socket;
    QByteArray m_in;
    bool m_connected = false;
};

const QByteArray kStateRequest = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const QByteArray kMissingRequest = "GET /no-such-page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class NotesServerKeepAliveTest : public test::NotesServerFixture {
protected:
    void SetUp() override
    {
        makeShow(QStringLiteral("noteskeepalive"));
        m_state->setShowName(QStringLiteral("Hamlet"));
    }

    void TearDown() override
    {
        m_clients.clear();
        m_server.reset();
    }

    void start(const NotesServer::Limits& limits = {})
    {
        startServer([&limits](NotesServer::Options& options) { options.limits = limits; });
    }

    KeepAliveClient& client()
    {
        m_clients.push_back(std::make_unique<KeepAliveClient>(m_server->boundPort()));
        EXPECT_TRUE(m_clients.back()->connected());
        return *m_clients.back();
    }

    std::vector<std::unique_ptr<KeepAliveClient>> m_clients;
};

TEST_F(NotesServerKeepAliveTest, TwoRequestsOnOneConnectionAreBothAnsweredInOrder)
{
    start();
    KeepAliveClient& phone = client();
    phone.send(kStateRequest);
    const auto first = phone.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_TRUE(first->says("Connection: keep-alive")) << first->head.constData();
    EXPECT_TRUE(first->body.contains("Hamlet"));
    phone.send(kMissingRequest);
    const auto second = phone.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 404);
    EXPECT_TRUE(phone.open());
}

TEST_F(NotesServerKeepAliveTest, APipelinedPairIsAnsweredInOrder)
{
    start();
    KeepAliveClient& phone = client();
    phone.send(kMissingRequest + kStateRequest + kMissingRequest);
    const auto first = phone.next();
    const auto second = phone.next();
    const auto third = phone.next();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->status, 404);
    EXPECT_EQ(second->status, 200);
    EXPECT_TRUE(second->body.contains("Hamlet"));
    EXPECT_EQ(third->status, 404);
    EXPECT_TRUE(phone.open());
}

// Each case: one request, then whether the connection stays for another.
struct PersistCase {
    const char* name;
    QByteArray request;
    bool persists;
};

class NotesServerPersistTest : public NotesServerKeepAliveTest, public ::testing::WithParamInterface<PersistCase> {};

TEST_P(NotesServerPersistTest, TheConnectionPersistsOnlyWhereTheClientLetsIt)
{
    const PersistCase& c = GetParam();
    start();
    KeepAliveClient& phone = client();
    phone.send(c.request);
    const auto reply = phone.next();
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, 200) << c.name;
    if (c.persists) {
        EXPECT_TRUE(reply->says("Connection: keep-alive")) << c.name;
        phone.send(kStateRequest);
        const auto again = phone.next();
        ASSERT_TRUE(again) << c.name;
        EXPECT_EQ(again->status, 200);
    } else {
        EXPECT_TRUE(reply->says("Connection: close")) << c.name;
        EXPECT_TRUE(phone.closedByServer()) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, NotesServerPersistTest,
    ::testing::Values(
        PersistCase{"HTTP/1.1", kStateRequest, true},
        PersistCase{"HTTP/1.1 asking to close", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                    false},
        PersistCase{"HTTP/1.1 asking to close among other options",
                    "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: TE, Close\r\n\r\n", false},
        PersistCase{"HTTP/1.0", "GET /api/state HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", false},
        PersistCase{"HTTP/1.0 asking for keep-alive",
                    "GET /api/state HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n\r\n", true}),
    [](const ::testing::TestParamInfo<PersistCase>& info) { return "Case" + std::to_string(info.index); });

// A take of 20 or 400 notes (a state copied into each socket, and one teed
// to each from its pipe, the rest from its file): every answer on a kept
// connection, and the one on a connection that closes after it, carries the
// same whole document with its length, the 400 notes all in it.
class NotesServerLongStateTest : public NotesServerKeepAliveTest, public ::testing::WithParamInterface<int> {};

TEST_P(NotesServerLongStateTest, EveryAnswerCarriesTheSameWholeDocument)
{
    const int count = GetParam();
    m_cues->setNotes(test::followSpotNotes(count));
    start();
    KeepAliveClient& phone = client();
    std::vector<KeepAliveReply> replies;
    for (int i = 0; i < 3; ++i) {
        phone.send(kStateRequest);
        const auto reply = phone.next();
        ASSERT_TRUE(reply) << i;
        replies.push_back(*reply);
    }
    KeepAliveClient& last = client();
    last.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const auto closing = last.next();
    ASSERT_TRUE(closing);
    EXPECT_TRUE(last.closedByServer());
    EXPECT_TRUE(last.pending().isEmpty());
    replies.push_back(*closing);
    // The state may be built again between the answers (the times it
    // samples move on): each answer is a whole document of its own length,
    // with the same notes.
    const QJsonDocument document = QJsonDocument::fromJson(replies.front().body);
    ASSERT_TRUE(document.isObject());
    const QJsonArray notes = document.object().value(QStringLiteral("notes")).toArray();
    EXPECT_EQ(notes.size(), count);
    for (const KeepAliveReply& reply : replies) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.says(QStringLiteral("Content-Length: %1").arg(reply.body.size()).toLatin1()))
            << reply.head.toStdString();
        const QJsonDocument answered = QJsonDocument::fromJson(reply.body);
        ASSERT_TRUE(answered.isObject());
        EXPECT_EQ(answered.object().value(QStringLiteral("notes")).toArray(), notes);
    }
    EXPECT_TRUE(closing->says("Connection: close"));
    EXPECT_TRUE(phone.open());
}

INSTANTIATE_TEST_SUITE_P(Notes, NotesServerLongStateTest, ::testing::Values(20, 400));

TEST_F(NotesServerKeepAliveTest, AnIdleConnectionIsClosedAfterItsDeadline)
{
    NotesServer::Limits limits;
    limits.keepAliveIdle = std::chrono::milliseconds(200);
    start(limits);
    KeepAliveClient& phone = client();
    phone.send(kStateRequest);
    const auto reply = phone.next();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->says("Connection: keep-alive"));
    EXPECT_TRUE(phone.closedByServer());
    EXPECT_TRUE(phone.pending().isEmpty());
}

// The cap as set, and the server's own: a page polling the state keeps its
// connection for as many requests as nginx answers on one.
TEST_F(NotesServerKeepAliveTest, TheLastRequestAConnectionMayMakeClosesIt)
{
    NotesServer::Limits three;
    three.maxRequestsPerConnection = 3;
    for (const auto& [limits, cap] : {std::pair{three, 3}, std::pair{NotesServer::Limits{}, 1000}}) {
        SCOPED_TRACE(cap);
        start(limits);
        KeepAliveClient& phone = client();
        phone.send(kStateRequest.repeated(cap + 1));
        for (int i = 0; i < cap; ++i) {
            const auto reply = phone.next();
            ASSERT_TRUE(reply) << i;
            EXPECT_EQ(reply->status, 200);
            ASSERT_TRUE(reply->says(i < cap - 1 ? "Connection: keep-alive" : "Connection: close")) << i;
        }
        EXPECT_TRUE(phone.closedByServer());
        EXPECT_FALSE(phone.next());
        m_clients.clear();
        m_server.reset();
    }
}

TEST_F(NotesServerKeepAliveTest, AnEventStreamOpensAfterAnOrdinaryRequestOnTheSameConnection)
{
    start();
    KeepAliveClient& phone = client();
    phone.send(kStateRequest);
    ASSERT_TRUE(phone.next());
    phone.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] {
        phone.readAvailable();
        return phone.pending().contains("text/event-stream") && phone.pending().contains("data: ");
    }, std::chrono::seconds(60)));
    EXPECT_EQ(m_server->streamCount(), 1);
    // The stream keeps the connection past any idle deadline of a request.
    EXPECT_TRUE(phone.open());
}

}  // namespace

}  // namespace NotesServerKeepAliveTest_cpp
