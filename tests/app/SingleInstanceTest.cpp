// One instance per user: a later launch hands its files and links to the
// running one over a local socket.
#include "app/managers/SingleInstance.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace SingleInstanceTest_cpp {

using namespace corvallet;

TEST(SingleInstance, LaterLaunchHandsItsArgumentsToTheRunningOne)
{
    const QString path = test::makeTempDir(QStringLiteral("instance")) + QStringLiteral("/corvallet.instance");
    SingleInstance running;
    ASSERT_TRUE(running.listen(path));
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);

    // The later launch blocks on its socket, as it does before its event
    // loop; here it runs beside the running instance's loop.
    std::atomic<int> answer{-1};
    const QStringList arguments{QStringLiteral("file:///shows/Hamlet.qvshow"), QStringLiteral("corvallet://join/AB-12")};
    std::thread later([&] { answer = SingleInstance::forwardToRunningInstance(arguments, path) ? 1 : 0; });
    EXPECT_TRUE(test::waitUntil([&] { return answer != -1; }));
    later.join();
    EXPECT_EQ(answer.load(), 1);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.first().first().toStringList(), arguments);
}

TEST(SingleInstance, NobodyListeningMeansThisLaunchRunsAndTakesOverAStaleSocket)
{
    const QString path = test::makeTempDir(QStringLiteral("instance")) + QStringLiteral("/corvallet.instance");
    EXPECT_FALSE(SingleInstance::forwardToRunningInstance({}, path, 200));
    // A socket file left by an instance that died.
    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance first;
    EXPECT_EQ(first.claim({}, path, SingleInstance::Patience{2000, 20}), SingleInstance::Launch::first);
    EXPECT_TRUE(first.isListening());
}

// The running instance is still starting up (its event loop not running
// yet): a later launch must neither take its socket over nor start beside
// it, however long the start-up takes.
TEST(SingleInstance, ASocketALiveInstanceListensOnIsNeverTakenOver)
{
    const QString path = test::makeTempDir(QStringLiteral("instance")) + QStringLiteral("/corvallet.instance");
    SingleInstance running;
    ASSERT_TRUE(running.listen(path));
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);

    // Nobody answers while the running one starts up.
    EXPECT_FALSE(SingleInstance::forwardToRunningInstance({}, path, 200));
    SingleInstance later;
    EXPECT_FALSE(later.listen(path));
    EXPECT_FALSE(later.isListening());

    // The running instance still owns its socket once its loop runs.
    std::atomic<int> answer{-1};
    std::thread next([&] { answer = SingleInstance::forwardToRunningInstance({QStringLiteral("a")}, path) ? 1 : 0; });
    EXPECT_TRUE(test::waitUntil([&] { return answer != -1; }));
    next.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return received.count() >= 1; }));
    EXPECT_EQ(received.last().first().toStringList(), QStringList{QStringLiteral("a")});
}

TEST(SingleInstance, ALaterLaunchWaitsForTheInstanceThatHoldsTheLock)
{
    const QString path = test::makeTempDir(QStringLiteral("instance")) + QStringLiteral("/corvallet.instance");
    SingleInstance running;
    ASSERT_EQ(running.claim({}, path), SingleInstance::Launch::first);
    ASSERT_TRUE(running.holdsLock());
    ASSERT_TRUE(running.isListening());
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);

    const QStringList arguments{QStringLiteral("corvallet://join/AB-12")};
    std::atomic<int> launch{-1};
    std::thread later([&] {
        SingleInstance instance;
        launch = int(instance.claim(arguments, path, SingleInstance::Patience{60000, 20}));
    });
    // The running instance's start-up keeps its thread busy for many of the
    // later launch's looks; only then does its loop answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(launch.load(), -1);
    EXPECT_TRUE(test::waitUntil([&] { return launch != -1; }));
    later.join();
    EXPECT_EQ(launch.load(), int(SingleInstance::Launch::handedOver));
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.first().first().toStringList(), arguments);
}

TEST(SingleInstance, AnInstanceThatEndsWhileALaterLaunchWaitsLeavesItTheLock)
{
    const QString path = test::makeTempDir(QStringLiteral("instance")) + QStringLiteral("/corvallet.instance");
    auto running = std::make_unique<SingleInstance>();
    ASSERT_EQ(running->claim({}, path), SingleInstance::Launch::first);

    std::atomic<int> launch{-1};
    std::atomic<bool> listening{false};
    std::thread later([&] {
        SingleInstance instance;
        launch = int(instance.claim({}, path, SingleInstance::Patience{60000, 20}));
        listening = instance.isListening() && instance.holdsLock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    running.reset();  // ends without ever answering
    EXPECT_TRUE(test::waitUntil([&] { return launch != -1; }));
    later.join();
    EXPECT_EQ(launch.load(), int(SingleInstance::Launch::first));
    EXPECT_TRUE(listening.load());
}

TEST(SingleInstance, MalformedOrOversizedMessagesAreDropped)
{
    const QString path = test::makeTempDir(QStringLiteral("instance")) + QStringLiteral("/corvallet.instance");
    SingleInstance running;
    ASSERT_TRUE(running.listen(path));
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);

    for (const QByteArray& message : {QByteArray("{\"not\":\"a list\"}\n"), QByteArray(70 * 1024, 'x')}) {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
        socket.write(message);
        EXPECT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(received.count(), 0);
}

TEST(SingleInstance, ArgumentsBecomeFilesAndLinks)
{
    const QList<QUrl> urls = SingleInstance::urlsFromArguments(
        {QStringLiteral("--verbose"), QStringLiteral("shows/../Hamlet.qvshow"), QStringLiteral("/media/take.MOV"),
         QStringLiteral("CORVALLET://join/ab-12"), QStringLiteral("file:///tmp/a%20b.qvshow"), QString()},
        QStringLiteral("/home/op"));
    ASSERT_EQ(urls.size(), 4);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(QStringLiteral("/home/op/Hamlet.qvshow")));
    EXPECT_EQ(urls[1], QUrl::fromLocalFile(QStringLiteral("/media/take.MOV")));
    EXPECT_EQ(urls[2].scheme().toLower(), QStringLiteral("corvallet"));
    EXPECT_EQ(urls[3].toLocalFile(), QStringLiteral("/tmp/a b.qvshow"));
}

}  // namespace SingleInstanceTest_cpp
