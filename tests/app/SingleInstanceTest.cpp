// One instance per user: a later launch hands its files and links to the
// running one over a local socket.
#include "app/SingleInstance.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>

#include <atomic>
#include <thread>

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
    EXPECT_TRUE(first.listen(path));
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
