// The folders' queues: a folder served by a fusefat daemon that is stopped
// (a share whose server hangs) holds only the work queued for it; another
// folder's work runs meanwhile, each folder's results reach the main thread
// in the order asked, work past its bound is said on the main thread, and
// the held work ends once the folder answers.

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

namespace FolderQueuesTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::optional<FolderQueues::Busy> busyOf(const QString& folder)
{
    for (const FolderQueues::Busy& busy : FolderQueues::busy())
        if (busy.folder == folder)
            return busy;
    return std::nullopt;
}

}  // namespace

TEST(FolderQueues, TheFolderAPathNamesIsReadFromItsTextAlone)
{
    EXPECT_EQ(FolderQueues::folderOf(QStringLiteral("/media/drive/Reports/Gala.pdf")), QStringLiteral("/media/drive/Reports"));
    EXPECT_EQ(FolderQueues::folderOf(QStringLiteral("/media/drive//Reports/./Gala.pdf")), QStringLiteral("/media/drive/Reports"));
    EXPECT_EQ(FolderQueues::folderOf(QStringLiteral("/Gala.pdf")), QStringLiteral("/"));
}

TEST(FolderQueues, AFolderThatDoesNotAnswerHoldsOnlyItsOwnWork)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString hung = test::fatDriveFolder() + QStringLiteral("/Reports");
    ASSERT_TRUE(QDir().mkpath(hung));
    const QString healthy = test::makeTempDir(QStringLiteral("folder-queues"));
    daemon.stop();
    const auto back = qScopeGuard([&] { daemon.resume(); });

    // In the hung folder: a write past its bound, then one more.
    QStringList said;
    bool late = false;
    FolderQueues::runWithin(
        hung, 500ms,
        [hung] { (void)writeFile(hung + QStringLiteral("/first.pdf"), "first"); },
        [&late] { late = true; });
    FolderQueues::run(hung, [hung, &said] {
        const bool written = writeFile(hung + QStringLiteral("/second.pdf"), "second");
        runOnMain([&said, written] { said.append(written ? QStringLiteral("hung second") : QStringLiteral("hung failed")); });
    });
    // In the healthy folder: three writes, whose answers come in order.
    for (int n = 1; n <= 3; ++n)
        FolderQueues::run(healthy, [healthy, n, &said] {
            const bool written = writeFile(healthy + QStringLiteral("/%1.pdf").arg(n), QByteArray::number(n));
            runOnMain([&said, written, n] { said.append(QStringLiteral("healthy %1 %2").arg(n).arg(written)); });
        });
    ASSERT_TRUE(test::waitUntil([&] { return said.size() == 3; }, 60s)) << said.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(said, (QStringList{"healthy 1 1", "healthy 2 1", "healthy 3 1"}));
    for (int n = 1; n <= 3; ++n) {
        QFile file(healthy + QStringLiteral("/%1.pdf").arg(n));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray::number(n));
    }
    // The hung folder's work is said late on the main thread, is under way
    // there, and none of it is on Qt's global pool.
    ASSERT_TRUE(test::waitUntil([&] { return late; }, 60s));
    const std::optional<FolderQueues::Busy> held = busyOf(hung);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->queued, 2);
    EXPECT_TRUE(held->runningSince.has_value());
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    EXPECT_FALSE(busyOf(healthy)) << "a folder's queue is let go once nothing is queued for it";

    // Once the folder answers, its work ends in order and its queue goes.
    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return said.size() == 4; }, 60s));
    EXPECT_EQ(said.last(), QStringLiteral("hung second"));
    ASSERT_TRUE(test::waitUntil([&] { return !busyOf(hung); }, 60s));
    QFile second(hung + QStringLiteral("/second.pdf"));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("second"));
}

TEST(FolderQueues, AFutureCarriesTheResultOrTheErrorOfItsWork)
{
    const QString folder = test::makeTempDir(QStringLiteral("folder-future"));
    QFuture<int> answer = FolderQueues::future(folder, [] { return 42; });
    answer.waitForFinished();
    EXPECT_EQ(answer.result(), 42);
    QFuture<int> thrown = FolderQueues::future(folder, []() -> int { throw std::runtime_error("no disk"); });
    EXPECT_THROW(thrown.waitForFinished(), std::runtime_error);
}

}  // namespace FolderQueuesTest_cpp
