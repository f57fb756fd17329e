#include "platform/net/ByteStreamServer.h"

#include "foundation/SerialQueue.h"
#include "platform/net/HostShare.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequestReader.h"
#include "support/TestSupport.h"

#include <QHostAddress>
#include <QStringList>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace ByteStreamServerTest_cpp {

using namespace corvallet;

namespace {

// A server on its own queue; the test's client sockets block on the main
// thread, which the server never needs.
class ByteStreamServerTest : public ::testing::Test {
protected:
    using State = ByteStreamServer::ListenerState;

    quint16 listen(ByteStreamServer& server, ByteStreamServer::Options options,
                   ByteStreamServer::AcceptHandler accept)
    {
        std::promise<State> ready;
        auto future = ready.get_future();
        auto once = std::make_shared<std::once_flag>();
        server.start(options, std::move(accept), [&ready, once](const State& state) {
            std::call_once(*once, [&] { ready.set_value(state); });
        });
        const State state = future.get();
        EXPECT_TRUE(state.ready) << state.message.toStdString();
        return state.port;
    }

    static std::unique_ptr<QTcpSocket> connectTo(quint16 port)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), port);
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }

    // Everything until the server closes (or 5 s pass with nothing new).
    static QByteArray readToEnd(QTcpSocket& socket)
    {
        QByteArray all;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            all += socket.readAll();
        all += socket.readAll();
        return all;
    }

    static bool closedByServer(QTcpSocket& socket)
    {
        if (socket.state() != QAbstractSocket::ConnectedState)
            return true;
        socket.waitForReadyRead(5000);
        socket.readAll();
        return socket.state() != QAbstractSocket::ConnectedState;
    }

    SerialQueue m_queue{QStringLiteral("com.corvallet.test.bytestream")};
};

TEST_F(ByteStreamServerTest, ARequestInPiecesIsAnsweredWholeAndTheConnectionClosedAfterTheReply)
{
    ByteStreamServer server(m_queue);
    const quint16 port = listen(server, {}, [](const std::shared_ptr<ByteStreamConnection>& c) {
        readHttpRequest(c, {}, [c](HttpReadOutcome outcome, const QByteArray& buffer) {
            if (outcome != HttpReadOutcome::complete)
                return;
            c->writeAndClose(http::textReply(200, buffer.mid(buffer.indexOf("\r\n\r\n") + 4)));
        });
    });
    auto client = connectTo(port);
    client->write("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nhello");
    client->waitForBytesWritten(5000);
    // The head is in but the body is not: nothing is answered yet.
    EXPECT_FALSE(client->waitForReadyRead(100));
    client->write("world");
    const QByteArray reply = readToEnd(*client);
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n")) << reply.constData();
    EXPECT_TRUE(reply.endsWith("\r\n\r\nhelloworld"));
    EXPECT_NE(client->state(), QAbstractSocket::ConnectedState);
}

TEST_F(ByteStreamServerTest, AHeadWithoutEndWithinTheLimitIsDroppedWithoutReply)
{
    ByteStreamServer server(m_queue);
    std::promise<HttpReadOutcome> outcome;
    const quint16 port = listen(server, {}, [&outcome](const std::shared_ptr<ByteStreamConnection>& c) {
        readHttpRequest(c, {}, [&outcome](HttpReadOutcome o, const QByteArray&) { outcome.set_value(o); });
    });
    auto client = connectTo(port);
    client->write(QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(40000, 'a'));
    EXPECT_EQ(readToEnd(*client), QByteArray());
    EXPECT_EQ(outcome.get_future().get(), HttpReadOutcome::dropped);
}

TEST_F(ByteStreamServerTest, APeerThatSendsNothingIsClosedAtTheDeadline)
{
    ByteStreamServer server(m_queue);
    HttpReadLimits limits;
    limits.deadline = std::chrono::milliseconds(150);
    const quint16 port = listen(server, {}, [limits](const std::shared_ptr<ByteStreamConnection>& c) {
        readHttpRequest(c, limits, [](HttpReadOutcome, const QByteArray&) {});
    });
    auto client = connectTo(port);
    EXPECT_TRUE(closedByServer(*client));
}

// A deadline set again replaces the one before, later or earlier, and a
// cleared one never cancels; a witness whose deadline comes after all the
// first ones shows when they have passed.
TEST_F(ByteStreamServerTest, ADeadlineSetAgainReplacesTheOneBeforeAndAClearedOneNeverCancels)
{
    using std::chrono::hours;
    using std::chrono::milliseconds;
    ByteStreamServer server(m_queue);
    std::mutex lock;
    std::vector<std::shared_ptr<ByteStreamConnection>> accepted;
    std::vector<std::shared_ptr<std::promise<void>>> closed;
    std::promise<void> all;
    const quint16 port = listen(server, {}, [&](const std::shared_ptr<ByteStreamConnection>& c) {
        std::lock_guard guard(lock);
        auto done = std::make_shared<std::promise<void>>();
        c->setClosedHandler([done] { done->set_value(); });
        accepted.push_back(c);
        closed.push_back(done);
        if (accepted.size() == 4)
            all.set_value();
    });
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(connectTo(port));
    all.get_future().get();
    std::lock_guard guard(lock);
    const auto& later = accepted[0];
    const auto& earlier = accepted[1];
    const auto& cleared = accepted[2];
    const auto& witness = accepted[3];
    later->setDeadline(milliseconds(30));
    later->setDeadline(hours(1));
    earlier->setDeadline(hours(1));
    earlier->setDeadline(milliseconds(30));
    cleared->setDeadline(milliseconds(30));
    cleared->clearDeadline();
    witness->setDeadline(hours(1));
    witness->setDeadline(milliseconds(60));

    const auto closes = [&closed](std::size_t i) {
        return closed[i]->get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    };
    ASSERT_TRUE(closes(1));
    ASSERT_TRUE(closes(3));
    EXPECT_FALSE(earlier->isOpen());
    EXPECT_FALSE(witness->isOpen());
    EXPECT_TRUE(later->isOpen());
    EXPECT_TRUE(cleared->isOpen());
    // Cleared and set again, the deadline holds once more.
    cleared->setDeadline(milliseconds(1));
    ASSERT_TRUE(closes(2));
    EXPECT_FALSE(cleared->isOpen());
    EXPECT_TRUE(later->isOpen());
    EXPECT_TRUE(closedByServer(*clients[1]));
    EXPECT_TRUE(closedByServer(*clients[2]));
}

TEST_F(ByteStreamServerTest, ADeclaredBodyAboveTheRouteBoundIsRefusedBeforeItIsRead)
{
    ByteStreamServer server(m_queue);
    HttpReadLimits limits;
    limits.refuseAbove = [](const QString&, const QString& path) -> std::size_t {
        return path == QLatin1String("/upload") ? 1000 : 1u << 30;
    };
    const quint16 port = listen(server, {}, [limits](const std::shared_ptr<ByteStreamConnection>& c) {
        readHttpRequest(c, limits, [c](HttpReadOutcome o, const QByteArray&) {
            c->writeAndClose(http::textReply(o == HttpReadOutcome::tooLarge ? 413 : 200, {}));
        });
    });
    auto client = connectTo(port);
    client->write("POST /upload HTTP/1.1\r\nContent-Length: 5000\r\n\r\n");
    EXPECT_TRUE(readToEnd(*client).startsWith("HTTP/1.1 413 Payload Too Large"));
}

TEST_F(ByteStreamServerTest, AWriteBeyondTheQueueLimitCancelsAReaderThatStopped)
{
    ByteStreamServer server(m_queue);
    std::promise<std::shared_ptr<ByteStreamConnection>> accepted;
    const quint16 port = listen(server, {}, [&accepted](const std::shared_ptr<ByteStreamConnection>& c) {
        accepted.set_value(c);
    });
    auto client = connectTo(port);
    const auto connection = accepted.get_future().get();
    std::promise<void> closed;
    connection->setClosedHandler([&closed] { closed.set_value(); });
    connection->setQueueLimit(std::size_t(9) << 20);
    std::promise<bool> first, second;
    // Far more than the socket buffers take: it stays queued while the
    // client reads nothing.
    connection->write(QByteArray(8 << 20, 'x'), [&first](bool ok) { first.set_value(ok); });
    connection->write(QByteArray(2 << 20, 'y'), [&second](bool ok) { second.set_value(ok); });
    EXPECT_FALSE(second.get_future().get());
    EXPECT_FALSE(first.get_future().get());
    closed.get_future().get();
    EXPECT_FALSE(connection->isOpen());
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(ByteStreamServerTest, AWriteWaitsForAPeerOnlyWhileThatPeerReadsNothing)
{
    ByteStreamServer server(m_queue);
    std::promise<std::shared_ptr<ByteStreamConnection>> accepted;
    const quint16 port = listen(server, {}, [&accepted](const std::shared_ptr<ByteStreamConnection>& c) {
        accepted.set_value(c);
    });
    auto client = connectTo(port);
    client->setReadBufferSize(4096);
    const auto connection = accepted.get_future().get();
    EXPECT_FALSE(connection->waitsForPeer());
    EXPECT_EQ(connection->bytesSent(), 0u);

    // More than the socket buffers take, to a client that reads nothing.
    constexpr qsizetype kSize = qsizetype(8) << 20;
    std::promise<bool> written;
    connection->write(QByteArray(kSize, 'x'), [&written](bool ok) { written.set_value(ok); });
    // Polled without an event loop, which would let the client socket read.
    for (int i = 0; i < 3000 && !connection->waitsForPeer(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(connection->waitsForPeer());
    const std::uint64_t stuckAt = connection->bytesSent();
    EXPECT_GT(stuckAt, 0u);
    EXPECT_LT(stuckAt, std::uint64_t(kSize));
    // Another turn of the queue changes nothing while the client reads nothing.
    m_queue.sync([] {});
    EXPECT_TRUE(connection->waitsForPeer());
    EXPECT_EQ(connection->bytesSent(), stuckAt);

    // The client reads: everything goes out and nothing waits any more.
    qsizetype received = 0;
    while (received < kSize && client->waitForReadyRead(10000))
        received += client->readAll().size();
    EXPECT_EQ(received, kSize);
    auto done = written.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(done.get());
    EXPECT_EQ(connection->bytesSent(), std::uint64_t(kSize));
    EXPECT_FALSE(connection->waitsForPeer());
}

// A message its peer takes nothing of within the stall bound, and one its
// peer takes too slowly to end within the message bound, end the connection;
// until then such a connection gives way to a new one at the cap, as an idle
// one does.
TEST_F(ByteStreamServerTest, AWriteItsPeerDoesNotTakeEndsTheConnectionAndMakesRoomMeanwhile)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds stall;
        std::chrono::milliseconds message;
        bool trickle;  // the peer reads a little now and then
    };
    const Case cases[] = {
        {"a peer reading nothing", std::chrono::milliseconds(300), std::chrono::minutes(10), false},
        {"a peer reading a trickle", std::chrono::minutes(10), std::chrono::milliseconds(600), true},
    };
    for (const Case& c : cases) {
        ByteStreamServer server(m_queue);
        ByteStreamServer::Options options;
        options.stalledWriteBound = c.stall;
        options.messageWriteBound = c.message;
        std::promise<std::shared_ptr<ByteStreamConnection>> accepted;
        auto acceptedOnce = std::make_shared<std::once_flag>();
        const quint16 port = listen(server, options, [&](const std::shared_ptr<ByteStreamConnection>& conn) {
            std::call_once(*acceptedOnce, [&] { accepted.set_value(conn); });
        });
        auto client = connectTo(port);
        client->setReadBufferSize(4096);
        const auto connection = accepted.get_future().get();
        std::promise<bool> written;
        connection->write(QByteArray(8 << 20, 'x'), [&written](bool ok) { written.set_value(ok); });
        auto done = written.get_future();
        while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (c.trickle && client->waitForReadyRead(10))
                client->read(512);
        }
        EXPECT_FALSE(done.get()) << c.what;
        EXPECT_FALSE(connection->isOpen()) << c.what;
        EXPECT_TRUE(test::waitUntil([&] { return server.connectionCount() == 0; })) << c.what;
    }

    // At the cap of one, a connection whose reply waits on its peer makes
    // room for the next.
    ByteStreamServer server(m_queue);
    ByteStreamServer::Options options;
    options.maxConnections = 1;
    std::vector<std::shared_ptr<ByteStreamConnection>> connections;
    std::mutex lock;
    const quint16 port = listen(server, options, [&](const std::shared_ptr<ByteStreamConnection>& conn) {
        std::lock_guard guard(lock);
        connections.push_back(conn);
    });
    auto stalled = connectTo(port);
    stalled->setReadBufferSize(4096);
    std::shared_ptr<ByteStreamConnection> first;
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        first = connections.empty() ? nullptr : connections.front();
        return first != nullptr;
    }));
    first->write(QByteArray(8 << 20, 'x'));
    // Polled without an event loop, which would let the client socket read.
    for (int i = 0; i < 3000 && !first->waitsForPeer(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(first->waitsForPeer());
    auto next = connectTo(port);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return connections.size() == 2;
    }));
    EXPECT_FALSE(first->isOpen());
    EXPECT_TRUE(connections.back()->isOpen());
}

// A shared message goes out from its file, also to a peer that stops reading
// half-way and reads again later: every byte, in order, and then the close.
TEST_F(ByteStreamServerTest, ASharedMessageReachesAPeerThatStopsAndReadsAgainWhole)
{
    ByteStreamServer server(m_queue);
    std::promise<std::shared_ptr<ByteStreamConnection>> accepted;
    const quint16 port = listen(server, {}, [&accepted](const std::shared_ptr<ByteStreamConnection>& c) {
        accepted.set_value(c);
    });
    auto client = connectTo(port);
    client->setReadBufferSize(4096);
    const auto connection = accepted.get_future().get();

    constexpr qsizetype kSize = qsizetype(8) << 20;
    QByteArray bytes(kSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < kSize; ++i)
        bytes[i] = char((i * 7 + i / 4096) & 0xff);
    const auto message = std::make_shared<const SharedMessage>(bytes);
    ASSERT_GE(message->fileDescriptor(), 0);
    connection->writeAndClose(message);
    // Polled without an event loop, which would let the client socket read.
    for (int i = 0; i < 3000 && !connection->waitsForPeer(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(connection->waitsForPeer());
    EXPECT_LT(connection->bytesSent(), std::uint64_t(kSize));

    client->setReadBufferSize(0);
    const QByteArray received = readToEnd(*client);
    EXPECT_EQ(received.size(), kSize);
    EXPECT_TRUE(received == bytes);
    EXPECT_TRUE(closedByServer(*client));
}

// A shared message's pipe holds the form asked for first (a head, then the
// message from a byte on), the same pipe for that form, none for another.
TEST_F(ByteStreamServerTest, ASharedMessagesPipeHoldsTheFirstFormAskedForAndOnlyThat)
{
    QByteArray bytes(qsizetype(40) << 10, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 13 + i / 512) & 0xff);
    const SharedMessage message(bytes);
    const int pipe = message.pipeFor(QByteArrayLiteral("HEAD\r\n"), 3);
    ASSERT_GE(pipe, 0);
    EXPECT_EQ(message.pipeFor(QByteArrayLiteral("HEAD\r\n"), 3), pipe);
    EXPECT_EQ(message.pipeFor(QByteArrayLiteral("HEAD\r\n"), 4), -1);
    EXPECT_EQ(message.pipeFor(QByteArrayLiteral("OTHER\r\n"), 3), -1);
    QByteArray held;
    char chunk[8192];
    ssize_t n = 0;
    while ((n = ::read(pipe, chunk, sizeof chunk)) > 0)
        held.append(chunk, qsizetype(n));
    EXPECT_TRUE(held == QByteArrayLiteral("HEAD\r\n") + bytes.mid(3)) << held.size();
    // A short message has no file, and so no pipe.
    EXPECT_EQ(SharedMessage(QByteArrayLiteral("short")).pipeFor({}, 0), -1);
}

// A shared message goes to each connection in the form its reply turn asks
// for (an edited head), from the message's one pipe: whole, also to a peer
// that stops reading (the rest then goes from the file), and the
// connection stays open for the next message, which goes out as it stands
// before the close.
TEST_F(ByteStreamServerTest, ASharedMessageGoesInItsEditedFormWholeToEachConnectionAndKeepsItOpen)
{
    for (const qsizetype size : {qsizetype(20) << 10, qsizetype(900) << 10}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 7 + i / 4096) & 0xff);
        const auto message = std::make_shared<const SharedMessage>(bytes);
        const QByteArray prefix = QByteArrayLiteral("EDITED HEAD\r\n");
        constexpr std::size_t kSkip = 5;
        const QByteArray edited = prefix + bytes.mid(qsizetype(kSkip));
        ByteStreamServer server(m_queue);
        std::mutex lock;
        std::vector<std::shared_ptr<ByteStreamConnection>> connections;
        const quint16 port = listen(server, {}, [&](const std::shared_ptr<ByteStreamConnection>& c) {
            std::lock_guard guard(lock);
            connections.push_back(c);
        });
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            auto client = connectTo(port);
            client->setReadBufferSize(4096);
            ASSERT_TRUE(test::waitUntil([&] {
                std::lock_guard guard(lock);
                return int(connections.size()) == round + 1;
            }));
            const auto connection = connections.back();
            const auto writeInTurn = [&] {
                auto turnDone = std::make_shared<std::promise<void>>();
                connection->runOnQueue([connection, prefix, turnDone] {
                    ByteStreamConnection::ReplyTurn turn;
                    turn.finish = [prefix](const QByteArray&) {
                        ByteStreamConnection::ReplyEdit edit;
                        edit.prefix = prefix;
                        edit.skip = kSkip;
                        return std::optional(edit);
                    };
                    turn.next = [turnDone] { turnDone->set_value(); };
                    connection->armReplyTurn(std::move(turn));
                });
                connection->writeAndClose(message);
                return turnDone->get_future();
            };
            // The large one again and again until the system buffers no more
            // for the peer and a message waits half-way; the small one twice.
            std::vector<std::future<void>> turns;
            bool stopped = false;
            while (turns.size() < (size > (qsizetype(256) << 10) ? 32u : 2u) && !stopped) {
                turns.push_back(writeInTurn());
                // Polled without an event loop, which would let the client
                // socket read.
                for (int i = 0; i < 3000; ++i) {
                    if (turns.back().wait_for(std::chrono::milliseconds(0)) == std::future_status::ready)
                        break;
                    if ((stopped = connection->waitsForPeer()))
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            EXPECT_EQ(stopped, size > (qsizetype(256) << 10));
            client->setReadBufferSize(0);
            QByteArray received;
            const qsizetype expected = qsizetype(turns.size()) * edited.size();
            while (received.size() < expected && client->waitForReadyRead(5000))
                received += client->readAll();
            EXPECT_EQ(received.size(), expected);
            EXPECT_TRUE(received == edited.repeated(qsizetype(turns.size())));
            for (auto& turn : turns)
                turn.get();
            EXPECT_TRUE(connection->isOpen());
            connection->writeAndClose(message);
            const QByteArray rest = readToEnd(*client);
            EXPECT_EQ(rest.size(), size);
            EXPECT_TRUE(rest == bytes);
            EXPECT_TRUE(closedByServer(*client));
        }
        EXPECT_GE(message->pipeFor(prefix, kSkip), 0);
    }
}

// An owner may still hold a connection, and be handed work for it on the main
// thread, after the server and its queue are gone (a request answered late):
// the server closes the connection on its way out, and what the owner does
// with it afterwards, down to letting it go, touches nothing of the queue.
TEST_F(ByteStreamServerTest, AConnectionKeptPastItsServerAndQueueIsClosedAndLaterCallsDoNothing)
{
    auto queue = std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.test.bytestream.gone"));
    auto server = std::make_unique<ByteStreamServer>(*queue);
    std::promise<std::shared_ptr<ByteStreamConnection>> accepted;
    std::promise<void> closed;
    const quint16 port = listen(*server, {}, [&](const std::shared_ptr<ByteStreamConnection>& c) {
        c->setClosedHandler([&closed] { closed.set_value(); });
        accepted.set_value(c);
    });
    auto client = connectTo(port);
    std::shared_ptr<ByteStreamConnection> connection = accepted.get_future().get();
    // A read in flight as the server goes gets its empty answer on the queue.
    std::promise<QByteArray> inFlight;
    connection->read(64, [&inFlight](const QByteArray& bytes) { inFlight.set_value(bytes); });
    connection->setDeadline(std::chrono::minutes(1));

    server.reset();
    queue.reset();

    auto inFlightAnswer = inFlight.get_future();
    ASSERT_EQ(inFlightAnswer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(inFlightAnswer.get(), QByteArray());
    EXPECT_EQ(closed.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(connection->isOpen());
    EXPECT_TRUE(closedByServer(*client));

    int handlersCalled = 0;
    connection->cancel();
    connection->write(QByteArrayLiteral("late"), [&handlersCalled](bool) { ++handlersCalled; });
    connection->writeAndClose(QByteArrayLiteral("later"));
    connection->read(16, [&handlersCalled](const QByteArray&) { ++handlersCalled; });
    connection->setQueueLimit(1);
    connection->setDeadline(std::chrono::milliseconds(1));
    connection->clearDeadline();
    EXPECT_EQ(handlersCalled, 0);
    EXPECT_FALSE(connection->isOpen());
    EXPECT_EQ(connection.use_count(), 1);
    connection.reset();
}

TEST_F(ByteStreamServerTest, ConnectionsBeyondTheCapAreClosedAtOnce)
{
    ByteStreamServer server(m_queue);
    ByteStreamServer::Options options;
    options.maxConnections = 2;
    std::vector<std::shared_ptr<ByteStreamConnection>> kept;
    std::mutex mutex;
    const quint16 port = listen(server, options, [&](const std::shared_ptr<ByteStreamConnection>& c) {
        std::lock_guard lock(mutex);
        kept.push_back(c);
    });
    auto a = connectTo(port);
    auto b = connectTo(port);
    auto c = connectTo(port);
    EXPECT_TRUE(closedByServer(*c));
    EXPECT_EQ(a->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server.connectionCount(), 2u);
}

// A keep-alive echo server: each request's target comes back as the body.
HttpReadLimits keepAliveEchoLimits()
{
    HttpReadLimits limits;
    limits.maxRequestsPerConnection = 100;
    limits.keepAliveIdle = std::chrono::minutes(5);
    return limits;
}

void serveEchoTargets(const std::shared_ptr<ByteStreamConnection>& c, const HttpReadLimits& limits)
{
    readHttpRequest(c, limits, [c](HttpReadOutcome outcome, const QByteArray& buffer) {
        if (outcome != HttpReadOutcome::complete)
            return;
        const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
        c->writeAndClose(http::textReply(200, line.split(' ').value(1)));
    });
}

// Reads until `count` whole replies (Content-Length bodies) have come.
QList<QByteArray> readRepliesOf(QTcpSocket& socket, int count)
{
    QByteArray all;
    QList<QByteArray> bodies;
    while (bodies.size() < count) {
        const qsizetype headEnd = all.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const qsizetype at = all.indexOf("Content-Length: ");
            const qsizetype length = all.mid(at + 16, all.indexOf("\r\n", at) - at - 16).toLongLong();
            if (all.size() >= headEnd + 4 + length) {
                bodies.append(all.mid(headEnd + 4, length));
                all.remove(0, headEnd + 4 + length);
                continue;
            }
        }
        if (!socket.waitForReadyRead(30000))
            break;
        all += socket.readAll();
    }
    return bodies;
}

TEST_F(ByteStreamServerTest, AnIdleKeepAliveConnectionMakesRoomForANewOneAtTheCaps)
{
    // In all and for one host: a new connection beyond the cap closes the
    // connection idle longest instead of being refused.
    for (const bool perHost : {false, true}) {
        ByteStreamServer server(m_queue);
        ByteStreamServer::Options options;
        (perHost ? options.maxConnectionsPerHost : options.maxConnections) = 2;
        const HttpReadLimits limits = keepAliveEchoLimits();
        const quint16 port = listen(server, options, [limits](const std::shared_ptr<ByteStreamConnection>& c) {
            serveEchoTargets(c, limits);
        });
        auto a = connectTo(port);
        a->write("GET /a HTTP/1.1\r\n\r\n");
        EXPECT_EQ(readRepliesOf(*a, 1), QList<QByteArray>{"/a"});
        auto b = connectTo(port);
        b->write("GET /b HTTP/1.1\r\n\r\n");
        EXPECT_EQ(readRepliesOf(*b, 1), QList<QByteArray>{"/b"});
        auto c = connectTo(port);
        c->write("GET /c HTTP/1.1\r\n\r\n");
        EXPECT_EQ(readRepliesOf(*c, 1), QList<QByteArray>{"/c"}) << "per host: " << perHost;
        EXPECT_TRUE(closedByServer(*a));
        EXPECT_EQ(b->state(), QAbstractSocket::ConnectedState);
        EXPECT_EQ(server.connectionCount(), 2u);
    }
}

TEST_F(ByteStreamServerTest, ABusyConnectionIsNeverClosedToMakeRoom)
{
    ByteStreamServer server(m_queue);
    ByteStreamServer::Options options;
    options.maxConnections = 1;
    const HttpReadLimits limits = keepAliveEchoLimits();
    const quint16 port = listen(server, options, [limits](const std::shared_ptr<ByteStreamConnection>& c) {
        serveEchoTargets(c, limits);
    });
    // Half a request in: the connection is not idle.
    auto a = connectTo(port);
    a->write("GET /a HTTP/1.1\r\n");
    a->waitForBytesWritten(5000);
    auto b = connectTo(port);
    EXPECT_TRUE(closedByServer(*b));
    a->write("\r\n");
    EXPECT_EQ(readRepliesOf(*a, 1), QList<QByteArray>{"/a"});
}

// Connections that each claim a stream as they are accepted and say how it
// went ("stream" or "refused"), from chosen loopback addresses; what the caps
// did is kept in `events`.
class ByteStreamShareTest : public ByteStreamServerTest {
protected:
    using Event = ByteStreamServer::IntakeEvent;

    // The connections from `sessions` claim theirs as sessions.
    quint16 listenClaiming(ByteStreamServer& server, ByteStreamServer::Options options, QStringList sessions = {})
    {
        options.intakeEvents = [this](const Event& event) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(event);
        };
        return listen(server, options, [sessions](const std::shared_ptr<ByteStreamConnection>& c) {
            // As a request reader does once the head is in.
            c->setAwaitingHead(false);
            const auto claim = sessions.contains(c->remoteHost()) ? ByteStreamConnection::StreamClaim::session
                                                                  : ByteStreamConnection::StreamClaim::open;
            c->write(c->claimStreamSlot(claim) ? QByteArrayLiteral("stream\n") : QByteArrayLiteral("refused\n"));
        });
    }

    // A connection from `from`, and the server's first line to it ("" when
    // it closed the connection without one).
    std::pair<std::unique_ptr<QTcpSocket>, QByteArray> open(const QString& from, quint16 port)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(from), 0);
        socket->connectToHost(QStringLiteral("127.0.0.1"), port);
        EXPECT_TRUE(socket->waitForConnected(5000));
        QByteArray line;
        while (!line.contains('\n') && socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(30000))
            line += socket->readAll();
        line += socket->readAll();
        return {std::move(socket), line.trimmed()};
    }

    // The events so far, of `kind`, as "host>forHost" ("host" when no room
    // was made for anyone).
    QStringList events(Event::Kind kind)
    {
        std::lock_guard lock(m_mutex);
        QStringList out;
        for (const Event& e : m_events)
            if (e.kind == kind)
                out.append(e.forHost.isEmpty() ? e.host : e.host + QLatin1Char('>') + e.forHost);
        return out;
    }

    // The server's queue tells of a close after the client may have seen it:
    // waits for the events of `kind` to be `expected`, and gives what they are.
    QStringList eventsOnceSettled(Event::Kind kind, const QStringList& expected)
    {
        test::waitUntil([&] { return events(kind) == expected; }, std::chrono::seconds(30));
        return events(kind);
    }

    std::mutex m_mutex;
    std::vector<Event> m_events;
};

// At the cap of streams in all, a host holding more than its fair share (the
// cap shared among the hosts holding any, the new one counted) gives its
// newest stream up to another host, until the two hold the same; neither
// then takes a stream back from the other.
TEST_F(ByteStreamShareTest, AtTheStreamCapAHostOverItsShareGivesItsNewestStreamUp)
{
    ByteStreamServer server(m_queue);
    ByteStreamServer::Options options;
    options.maxStreams = 4;
    options.maxStreamsPerHost = 4;
    const quint16 port = listenClaiming(server, options);
    const QString a = QStringLiteral("127.0.0.2");
    const QString b = QStringLiteral("127.0.0.3");
    std::vector<std::unique_ptr<QTcpSocket>> ofA;
    for (int i = 0; i < 4; ++i) {
        auto [socket, line] = open(a, port);
        EXPECT_EQ(line, "stream");
        ofA.push_back(std::move(socket));
    }
    auto [b1, first] = open(b, port);
    EXPECT_EQ(first, "stream");
    EXPECT_TRUE(closedByServer(*ofA[3]));
    auto [b2, second] = open(b, port);
    EXPECT_EQ(second, "stream");
    EXPECT_TRUE(closedByServer(*ofA[2]));
    // Two each: a third for either would be more than the other holds.
    EXPECT_EQ(open(b, port).second, "refused");
    EXPECT_EQ(open(a, port).second, "refused");
    EXPECT_EQ(ofA[0]->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(ofA[1]->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(b1->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(b2->state(), QAbstractSocket::ConnectedState);
    const QString aForB = a + QLatin1Char('>') + b;
    EXPECT_EQ(eventsOnceSettled(Event::Kind::streamGivenUp, {aForB, aForB}), (QStringList{aForB, aForB}));
    EXPECT_EQ(eventsOnceSettled(Event::Kind::streamRefused, {b, a}), (QStringList{b, a}));
}

// At the cap of streams in all with every host holding one, a new host
// gets in and keeps its place: where every stream was let in lately, the
// oldest gives way (never the one just let in), and a host whose stream
// was given up takes none back by trading places while it would.
TEST_F(ByteStreamShareTest, AtTheStreamCapOfOneEachANewHostGetsInAndTheOneGivenUpTakesNothingBack)
{
    ByteStreamServer server(m_queue);
    ByteStreamServer::Options options;
    options.maxStreams = 3;
    // Every stream here stays one let in lately.
    options.streamSettle = std::chrono::minutes(10);
    const quint16 port = listenClaiming(server, options);
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int h = 2; h <= 4; ++h) {
        auto [socket, line] = open(QStringLiteral("127.0.0.%1").arg(h), port);
        EXPECT_EQ(line, "stream") << h;
        held.push_back(std::move(socket));
    }
    auto [fifth, line] = open(QStringLiteral("127.0.0.5"), port);
    EXPECT_EQ(line, "stream");
    EXPECT_TRUE(closedByServer(*held[0]));
    // The one given up comes straight back: it takes nothing back.
    EXPECT_EQ(open(QStringLiteral("127.0.0.2"), port).second, "refused");
    // Another new host: the oldest of the others gives way, not the fifth.
    auto [sixth, again] = open(QStringLiteral("127.0.0.6"), port);
    EXPECT_EQ(again, "stream");
    EXPECT_TRUE(closedByServer(*held[1]));
    EXPECT_EQ(open(QStringLiteral("127.0.0.3"), port).second, "refused");
    // A second for a host holding one would be more than the others hold.
    EXPECT_EQ(open(QStringLiteral("127.0.0.4"), port).second, "refused");
    EXPECT_EQ(held[2]->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(fifth->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(sixth->state(), QAbstractSocket::ConnectedState);
    const QStringList given{QStringLiteral("127.0.0.2>127.0.0.5"), QStringLiteral("127.0.0.3>127.0.0.6")};
    EXPECT_EQ(eventsOnceSettled(Event::Kind::streamGivenUp, given), given);
    const QStringList refused{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4")};
    EXPECT_EQ(eventsOnceSettled(Event::Kind::streamRefused, refused), refused);
}

// Where streams open a while already hold every place, one each, the newest
// of them gives way to a new host, and to the next new host the next newest
// of them: never the screen just let in.
TEST_F(ByteStreamShareTest, AtTheStreamCapOfOneEachAStreamJustLetInIsNotTheFirstToGiveWay)
{
    ByteStreamServer server(m_queue);
    ByteStreamServer::Options options;
    options.maxStreams = 3;
    options.streamSettle = std::chrono::seconds(3);
    const quint16 port = listenClaiming(server, options);
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int h = 2; h <= 4; ++h) {
        auto [socket, line] = open(QStringLiteral("127.0.0.%1").arg(h), port);
        EXPECT_EQ(line, "stream") << h;
        held.push_back(std::move(socket));
    }
    // Until they have been open a while.
    std::this_thread::sleep_for(options.streamSettle + std::chrono::milliseconds(100));
    auto [fifth, line] = open(QStringLiteral("127.0.0.5"), port);
    EXPECT_EQ(line, "stream");
    EXPECT_TRUE(closedByServer(*held[2]));
    auto [sixth, again] = open(QStringLiteral("127.0.0.6"), port);
    EXPECT_EQ(again, "stream");
    EXPECT_TRUE(closedByServer(*held[1]));
    EXPECT_EQ(fifth->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(held[0]->state(), QAbstractSocket::ConnectedState);
    const QStringList given{QStringLiteral("127.0.0.4>127.0.0.5"), QStringLiteral("127.0.0.3>127.0.0.6")};
    EXPECT_EQ(eventsOnceSettled(Event::Kind::streamGivenUp, given), given);
}

// Strangers holding every open stream, one each, never take a session's: the
// room kept for sessions takes the crew device's streams, beyond it they
// compete as open streams (of one each, the oldest let in lately gives way
// to a new host), and a new stranger takes an open stream, never a
// session's place.
TEST_F(ByteStreamShareTest, StreamsOfSessionsTakeTheRoomKeptForThem)
{
    ByteStreamServer server(m_queue);
    ByteStreamServer::Options options;
    options.maxStreams = 4;
    options.maxStreamsPerHost = 4;
    options.sessionStreams = 2;
    options.sessionStreamsPerHost = 2;
    options.streamSettle = std::chrono::minutes(10);
    const QString crew = QStringLiteral("127.0.0.9");
    const quint16 port = listenClaiming(server, options, {crew});
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int h = 0; h < 4; ++h) {
        auto [socket, line] = open(QStringLiteral("127.0.1.%1").arg(h + 1), port);
        EXPECT_EQ(line, "stream") << h;
        held.push_back(std::move(socket));
    }
    for (int i = 0; i < 2; ++i) {
        auto [socket, line] = open(crew, port);
        EXPECT_EQ(line, "stream") << i;
        held.push_back(std::move(socket));
    }
    // Beyond its room, the crew device is one more host among the open
    // ones: the oldest stranger's stream gives way to it.
    auto [third, line] = open(crew, port);
    EXPECT_EQ(line, "stream");
    EXPECT_TRUE(closedByServer(*held[0]));
    // A new stranger takes the next oldest open stream, never a session's
    // (nor the crew device's third, just let in).
    const QString late = QStringLiteral("127.0.1.9");
    auto [stranger, answer] = open(late, port);
    EXPECT_EQ(answer, "stream");
    EXPECT_TRUE(closedByServer(*held[1]));
    for (const std::size_t kept : {2, 3, 4, 5})
        EXPECT_EQ(held[kept]->state(), QAbstractSocket::ConnectedState) << kept;
    EXPECT_EQ(third->state(), QAbstractSocket::ConnectedState);
    const QStringList given{QStringLiteral("127.0.1.1>") + crew, QStringLiteral("127.0.1.2>") + late};
    EXPECT_EQ(eventsOnceSettled(Event::Kind::streamGivenUp, given), given);
}

// A connection the caps have no room for gets the owner's answer before it
// is closed, never a bare close.
TEST_F(ByteStreamShareTest, AConnectionRefusedAtAcceptIsAnsweredBeforeItCloses)
{
    ByteStreamServer server(m_queue);
    ByteStreamServer::Options options;
    options.maxConnections = 1;
    options.fullReply = QByteArrayLiteral("full\n");
    const quint16 port = listenClaiming(server, options);
    auto [first, line] = open(QStringLiteral("127.0.0.2"), port);
    EXPECT_EQ(line, "stream");
    auto [second, answer] = open(QStringLiteral("127.0.0.3"), port);
    EXPECT_EQ(answer, "full");
    EXPECT_TRUE(closedByServer(*second));
    EXPECT_EQ(first->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(eventsOnceSettled(Event::Kind::connectionRefused, {QStringLiteral("127.0.0.3")}),
              QStringList{QStringLiteral("127.0.0.3")});
}

// At the cap of connections in all, with every connection a stream, a host
// over its fair share of the connections gives its newest stream up to a
// new host's connection; a host within its share is refused.
TEST_F(ByteStreamShareTest, AtTheConnectionCapAHostOverItsShareGivesItsNewestStreamUp)
{
    ByteStreamServer server(m_queue);
    ByteStreamServer::Options options;
    options.maxConnections = 3;
    const quint16 port = listenClaiming(server, options);
    const QString a = QStringLiteral("127.0.0.2");
    const QString b = QStringLiteral("127.0.0.3");
    std::vector<std::unique_ptr<QTcpSocket>> ofA;
    for (int i = 0; i < 3; ++i) {
        auto [socket, line] = open(a, port);
        EXPECT_EQ(line, "stream");
        ofA.push_back(std::move(socket));
    }
    auto [b1, first] = open(b, port);
    EXPECT_EQ(first, "stream");
    EXPECT_TRUE(closedByServer(*ofA[2]));
    // B would hold as many as A: closed at accept, nothing said.
    EXPECT_EQ(open(b, port).second, "");
    EXPECT_EQ(ofA[0]->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(ofA[1]->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(b1->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(eventsOnceSettled(Event::Kind::streamGivenUp, {a + QLatin1Char('>') + b}), QStringList{a + QLatin1Char('>') + b});
    EXPECT_EQ(eventsOnceSettled(Event::Kind::connectionRefused, {b}), QStringList{b});
}

// Whether a host gives up one of what it holds of a cap for a newcomer.
struct ShareCase {
    const char* name;
    std::vector<std::size_t> others;  // what the other hosts hold
    std::size_t newcomerHolds;
    std::size_t cap;
    std::size_t count;  // what the host asked holds
    std::size_t lead;
    bool givesWay;
};

TEST(HostShareTest, AHostGivesWayOnlyOverItsShareAndAheadOfTheNewcomer)
{
    const auto many = [](std::size_t hosts, std::size_t each) { return std::vector<std::size_t>(hosts, each); };
    auto fifty = many(14, 2);
    const auto ones = many(36, 1);
    fifty.insert(fifty.end(), ones.begin(), ones.end());
    const ShareCase cases[] = {
        {"four hosts fill the cap, a fifth comes", many(4, 16), 0, 64, 16, 1, true},
        {"fifty hosts fill the cap, one more comes", fifty, 0, 64, 2, 1, true},
        {"a host at its share keeps it", fifty, 0, 64, 1, 0, false},
        {"no stream taken back from an equal", fifty, 1, 64, 2, 1, false},
        {"a waiting connection may trade places", fifty, 1, 64, 2, 0, true},
        {"exactly the share is kept", many(1, 2), 2, 4, 2, 0, false},
    };
    for (const ShareCase& c : cases) {
        QHash<QString, std::size_t> held;
        for (std::size_t i = 0; i < c.others.size(); ++i)
            held.insert(QStringLiteral("10.0.1.%1").arg(i + 1), c.others[i]);
        held.insert(QStringLiteral("10.0.2.1"), c.newcomerHolds);
        const HostShare share(held, QStringLiteral("10.0.2.1"), c.cap);
        EXPECT_EQ(share.givesWay(c.count, c.lead), c.givesWay) << c.name << " (share " << share.share() << ")";
    }
}

TEST_F(ByteStreamServerTest, PipelinedRequestsWithBodiesAreAnsweredInOrder)
{
    ByteStreamServer server(m_queue);
    const HttpReadLimits limits = keepAliveEchoLimits();
    const quint16 port = listen(server, {}, [limits](const std::shared_ptr<ByteStreamConnection>& c) {
        readHttpRequest(c, limits, [c](HttpReadOutcome outcome, const QByteArray& buffer) {
            if (outcome == HttpReadOutcome::complete)
                c->writeAndClose(http::textReply(200, buffer.mid(buffer.indexOf("\r\n\r\n") + 4)));
        });
    });
    auto client = connectTo(port);
    client->write("POST /1 HTTP/1.1\r\nContent-Length: 3\r\n\r\nonePOST /2 HTTP/1.1\r\nContent-Length: 3\r\n\r\ntwo"
                  "GET /3 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readRepliesOf(*client, 3), (QList<QByteArray>{"one", "two", ""}));
    EXPECT_EQ(client->state(), QAbstractSocket::ConnectedState);
}

// Each reply written at once on the queue, as the next request already in
// begins: every reply in order and whole, small ones and one from a shared
// message's file, until the last request the connection may carry.
TEST_F(ByteStreamServerTest, PipelinedRequestsAnsweredAtOnceOnTheQueueAreAnsweredInOrderUntilTheLast)
{
    ByteStreamServer server(m_queue);
    HttpReadLimits limits = keepAliveEchoLimits();
    limits.maxRequestsPerConnection = 4;
    QByteArray big(100 << 10, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char('a' + (i * 13 + i / 4096) % 26);
    const auto bigReply = std::make_shared<const SharedMessage>(http::textReply(200, big));
    ASSERT_GE(bigReply->fileDescriptor(), 0);
    const quint16 port = listen(server, {}, [limits, bigReply](const std::shared_ptr<ByteStreamConnection>& c) {
        readHttpRequest(c, limits, [c, bigReply](HttpReadOutcome outcome, const QByteArray& buffer) {
            if (outcome != HttpReadOutcome::complete)
                return;
            const QByteArray target = buffer.left(buffer.indexOf("\r\n")).split(' ').value(1);
            c->replyOnQueue(target == "/big" ? bigReply
                                             : std::make_shared<const SharedMessage>(http::textReply(200, target)));
        });
    });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto client = connectTo(port);
        client->write("GET /1 HTTP/1.1\r\n\r\nGET /big HTTP/1.1\r\n\r\nGET /3 HTTP/1.1\r\n\r\n"
                      "GET /4 HTTP/1.1\r\n\r\nGET /5 HTTP/1.1\r\n\r\nGET /6 HTTP/1.1\r\n\r\n");
        const QByteArray all = readToEnd(*client);
        QList<QByteArray> bodies;
        QList<bool> kept;
        qsizetype at = 0;
        while (at < all.size()) {
            const qsizetype headEnd = all.indexOf("\r\n\r\n", at);
            ASSERT_GE(headEnd, 0) << all.mid(at, 200).constData();
            const QByteArray head = all.mid(at, headEnd - at);
            const qsizetype lengthAt = head.indexOf("Content-Length: ");
            ASSERT_GE(lengthAt, 0);
            const qsizetype length = head.mid(lengthAt + 16, head.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
            kept.append(head.contains("\r\nConnection: keep-alive"));
            bodies.append(all.mid(headEnd + 4, length));
            at = headEnd + 4 + length;
        }
        ASSERT_EQ(bodies.size(), 4);
        EXPECT_EQ(bodies[0], "/1");
        EXPECT_TRUE(bodies[1] == big);
        EXPECT_EQ(bodies[2], "/3");
        EXPECT_EQ(bodies[3], "/4");
        EXPECT_EQ(kept, (QList<bool>{true, true, true, false}));
        EXPECT_TRUE(closedByServer(*client));
    }
}

TEST_F(ByteStreamServerTest, ASecondListenerOnATakenPortReportsAddressInUse)
{
    ByteStreamServer first(m_queue);
    const quint16 port = listen(first, {}, {});
    ByteStreamServer second(m_queue);
    std::promise<State> report;
    ByteStreamServer::Options options;
    options.port = port;
    second.start(options, {}, [&report](const State& s) { report.set_value(s); });
    const State state = report.get_future().get();
    EXPECT_FALSE(state.ready);
    EXPECT_TRUE(state.addressInUse);
}

TEST_F(ByteStreamServerTest, AHostThatIsNotThisComputersCannotBeBound)
{
    ByteStreamServer server(m_queue);
    std::promise<State> report;
    ByteStreamServer::Options options;
    options.host = QStringLiteral("192.0.2.77");
    server.start(options, {}, [&report](const State& s) { report.set_value(s); });
    const State state = report.get_future().get();
    EXPECT_FALSE(state.ready);
    EXPECT_TRUE(state.cannotBind);
}

}  // namespace

}  // namespace ByteStreamServerTest_cpp
