#include "support/JackCycleWatch.h"
#include "support/JackDummyServer.h"
#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace JackTestServerTest_cpp {

using namespace corvallet;

namespace {
constexpr const char* kRegistryChild = "CORVALLET_JACK_REGISTRY_CHILD";
}  // namespace

// Eight JACK servers killed without their shutdown fill the registry's eight
// slots; a test server still starts, whatever else runs. In a registry of its
// own: /dev/shm and JACK's registry lock are the re-run's (a mount and IPC
// namespace of its own), so the program's other servers are untouched.
TEST(JackTestServerRegistry, ATestServerStartsAfterEightServersWereKilledWithoutTheirShutdown)
{
    if (qEnvironmentVariableIsEmpty(kRegistryChild)) {
        const test::NamespaceRun run = test::rerunCurrentTestInNamespace(
            QStringLiteral("-mi"), QStringLiteral("mount"), QStringLiteral("mount -t tmpfs -o mode=1777 tmpfs /dev/shm"),
            {}, kRegistryChild, QStringLiteral("1"));
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    for (int i = 0; i < 8; ++i) {
        test::JackDummyServer killed;
        ASSERT_TRUE(killed.isRunning()) << "server " << i << ": " << killed.failure();
        killed.killServer();
    }
    test::JackDummyServer server;
    EXPECT_TRUE(server.isRunning()) << server.failure();
}

// A test program's JACK server lives in a /dev/shm and System V IPC of the
// program's own: its socket, semaphores and shared memory are nowhere in the
// /dev/shm of the process that started the program (CTest, a shell), where
// the machine's other JACK servers live, and the registry's lock is not
// theirs either.
TEST(JackTestServerPrivacy, ATestServerIsNotInTheSharedMemoryOfTheProcessThatStartedTheProgram)
{
    test::JackDummyServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure();
    const QString name = qEnvironmentVariable("JACK_DEFAULT_SERVER");
    const QString outside = QStringLiteral("/proc/%1/root").arg(::getppid());
    if (!QFileInfo(outside + QStringLiteral("/dev/shm")).isDir())
        CORVALLET_MISSING() << "the /dev/shm of the process that started this program cannot be read here ("
                            << outside.toStdString() << " needs root)";
    const QDir shm(QStringLiteral("/dev/shm"));
    const QStringList own = shm.entryList({QStringLiteral("jack_") + name + QStringLiteral("_*"),
                                           QStringLiteral("jack_sem.*_") + name + QStringLiteral("_*")},
                                          QDir::Files | QDir::System);
    ASSERT_GE(own.size(), 2) << "the server's socket and semaphores are not in /dev/shm";
    for (const QString& entry : own)
        EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/dev/shm/") + entry)) << entry.toStdString();
    // Its registry and shared memory are another file than the parent's.
    for (const char* file : {"/dev/shm", "/dev/shm/jack-shm-registry"}) {
        struct stat here {};
        struct stat there {};
        ASSERT_EQ(::stat(file, &here), 0) << file;
        if (::stat((outside + QString::fromLatin1(file)).toLocal8Bit().constData(), &there) == 0) {
            EXPECT_FALSE(here.st_dev == there.st_dev && here.st_ino == there.st_ino) << file;
        }
    }
    // "ipc:[<inode>]"
    const auto ipc = [](const std::string& process) {
        char target[64] = {};
        const ssize_t length = ::readlink(("/proc/" + process + "/ns/ipc").c_str(), target, sizeof target - 1);
        return length > 0 ? std::string(target, std::size_t(length)) : std::string();
    };
    const std::string ownIpc = ipc("self");
    ASSERT_FALSE(ownIpc.empty());
    EXPECT_NE(ownIpc, ipc(std::to_string(::getppid())));
}

// A test client closed while its server is stalled (stopped, as one that
// hangs) leaves the test all the same, though libjack waits on the server's
// socket for the close; once the server goes on, the client is gone from it.
TEST(JackTestClientClose, AClientClosedWhileItsServerIsStalledHoldsUpNoTest)
{
    test::JackDummyServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure();
    auto watch = std::make_unique<test::JackCycleWatch>(QStringLiteral("stalled-close"), 1);
    ASSERT_TRUE(watch->failure().empty()) << watch->failure();
    const QString name = watch->name();
    ASSERT_TRUE(test::waitUntil([&] { return watch->cycles() > 10; }));
    server.pauseServer();
    std::atomic<bool> returned{false};
    std::thread closing([&] {
        watch.reset();
        returned = true;
    });
    // A hang guard: an unbounded close never returned while the server stayed stopped.
    const bool left = test::waitUntil([&] { return returned.load(); }, std::chrono::seconds(60));
    server.resumeServer();
    closing.join();
    EXPECT_TRUE(left) << "the close waited for the stalled server";
    EXPECT_TRUE(test::waitUntil([&] {
        QProcess lsp;
        lsp.start(QStringLiteral("jack_lsp"), {});
        lsp.waitForFinished(30000);
        const QByteArray ports = lsp.readAllStandardOutput();
        return ports.contains("system:") && !ports.contains((name + QLatin1Char(':')).toUtf8());
    }, std::chrono::seconds(60))) << "the client stayed on the server once it went on";
}

}  // namespace JackTestServerTest_cpp
