// The live take's recovery file is written off the main thread, on the
// metadata queue, and the last write asked for before the take stops lands.

#include "CueTestSupport.h"

#include "cues/CueManager.h"
#include "foundation/Clock.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace RecoverySaveQueueTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

// The write's temporary file is a pipe that no one reads yet: a write on the
// main thread would hold it until the helper below gives up waiting.
TEST(RecoverySaveQueue, TheFlushNeverWaitsForTheDiskOnTheMainThread)
{
    ManualScheduler scheduler;
    const QString folder = makeTempDir();
    const QString recovery = folder + QStringLiteral("/take.recovery.json");
    const QByteArray pipe = QFile::encodeName(folder + QStringLiteral("/.tmp_take.recovery.json"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0644), 0);

    std::atomic<bool> released{false};
    std::atomic<bool> stop{false};
    QByteArray written;
    // Opens the pipe for reading (letting a blocked writer go on) when told,
    // or after a long wait at the latest; then reads what was written.
    std::thread reader([&] {
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        while (!stop && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(5ms);
        released = true;
        const int fd = ::open(pipe.constData(), O_RDONLY);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            written.append(buffer, qsizetype(n));
        if (fd >= 0)
            ::close(fd);
    });

    {
        CueManager manager(scheduler);
        manager.beginTake(takeRecord(), recovery);
        manager.addCue({.cue = lxCue(1, 7), .source = CueSource::eos, .videoTime = 1, .cueList = 1});
        scheduler.advance(900ms);
        // Back on the main thread while the write still waits for its reader.
        EXPECT_FALSE(released.load());
        stop = true;
        reader.join();
        EXPECT_TRUE(settleRecoverySaves(manager));
    }
    const Expected<SidecarData> record = SidecarData::decode(written);
    ASSERT_TRUE(record) << written.toStdString();
    ASSERT_EQ(record->cues.size(), 1);
    EXPECT_EQ(record->cues.first().cueNumber, 7);
}

// The take stops: its last write is asked for and the manager goes at once,
// as at quit; the write still lands, after the earlier ones.
TEST(RecoverySaveQueue, TheLastWriteBeforeTheStopIsOnDisk)
{
    ManualScheduler scheduler;
    const QString folder = makeTempDir();
    const QString recovery = folder + QStringLiteral("/take.recovery.json");
    {
        CueManager manager(scheduler);
        manager.beginTake(takeRecord(), recovery);
        for (int n = 1; n <= 3; ++n) {
            manager.addCue({.cue = lxCue(1, n), .source = CueSource::eos, .videoTime = double(n), .cueList = 1});
            scheduler.advance(900ms);
        }
        manager.addCue({.cue = lxCue(1, 4), .source = CueSource::eos, .videoTime = 4, .cueList = 1});
        manager.writeRecoveryFile(recovery);
        manager.stopRecoveryAutosave();
    }
    const Expected<SidecarData> record = SidecarData::decode(readAll(recovery));
    ASSERT_TRUE(record);
    ASSERT_EQ(record->cues.size(), 4);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(record->cues[n - 1].cueNumber, n);
}

}  // namespace RecoverySaveQueueTest_cpp
