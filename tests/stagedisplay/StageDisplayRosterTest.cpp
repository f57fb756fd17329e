// The stage display's roster of screens while a stranger opens and closes
// event streams one after another (no PIN opens those; a stream without a
// screen's cookie is a new screen each time): the screens that left linger a
// while in the operator's list, a few of each network, so the list stays
// bounded however many streams a stranger opens, and a real screen that left
// for a moment is still there.
#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "support/ClosingCrowd.h"
#include "support/LoopbackHttpClients.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace StageDisplayRosterTest_cpp {

using namespace corvallet;

namespace {

class StageDisplayRosterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = QDir(test::makeTempDir(QStringLiteral("stageroster")));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_defaults->set(QLatin1String(StageDisplaySettingsKeys::port), 0);
        CorvalletLiveServer::Options options;
        options.defaults = m_defaults.get();
        options.mainScheduler = &m_scheduler;
        m_server = std::make_unique<CorvalletLiveServer>(options);
        m_server->setShowFields([] { return QJsonObject{{QStringLiteral("showName"), QStringLiteral("Hamlet")}}; });
        ASSERT_TRUE(test::waitUntil([this] { return m_server->isPinLoaded(); }));
        m_server->setPort(0);
        m_server->setEnabled(true);
        ASSERT_TRUE(test::waitUntil([this] { return m_server->isListening(); }));
        m_port = *m_server->boundPort();
    }

    void TearDown() override { m_server.reset(); }

    // A stream opened from `from` that delivered its first event, then closed
    // and its leaving heard.
    bool openAndLeave(const QString& from)
    {
        const int streams = m_server->streamCount();
        {
            test::LoopbackHttpClient client(from, m_port);
            if (!client.connected())
                return false;
            client.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            if (!test::waitUntil([&] { return test::holdsFirstEvent(client); }))
                return false;
        }
        return test::waitUntil([&] { return m_server->streamCount() == streams; });
    }

    qsizetype screensFrom(const QString& ip) const
    {
        qsizetype n = 0;
        for (const auto& screen : m_server->displayClients())
            n += screen.ip == ip ? 1 : 0;
        return n;
    }

    QDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    ManualScheduler m_scheduler;
    std::unique_ptr<CorvalletLiveServer> m_server;
    quint16 m_port = 0;
};

}  // namespace

TEST_F(StageDisplayRosterTest, AStrangerOpeningAndClosingStreamsLeavesTheRosterBoundedAndARealScreenInIt)
{
    const QString screen = QStringLiteral("127.0.0.1");
    const QString stranger = QStringLiteral("127.0.0.2");
    // A real screen that lost its Wi-Fi for a moment.
    ASSERT_TRUE(openAndLeave(screen));
    ASSERT_EQ(screensFrom(screen), 1);
    constexpr int kStreams = 300;
    int opened = 0;
    for (int i = 0; i < kStreams; ++i)
        opened += openAndLeave(stranger) ? 1 : 0;
    ASSERT_EQ(opened, kStreams);
    std::printf("%d streams opened and closed by one stranger: %lld of its screens in the roster\n", kStreams,
                static_cast<long long>(screensFrom(stranger)));
    EXPECT_LE(screensFrom(stranger), qsizetype(CorvalletLiveServer::kLingeringScreensPerNetwork));
    EXPECT_GE(screensFrom(stranger), 1);
    // The real screen's entry is its own network's, untouched.
    EXPECT_EQ(screensFrom(screen), 1);
}

// While the main thread is busy, a stranger's 3,000 connections each send
// half a stream's head, a whole one, or a stream's head with more pipelined
// behind it, and close: afterwards a screen gets its stream, and nothing of
// theirs is left among the streams or the roster beyond its share.
TEST_F(StageDisplayRosterTest, AStrangersStreamsClosedMidHeadOrPipelinedLeaveNothingBehindWhileTheMainThreadIsBusy)
{
    const QByteArray head = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray sent[] = {head.left(20), head, head + head + "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"};
    test::ClosingCrowd crowd(m_port, 3000, [&](int i) { return sent[i % 3]; });
    // The main thread runs nothing while the crowd comes and goes.
    while (!crowd.done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(crowd.join(), 3000);
    test::LoopbackHttpClient screen(QStringLiteral("127.0.0.1"), m_port);
    ASSERT_TRUE(screen.connected());
    screen.send(head);
    EXPECT_TRUE(test::waitUntil([&] { return test::holdsFirstEvent(screen); })) << screen.received().toStdString();
    // Every stranger's stream is let go once its close is heard.
    EXPECT_TRUE(test::waitUntil([&] {
        m_scheduler.advance(std::chrono::seconds(1));
        return m_server->streamCount() == 1;
    })) << m_server->streamCount() << " streams";
    EXPECT_LE(screensFrom(QStringLiteral("127.0.0.2")), qsizetype(CorvalletLiveServer::kLingeringScreensPerNetwork));
    EXPECT_EQ(screensFrom(QStringLiteral("127.0.0.1")), 1);
}

// A screen that sends its stream request and half-closes its side at once
// still reads: it gets the stream's head and first event.
TEST_F(StageDisplayRosterTest, AScreenThatHalfClosesAfterItsRequestGetsItsFirstEvent)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const QByteArray head = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(fd, head.constData(), std::size_t(head.size()), MSG_NOSIGNAL), head.size());
    ::shutdown(fd, SHUT_WR);
    std::atomic<bool> done{false};
    QByteArray received;
    std::thread reader([&] {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            received.append(chunk, qsizetype(n));
            const qsizetype end = received.indexOf("\r\n\r\n");
            if (end >= 0 && received.indexOf("\n\n", end + 4) >= 0)
                break;
        }
        done = true;
    });
    EXPECT_TRUE(test::waitUntil([&] { return done.load(); }));
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    ::close(fd);
    const qsizetype end = received.indexOf("\r\n\r\n");
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200")) << received.toStdString();
    EXPECT_TRUE(end >= 0 && received.indexOf("\n\n", end + 4) >= 0) << received.toStdString();
}

}  // namespace StageDisplayRosterTest_cpp
