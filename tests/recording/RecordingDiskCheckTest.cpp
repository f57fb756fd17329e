/*
 * Checks how the output, mirror and temporary folders are measured, and the watch that repeats
 * this while it runs. RecordingDiskCheck::run is tried on real directories, with free space and
 * devices as the system gives them. The watch is given a manual scheduler and a scripted check
 * instead, so time moves only when a test advances it and a round can be held halfway. It asks for
 * the folders, runs the check off the main thread and announces the result through reportChanged,
 * unless the folders have changed meanwhile.
 */
#include "foundation/Clock.h"
#include "recording/RecordingDiskCheck.h"
#include "recording/RecordingDiskWatch.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace RecordingDiskCheckTest_cpp {

using namespace corvallet;
using MirrorFolder = RecordingDiskCheck::MirrorFolder;

TEST(RecordingDiskCheck, MeasuresTheOutputFolderOnlyWhenItIsThere)
{
    const QString root = test::makeTempDir();
    RecordingDiskCheck::Report missing = RecordingDiskCheck::run({root + QStringLiteral("/not-yet"), {}}, QString());
    // Output space is a plain number, 0 for a folder that is not there, while the temporary figure
    // is optional and stays empty when no path is given.
    EXPECT_EQ(missing.outputFreeBytes, 0);
    EXPECT_EQ(missing.mirror, MirrorFolder::notChosen);
    EXPECT_FALSE(missing.temporaryFreeBytes.has_value());

    RecordingDiskCheck::Report present = RecordingDiskCheck::run({root, {}}, root);
    EXPECT_GT(present.outputFreeBytes, 0);
    ASSERT_TRUE(present.temporaryFreeBytes.has_value());
    EXPECT_GT(*present.temporaryFreeBytes, 0);
}

TEST(RecordingDiskCheck, TellsWhatIsWrongWithTheMirrorFolder)
{
    const QString root = test::makeTempDir();
    const QString output = root + QStringLiteral("/output");
    const QString mirror = root + QStringLiteral("/mirror");
    const QString file = root + QStringLiteral("/a-file");
    ASSERT_TRUE(QDir().mkpath(output));
    ASSERT_TRUE(QDir().mkpath(mirror));
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    struct Case {
        QString mirror;
        MirrorFolder expected;
        bool measured;
    };
    // measured says whether a figure for free space comes back. A plain file lies on a disk too,
    // so it is measured although it cannot serve as the mirror.
    const Case cases[] = {
        {QString(), MirrorFolder::notChosen, false},
        {root + QStringLiteral("/unplugged/disk"), MirrorFolder::missing, false},
        {file, MirrorFolder::notAFolder, true},
        {mirror, MirrorFolder::ready, true},
    };
    for (const Case& c : cases) {
        const RecordingDiskCheck::Report report = RecordingDiskCheck::run({output, c.mirror}, QString());
        EXPECT_EQ(report.mirror, c.expected) << c.mirror.toStdString();
        EXPECT_EQ(report.mirrorFreeBytes.has_value(), c.measured) << c.mirror.toStdString();
    }

    if (::geteuid() != 0) {  // root may write anywhere
        const QString locked = root + QStringLiteral("/locked");
        ASSERT_TRUE(QDir().mkpath(locked));
        // The owner may still list and enter the folder but not write to it, which alone parts
        // notWritable from ready.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_EQ(RecordingDiskCheck::run({output, locked}, QString()).mirror, MirrorFolder::notWritable);
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// A mirror on the output folder's own disk is no backup; the output folder
// may not exist yet, its disk is where it will be made.
TEST(RecordingDiskCheck, NoticesAMirrorOnTheOutputFoldersDisk)
{
    const QString root = test::makeTempDir();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/mirror")));
    // Neither not-made-yet nor takes exists, so the disk has to be found from a folder above them,
    // here root, which also holds the mirror.
    const RecordingDiskCheck::Report same =
        RecordingDiskCheck::run({root + QStringLiteral("/not-made-yet/takes"), root + QStringLiteral("/mirror")}, QString());
    EXPECT_EQ(same.mirror, MirrorFolder::ready);
    EXPECT_TRUE(same.mirrorOnOutputDisk);

    // Another file system: /proc is never the disk of a temporary folder.
    const auto tempDevice = RecordingDiskCheck::deviceOf(root);
    const auto procDevice = RecordingDiskCheck::deviceOf(QStringLiteral("/proc/self"));
    ASSERT_TRUE(tempDevice && procDevice);
    // Makes sure that the two paths do lie on different devices before the check below relies on
    // it.
    ASSERT_NE(*tempDevice, *procDevice);
    const RecordingDiskCheck::Report other =
        RecordingDiskCheck::run({QStringLiteral("/proc/self"), root + QStringLiteral("/mirror")}, QString());
    EXPECT_FALSE(other.mirrorOnOutputDisk);
}

namespace {

// A check that runs where the watch puts it and can be held back.
struct ScriptedDiskCheck {
    // Guards hold and seen. The two atomics are read by the tests without it.
    std::mutex mutex;
    std::condition_variable released;
    bool hold = false;
    std::atomic<int> rounds{0};
    std::atomic<bool> ranOnMain{false};
    QList<RecordingDiskCheck::Folders> seen;

    // The returned function keeps a pointer to this object, so the script is declared before the
    // watch and outlives it.
    RecordingDiskWatch::Check check()
    {
        return [this](const RecordingDiskCheck::Folders& folders) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ranOnMain = true;
            std::unique_lock lock(mutex);
            // Noted before the wait, so a test can tell that a round has begun while it is still
            // held.
            seen.append(folders);
            // Waiting lets go of the mutex, so setHold can get in. With hold off, the round passes
            // straight through.
            released.wait(lock, [this] { return !hold; });
            RecordingDiskCheck::Report report;
            // The length of the output path times 1000 plus the number of the round, so a figure
            // tells where it came from: "/out" in the first round gives 4 * 1000 + 1 = 4001.
            report.outputFreeBytes = folders.output.size() * 1000 + (++rounds);
            return report;
        };
    }
    void setHold(bool on)
    {
        {
            std::lock_guard lock(mutex);
            hold = on;
        }
        // Called after the lock is dropped, so a woken round can take the mutex at once.
        released.notify_all();
    }
};

}  // namespace

TEST(RecordingDiskWatch, ChecksOffTheMainThreadEveryFiveSecondsWhileRunning)
{
    ManualScheduler scheduler;
    ScriptedDiskCheck disk;
    RecordingDiskWatch watch(scheduler, [] { return RecordingDiskCheck::Folders{QStringLiteral("/out"), {}}; }, disk.check());
    QSignalSpy published(&watch, &RecordingDiskWatch::reportChanged);

    watch.start();
    // The first round comes from start itself, as the scheduler has not been advanced yet.
    ASSERT_TRUE(test::waitUntil([&] { return published.count() == 1; }));
    EXPECT_FALSE(disk.ranOnMain);
    ASSERT_TRUE(watch.report().has_value());
    EXPECT_EQ(watch.report()->outputFreeBytes, 4001);

    // One millisecond short of five seconds, so the count must still be 1; the next millisecond
    // brings the second round.
    scheduler.advance(std::chrono::milliseconds(4999));
    test::processEvents();
    EXPECT_EQ(disk.rounds, 1);
    scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return published.count() == 2; }));
    EXPECT_EQ(watch.report()->outputFreeBytes, 4002);

    watch.stop();
    // Time for four more rounds, yet the count stays at 2 once the watch is stopped.
    scheduler.advance(std::chrono::seconds(20));
    test::processEvents();
    EXPECT_EQ(disk.rounds, 2);
}

// A slow disk must not put the old folder's figures under the new folder.
TEST(RecordingDiskWatch, ARoundForFoldersNoLongerShownIsNotPublished)
{
    ManualScheduler scheduler;
    ScriptedDiskCheck disk;
    QString output = QStringLiteral("/old");
    // The function reads output by reference each time it is asked, so a later change of the
    // folder reaches the watch without telling it.
    RecordingDiskWatch watch(scheduler, [&] { return RecordingDiskCheck::Folders{output, {}}; }, disk.check());
    QSignalSpy published(&watch, &RecordingDiskWatch::reportChanged);

    disk.setHold(true);
    watch.start();
    // The folder may change only once the first round is under way with /old; changed sooner,
    // there would be no outdated round to drop.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(disk.mutex);
        return disk.seen.size() == 1;
    }));
    output = QStringLiteral("/newer");
    // Asked for while the first round is still held. Both rounds finish after the release, but
    // only the one for /newer may be published.
    watch.checkNow();
    disk.setHold(false);
    ASSERT_TRUE(test::waitUntil([&] { return disk.rounds == 2; }));
    ASSERT_TRUE(test::waitUntil([&] { return published.count() >= 1; }));
    test::processEvents();
    EXPECT_EQ(published.count(), 1);
    // "/newer" has six characters and finished second: 6 * 1000 + 2 = 6002. The dropped round for
    // "/old" would have shown 4001.
    EXPECT_EQ(watch.report()->outputFreeBytes, 6002);
}

}  // namespace RecordingDiskCheckTest_cpp
