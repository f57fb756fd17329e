// One instance per user: a later launch hands its files and links to the
// running one over a local socket, and waits for one that is still ending.
#include "app/managers/SingleInstance.h"

#include "support/DyingProcess.h"
#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace SingleInstanceTest_cpp {

using namespace corvallet;

// What a later launch tells the person, gathered from the thread it claims on.
class Notices {
public:
    std::function<void(const QString&)> handler()
    {
        return [this](const QString& notice) {
            {
                std::lock_guard held(m_lock);
                m_said.append(notice);
            }
            m_changed.notify_all();
        };
    }
    // Waits, without running this thread's event loop, for a notice holding
    // `text`; `limit` bounds a hung test.
    std::optional<QString> waitFor(const QString& text, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        std::unique_lock held(m_lock);
        std::optional<QString> found;
        m_changed.wait_for(held, limit, [&] {
            for (const QString& notice : m_said) {
                if (notice.contains(text))
                    found = notice;
            }
            return found.has_value();
        });
        return found;
    }
    std::string all()
    {
        std::lock_guard held(m_lock);
        return m_said.join(QLatin1Char('\n')).toStdString();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    QStringList m_said;
};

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

// The running instance's main thread is held (it runs no event loop): the
// later launch says at once that it waits for it, and hands over its
// arguments once the instance answers.
TEST(SingleInstance, ALaterLaunchSaysItWaitsForAnInstanceThatHasNotAnswered)
{
    const QString path = test::makeTempDir(QStringLiteral("instance")) + QStringLiteral("/corvallet.instance");
    SingleInstance running;
    ASSERT_EQ(running.claim({}, path), SingleInstance::Launch::first);
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);

    Notices notices;
    const QStringList arguments{QStringLiteral("corvallet://join/AB-12")};
    std::atomic<int> launch{-1};
    std::thread later([&] {
        SingleInstance instance;
        instance.setNoticeHandler(notices.handler());
        launch = int(instance.claim(arguments, path, SingleInstance::Patience{60000, 20, 200}));
    });
    const std::optional<QString> waiting = notices.waitFor(QStringLiteral("has not answered yet"));
    ASSERT_TRUE(waiting) << notices.all();
    EXPECT_TRUE(waiting->contains(QStringLiteral("on this computer"))) << waiting->toStdString();
    EXPECT_TRUE(waiting->contains(QStringLiteral("up to 1 minute"))) << waiting->toStdString();
    // Nothing has answered yet: the launch still waits.
    EXPECT_EQ(launch.load(), -1);
    EXPECT_TRUE(test::waitUntil([&] { return launch != -1; }));
    later.join();
    EXPECT_EQ(launch.load(), int(SingleInstance::Launch::handedOver));
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.first().first().toStringList(), arguments);
}

// A process that took the instance's lock and socket as an instance does,
// with a file of the FAT drive open (support/DyingProcess.h).
class DyingInstance : public test::DyingProcess {
public:
    DyingInstance(const QString& path, const QString& driveFile, Wait wait = Wait::inClose,
                  const QString& secondDriveFile = {})
        : test::DyingProcess(
              driveFile,
              [lockFile = QFile::encodeName(SingleInstance::lockPath(path)),
                                         socketFile = QFile::encodeName(path)] {
              sockaddr_un address{};
              address.sun_family = AF_UNIX;
              if (socketFile.size() >= qsizetype(sizeof address.sun_path))
                  return false;
              std::memcpy(address.sun_path, socketFile.constData(), std::size_t(socketFile.size()));
              const int lock = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
              if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0)
                  return false;
              const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
              return server >= 0
                     && ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                     && ::listen(server, 8) == 0;
              },
              wait, secondDriveFile)
    {
    }
};

// The last instance was killed while it closed a file of a drive that does
// not answer (the fusefat daemon stopped): it stays in the kernel with the
// lock and its socket until the drive answers. A later launch says so at
// once, naming the drive's folder; one that may wait only a moment then says
// it still has not ended, and one that waits starts by itself as soon as the
// killed instance is gone.
TEST(SingleInstance, ALaterLaunchSaysTheLastInstanceIsStillEndingAndStartsOnceItIsGone)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    // Asked while the drive answers.
    const QString drive = QFileInfo(test::fatDriveFolder()).canonicalFilePath();
    ASSERT_FALSE(drive.isEmpty());
    const QString path = test::makeTempDir(QStringLiteral("instance")) + QStringLiteral("/corvallet.instance");

    DyingInstance last(path, drive + QStringLiteral("/movie.mov"));
    ASSERT_TRUE(last.started());
    // However the test ends, the drive answers again before the killed
    // instance is reaped.
    const auto driveBack = qScopeGuard([&] { daemon.resume(); });
    daemon.stop();
    ASSERT_TRUE(last.closeTheDrivesFile());
    ASSERT_TRUE(last.killAndWaitUntilStuck());

    {
        Notices notices;
        SingleInstance brief;
        brief.setNoticeHandler(notices.handler());
        EXPECT_EQ(brief.claim({}, path, SingleInstance::Patience{60000, 20, 2000, 1000}),
                  SingleInstance::Launch::stillEnding);
        EXPECT_FALSE(brief.holdsLock());
        EXPECT_FALSE(brief.isListening());
        const std::optional<QString> bound = notices.waitFor(QStringLiteral("still has not ended after 1 second"));
        ASSERT_TRUE(bound) << notices.all();
        EXPECT_TRUE(bound->contains(QDir::toNativeSeparators(drive))) << bound->toStdString();
    }

    Notices notices;
    std::atomic<int> launch{-1};
    std::atomic<bool> isTheInstance{false};
    std::thread later([&] {
        SingleInstance instance;
        instance.setNoticeHandler(notices.handler());
        launch = int(instance.claim({QStringLiteral("corvallet://join/AB-12")}, path));
        isTheInstance = instance.holdsLock() && instance.isListening();
    });
    const auto joined = qScopeGuard([&] {
        daemon.resume();
        if (later.joinable())
            later.join();
    });
    // The limit is the launch's promise to say it within 2 s.
    const std::optional<QString> ending =
        notices.waitFor(QStringLiteral("still ending"), std::chrono::seconds(2));
    ASSERT_TRUE(ending) << notices.all();
    EXPECT_TRUE(ending->contains(QStringLiteral("on this computer"))) << ending->toStdString();
    EXPECT_TRUE(ending->contains(QStringLiteral("held up by the folder ") + QDir::toNativeSeparators(drive)))
        << ending->toStdString();
    EXPECT_TRUE(ending->contains(QStringLiteral("goes on by itself once it is gone"))) << ending->toStdString();
    // The killed instance still holds the lock: the launch waits.
    EXPECT_EQ(launch.load(), -1);

    daemon.resume();
    ASSERT_TRUE(last.reap());
    EXPECT_TRUE(test::waitUntil([&] { return launch != -1; }, std::chrono::seconds(60)));
    EXPECT_EQ(launch.load(), int(SingleInstance::Launch::first));
    EXPECT_TRUE(notices.waitFor(QStringLiteral("has ended; starting"))) << notices.all();
    later.join();
    EXPECT_TRUE(isTheInstance.load());
}

// The last instance was killed while it opened a file of a share by its
// path: the share's server read the open and waits in turn on its own disk
// (a second FAT drive whose image lies on the first, whose daemon is
// stopped) for the folder's entries. The killed instance stays in the kernel inside that open and
// holds no file of the share open: a later launch names the folder of the
// path the open names.
TEST(SingleInstance, TheStillEndingNoticeNamesTheFolderOfThePathTheStuckCallNames)
{
    CORVALLET_RUN_ON_FAT_DRIVE(32);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    test::FatImageMount share(QStringLiteral("share"), 16, test::fatDriveFolder());
    ASSERT_TRUE(share.mount(QStringLiteral("rw+"))) << share.failure().toStdString();
    // The folder's own entries lie far from the image's start (past a file
    // of 6 MiB), beyond any read-ahead of what the share reads as it mounts.
    {
        QFile filler(share.folder() + QStringLiteral("/filler.bin"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        ASSERT_EQ(filler.write(QByteArray(6 * 1024 * 1024, '\0')), 6 * 1024 * 1024);
    }
    ASSERT_TRUE(QDir().mkpath(share.folder() + QStringLiteral("/Act 1")));
    // Mounted again, the share's server has read none of the folder, nor has
    // the first drive's cache kept it: its server reads it from the first
    // drive once asked.
    ASSERT_TRUE(share.mount(QStringLiteral("rw+"))) << share.failure().toStdString();
    const QString folder = QFileInfo(share.folder()).canonicalFilePath() + QStringLiteral("/Act 1");
    ASSERT_TRUE(QFileInfo(QFileInfo(share.folder()).canonicalFilePath()).isDir());
    const QString path = test::makeTempDir(QStringLiteral("instance")) + QStringLiteral("/corvallet.instance");

    DyingInstance last(path, folder + QStringLiteral("/Take_2.mp4"), DyingInstance::Wait::inOpen);
    ASSERT_TRUE(last.started());
    const auto driveBack = qScopeGuard([&] { daemon.resume(); });
    daemon.stop();
    ASSERT_TRUE(last.openTheDrivesFile()) << "the open did not wait for the share";
    // The share's server took the open: it reads the folder from its disk.
    ASSERT_TRUE(test::waitUntil([&] { return share.waitsOnItsImage(); }, std::chrono::seconds(60)))
        << "the share's server did not wait on its disk";
    ASSERT_TRUE(last.killAndWaitUntilStuck());

    Notices notices;
    SingleInstance later;
    later.setNoticeHandler(notices.handler());
    EXPECT_EQ(later.claim({}, path, SingleInstance::Patience{60000, 20, 2000, 1000}),
              SingleInstance::Launch::stillEnding);
    const std::optional<QString> bound = notices.waitFor(QStringLiteral("still has not ended after 1 second"));
    ASSERT_TRUE(bound) << notices.all();
    EXPECT_TRUE(bound->contains(QStringLiteral("the folder ") + QDir::toNativeSeparators(folder) + QLatin1Char(',')))
        << bound->toStdString();

    daemon.resume();
    EXPECT_TRUE(last.reap());
}

// The last instance was killed while two of its threads closed files of two
// drives that do not answer: a later launch names both folders, each once,
// as it says the instance is still ending and once it gives up waiting.
TEST(SingleInstance, TheStillEndingNoticeNamesEveryFolderTheInstanceWaitsOn)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    test::FatImageMount mirror(QStringLiteral("mirror"), 16);
    ASSERT_TRUE(mirror.mount(QStringLiteral("rw+"))) << mirror.failure().toStdString();
    // Asked while the drives answer.
    const QString drive = QFileInfo(test::fatDriveFolder()).canonicalFilePath();
    const QString other = QFileInfo(mirror.folder()).canonicalFilePath();
    ASSERT_FALSE(drive.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    const QString path = test::makeTempDir(QStringLiteral("instance")) + QStringLiteral("/corvallet.instance");

    DyingInstance last(path, drive + QStringLiteral("/Take_1.mp4"), DyingInstance::Wait::inClose,
                       other + QStringLiteral("/Take_1.mp4"));
    ASSERT_TRUE(last.started());
    const auto drivesBack = qScopeGuard([&] {
        daemon.resume();
        mirror.resume();
    });
    daemon.stop();
    mirror.stop();
    ASSERT_TRUE(last.closeTheDrivesFile()) << "both closes did not wait for their drives";
    ASSERT_TRUE(last.killAndWaitUntilStuck());

    Notices notices;
    SingleInstance later;
    later.setNoticeHandler(notices.handler());
    EXPECT_EQ(later.claim({}, path, SingleInstance::Patience{60000, 20, 2000, 1000}),
              SingleInstance::Launch::stillEnding);
    const std::optional<QString> ending = notices.waitFor(QStringLiteral("still ending"));
    const std::optional<QString> bound = notices.waitFor(QStringLiteral("still has not ended after 1 second"));
    ASSERT_TRUE(ending) << notices.all();
    ASSERT_TRUE(bound) << notices.all();
    for (const QString& notice : {*ending, *bound}) {
        EXPECT_TRUE(notice.contains(QStringLiteral("held up by the folders "))) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QStringLiteral(", which do not answer"))) << notice.toStdString();
        for (const QString& folder : {drive, other})
            EXPECT_EQ(notice.count(QRegularExpression(QRegularExpression::escape(QDir::toNativeSeparators(folder))
                                                      + QStringLiteral("[ ,]"))),
                      1)
                << notice.toStdString() << "\nshould name once: " << folder.toStdString();
    }

    daemon.resume();
    mirror.resume();
    EXPECT_TRUE(last.reap());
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
