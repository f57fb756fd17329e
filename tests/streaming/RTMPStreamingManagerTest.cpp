#include "streaming/RTMPStreamingManager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace corvallet {
namespace RTMPStreamingManagerTest_cpp {

namespace {

// A publishing client that answers when the test says so.
struct ScriptedPublisher {
    QStringList calls;
    std::function<void(std::optional<QString>)> pending;
    int closes = 0;

    RTMPStreamingManager::Publisher publisher()
    {
        RTMPStreamingManager::Publisher p;
        p.publish = [this](const QString& url, const QString&, std::function<void(std::optional<QString>)> done) {
            calls << url;
            pending = std::move(done);
        };
        p.close = [this] { ++closes; };
        return p;
    }
};

TEST(RTMPStreamingManager, StreamsOnceTheServerAcceptsAndStopsAtOnce)
{
    RTMPStreamingManager manager;
    ScriptedPublisher server;
    manager.setPublisher(server.publisher());
    QSignalSpy streaming(&manager, &RTMPStreamingManager::isStreamingChanged);

    manager.start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key"));
    EXPECT_FALSE(manager.isStreaming());
    // A second start while the first waits does nothing.
    manager.start(QStringLiteral("rtmp://127.0.0.1/other"), QStringLiteral("key"));
    ASSERT_EQ(server.calls.size(), 1);
    server.pending(std::nullopt);
    EXPECT_TRUE(manager.isStreaming());
    EXPECT_FALSE(manager.streamError().has_value());

    manager.stop();
    EXPECT_FALSE(manager.isStreaming());
    EXPECT_EQ(server.closes, 1);
    ASSERT_EQ(streaming.size(), 2);
    EXPECT_TRUE(streaming.at(0).at(0).toBool());
    EXPECT_FALSE(streaming.at(1).at(0).toBool());
}

TEST(RTMPStreamingManager, AFailedStartKeepsTheReasonAndANewStartClearsIt)
{
    RTMPStreamingManager manager;
    manager.start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key"));
    EXPECT_EQ(manager.streamError(), RTMPStreamingManager::unavailableText());
    EXPECT_FALSE(manager.isStreaming());

    ScriptedPublisher server;
    manager.setPublisher(server.publisher());
    manager.start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key"));
    EXPECT_FALSE(manager.streamError().has_value());
    server.pending(QStringLiteral("Connection refused"));
    EXPECT_EQ(manager.streamError(), QStringLiteral("Connection refused"));
    EXPECT_FALSE(manager.isStreaming());
}

TEST(RTMPStreamingManager, AnAnswerAfterStopIsDropped)
{
    RTMPStreamingManager manager;
    ScriptedPublisher server;
    manager.setPublisher(server.publisher());
    manager.start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key"));
    manager.stop();
    server.pending(std::nullopt);
    EXPECT_FALSE(manager.isStreaming());
}

}  // namespace

}  // namespace RTMPStreamingManagerTest_cpp
}  // namespace corvallet
