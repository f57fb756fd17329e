// The state document's lane on a queue of its own with real connections on
// 127.0.0.1: which published answer a waiting request gets.
#include "notesserver/NotesStateLane.h"

#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpReply.h"
#include "support/TestSupport.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace NotesStateLaneTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

const QByteArray kAsk = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

QByteArray reply(const QByteArray& body)
{
    return http::reply(200, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}, body);
}

class NotesStateLaneTest : public ::testing::Test {
protected:
    void SetUp() override { startLane(std::chrono::hours(1)); }

    void startLane(std::chrono::nanoseconds mainWait)
    {
        NotesStateLane::Options options;
        options.queue = &m_queue;
        options.clock = &m_clock;
        options.mainWait = mainWait;
        options.maxAge = std::chrono::hours(2);
        options.askMain = [this] { ++m_asks; };
        m_lane = std::make_shared<NotesStateLane>(std::move(options));
        NotesStateGate gate;
        gate.pin = NotesStateGate::Pin::none;
        m_lane->publishGate(gate);

        std::promise<quint16> ready;
        auto once = std::make_shared<std::once_flag>();
        m_server.start({}, [this](const std::shared_ptr<ByteStreamConnection>& connection) {
            std::lock_guard guard(m_lock);
            m_accepted.push_back(connection);
        }, [&ready, once](const ByteStreamServer::ListenerState& state) {
            std::call_once(*once, [&] { ready.set_value(state.port); });
        });
        m_port = ready.get_future().get();
        ASSERT_NE(m_port, 0);
    }

    void TearDown() override { m_server.closeAll(); }

    void restartLane(std::chrono::nanoseconds mainWait)
    {
        m_server.closeAll();
        m_server.stop();
        m_lane.reset();
        m_accepted.clear();
        startLane(mainWait);
    }

    // A device's connection, as the server accepted it.
    std::pair<std::unique_ptr<QTcpSocket>, std::shared_ptr<ByteStreamConnection>> device()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), m_port);
        EXPECT_TRUE(socket->waitForConnected(5000));
        std::shared_ptr<ByteStreamConnection> connection;
        EXPECT_TRUE(test::waitUntil([&] {
            std::lock_guard guard(m_lock);
            if (m_accepted.empty())
                return false;
            connection = m_accepted.back();
            m_accepted.clear();
            return true;
        }));
        return {std::move(socket), std::move(connection)};
    }

    static QByteArray readToEnd(QTcpSocket& socket)
    {
        QByteArray all;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
            all += socket.readAll();
        return all + socket.readAll();
    }

    SerialQueue m_queue{QStringLiteral("com.corvallet.test.notesstate")};
    ManualClock m_clock;
    std::atomic<int> m_asks{0};
    std::shared_ptr<NotesStateLane> m_lane;
    ByteStreamServer m_server{m_queue};
    std::mutex m_lock;
    std::vector<std::shared_ptr<ByteStreamConnection>> m_accepted;
    quint16 m_port = 0;
};

// A change comes right after an answer was published and before the queue
// handed it to the requests waiting for it: a request that came after the
// change waits for the answer built after it, while the earlier one gets
// the answer it waited for.
TEST_F(NotesStateLaneTest, ARequestAfterAChangeGetsNoAnswerBuiltBeforeIt)
{
    m_lane->publishState(reply("{\"v\":1}"), m_clock.now());
    m_lane->invalidate();
    auto [earlySocket, early] = device();
    auto [lateSocket, late] = device();
    m_queue.sync([&, early = early] { return m_lane->take(early, kAsk); });
    // On the queue, in one turn: the answer the early request waits for is
    // published (its hand-out posted behind this turn), the document
    // changes again, and the late request comes.
    const bool taken = m_queue.sync([&, late = late] {
        m_lane->takeQuestion();
        m_lane->publishState(reply("{\"v\":2}"), m_clock.now());
        m_lane->invalidate();
        return m_lane->take(late, kAsk);
    });
    ASSERT_TRUE(taken);
    EXPECT_TRUE(readToEnd(*earlySocket).endsWith("{\"v\":2}"));
    EXPECT_TRUE(test::waitUntil([&] { return m_asks.load() >= 2; })) << m_asks.load();
    m_lane->takeQuestion();
    m_lane->publishState(reply("{\"v\":3}"), m_clock.now());
    const QByteArray lateAnswer = readToEnd(*lateSocket);
    EXPECT_TRUE(lateAnswer.endsWith("{\"v\":3}")) << lateAnswer.constData();
}

// The same, but the main thread never builds the answer the later request
// waits for: once the wait runs out it gets the newest answer there is, said
// not to be current.
TEST_F(NotesStateLaneTest, ARequestAfterAChangeTheMainThreadNeverBuildsIsToldItsAnswerIsNotCurrent)
{
    restartLane(std::chrono::milliseconds(50));
    m_lane->publishState(reply("{\"v\":1}"), m_clock.now());
    m_lane->invalidate();
    auto [earlySocket, early] = device();
    auto [lateSocket, late] = device();
    // All in one turn of the queue, so the early request's wait cannot run
    // out before the answer it waits for is handed out.
    ASSERT_TRUE(m_queue.sync([&, early = early, late = late] {
        if (!m_lane->take(early, kAsk))
            return false;
        m_lane->takeQuestion();
        m_lane->publishState(reply("{\"v\":2}"), m_clock.now());
        m_lane->invalidate();
        return m_lane->take(late, kAsk);
    }));
    EXPECT_TRUE(readToEnd(*earlySocket).endsWith("{\"v\":2}"));
    const QByteArray lateAnswer = readToEnd(*lateSocket);
    EXPECT_TRUE(lateAnswer.endsWith("{\"stale\":true,\"v\":2}")) << lateAnswer.constData();
}

}  // namespace

}  // namespace NotesStateLaneTest_cpp
