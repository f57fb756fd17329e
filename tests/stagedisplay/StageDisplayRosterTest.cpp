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
#include "support/LoopbackHttpClients.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonObject>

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

}  // namespace StageDisplayRosterTest_cpp
