// The stage display server's intake over real sockets on 127.0.0.1: how much
// of it one remote host may hold. Other hosts are clients bound to
// 127.0.0.2, ...
#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "support/LoopbackHttpClients.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace StageDisplayIntakeTest_cpp {

using namespace corvallet;

namespace {

class StageDisplayIntakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = QDir(test::makeTempDir(QStringLiteral("stageintake")));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_defaults->set(QLatin1String(StageDisplaySettingsKeys::port), 0);
    }

    void TearDown() override
    {
        m_clients.clear();
        m_server.reset();
    }

    void start(const CorvalletLiveServer::Limits& limits)
    {
        CorvalletLiveServer::Options options;
        options.defaults = m_defaults.get();
        options.mainScheduler = &m_scheduler;
        options.limits = limits;
        m_server = std::make_unique<CorvalletLiveServer>(options);
        m_server->setShowFields([] { return QJsonObject{{QStringLiteral("showName"), QStringLiteral("Hamlet")}}; });
        m_server->setPort(0);
        m_server->setEnabled(true);
        ASSERT_TRUE(test::waitUntil([this] { return m_server->isListening(); }));
        m_port = *m_server->boundPort();
    }

    QDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    ManualScheduler m_scheduler;
    std::unique_ptr<CorvalletLiveServer> m_server;
    quint16 m_port = 0;
    test::LoopbackHttpClients m_clients;
};

// One host leaving more half-sent requests open than the server takes in all
// keeps only its share; another host is still answered.
TEST_F(StageDisplayIntakeTest, OneHostHoldingHalfSentRequestsLeavesRoomForTheOthers)
{
    const CorvalletLiveServer::Limits limits;
    start(limits);
    const int flood = int(limits.maxConnections) + 6;
    test::openLoopbackClients(m_clients, QStringLiteral("127.0.0.1"), m_port, flood,
                              "GET /api/state HTTP/1.1\r\nHost: 127.0");
    m_clients.push_back(std::make_unique<test::LoopbackHttpClient>(QStringLiteral("127.0.0.2"), m_port));
    test::LoopbackHttpClient& other = *m_clients.back();
    ASSERT_TRUE(other.connected());
    other.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(other.answer().startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(test::waitUntil([&] {
        int open = 0;
        for (int i = 0; i < flood; ++i)
            open += m_clients[std::size_t(i)]->closed() ? 0 : 1;
        return open <= int(limits.maxConnectionsPerHost);
    }));
}

// Fifty hosts, each holding several half-sent requests, more than the server
// takes in all: a new host is still answered, every time, while they go on
// opening more. The hosts over their fair share give way.
TEST_F(StageDisplayIntakeTest, FiftyHostsHoldingHalfSentRequestsLeaveANewHostServed)
{
    const CorvalletLiveServer::Limits limits;
    start(limits);
    constexpr int kHostile = 50;
    auto hostile = [](int h) { return QStringLiteral("127.0.1.%1").arg(h + 1); };
    for (int h = 0; h < kHostile; ++h)
        test::openLoopbackClients(m_clients, hostile(h), m_port, 4, "GET /api/state HTTP/1.1\r\nHost: 127.0");
    for (int round = 0; round < 10; ++round) {
        test::LoopbackHttpClient fresh(QStringLiteral("127.0.2.%1").arg(round + 1), m_port);
        ASSERT_TRUE(fresh.connected());
        fresh.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        fresh.answer();
        EXPECT_EQ(fresh.status(), 200) << "round " << round;
        for (int h = 0; h < kHostile; ++h)
            test::openLoopbackClients(m_clients, hostile(h), m_port, 1, "GET /api/state HTTP/1.1\r\nHost: 127.0");
    }
}

// Screens opened all at once from several hosts: each host gets at most its
// share of event streams, and the server exactly its cap.
TEST_F(StageDisplayIntakeTest, EventStreamsAreCappedPerHostAndInAll)
{
    CorvalletLiveServer::Limits limits;
    limits.maxStreams = 10;
    limits.maxStreamsPerHost = 3;
    start(limits);
    constexpr int kHosts = 4;
    constexpr int kOpensPerHost = 6;
    for (int h = 0; h < kHosts; ++h)
        test::openLoopbackClients(m_clients, QStringLiteral("127.0.0.%1").arg(h + 2), m_port, kOpensPerHost,
                                  "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const auto& one : m_clients)
                if (one->status() == 0 || (one->status() == 200 && !one->received().contains("\n\n")))
                    return false;
            return true;
        },
        std::chrono::seconds(60)));
    int streams = 0;
    for (int h = 0; h < kHosts; ++h) {
        int ofHost = 0;
        for (int i = 0; i < kOpensPerHost; ++i) {
            const int status = m_clients[std::size_t(h * kOpensPerHost + i)]->status();
            EXPECT_TRUE(status == 200 || status == 503) << status;
            ofHost += status == 200 ? 1 : 0;
        }
        EXPECT_LE(ofHost, 3) << "host " << h;
        streams += ofHost;
    }
    EXPECT_EQ(streams, 10);
}

}  // namespace

}  // namespace StageDisplayIntakeTest_cpp
