// The live take's recovery file is written off the main thread, on the
// metadata queue, and the last write asked for before the take stops lands.

#include "CueTestSupport.h"

#include "cues/CueManager.h"
#include "cues/CueMetadataWriter.h"
#include "foundation/Clock.h"

#include <QFile>
#include <QUuid>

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

// Each recovery write holds the whole take as it is then, while cues only
// come in (each write sends the new ones) and after a cue already taken is
// changed (the write sends the list again).
TEST(RecoverySaveQueue, EachWriteHoldsTheWholeTakeAsItGrowsAndChanges)
{
    ManualScheduler scheduler;
    const QString recovery = makeTempDir() + QStringLiteral("/take.recovery.json");
    CueManager manager(scheduler);
    manager.beginTake(takeRecord(), recovery);
    const auto onDisk = [&]() -> QList<CueEvent> {
        scheduler.advance(CueManager::kRecoveryFlushBound);
        EXPECT_TRUE(settleRecoverySaves(manager));
        const Expected<SidecarData> record = SidecarData::decode(readAll(recovery));
        EXPECT_TRUE(record);
        return record ? record->cues : QList<CueEvent>{};
    };
    int number = 0;
    const auto addLX = [&](int count) {
        for (int i = 0; i < count; ++i, ++number)
            manager.addCue({.cue = lxCue(1, number + 1), .source = CueSource::eos, .videoTime = 3.0 * number,
                            .cueList = 1});
    };
    addLX(3);
    EXPECT_EQ(cueIds(onDisk()), cueIds(manager.cues()));
    manager.addCue({.cue = lxCue(1, 50), .source = CueSource::qlab, .uniqueID = QStringLiteral("m1"),
                    .videoTime = 10});
    addLX(2);
    EXPECT_EQ(cueIds(onDisk()), cueIds(manager.cues()));
    ASSERT_EQ(manager.cues().size(), 6);
    manager.setMediaCueDuration(QStringLiteral("m1"), 5);
    addLX(1);
    const QList<CueEvent> changed = onDisk();
    EXPECT_EQ(cueIds(changed), cueIds(manager.cues()));
    ASSERT_EQ(changed.size(), 7);
    EXPECT_EQ(changed.at(3).endVideoTimestamp, std::optional<double>(15));
    addLX(2);
    EXPECT_EQ(cueIds(onDisk()), cueIds(manager.cues()));
    manager.stopRecoveryAutosave();
}

// A write that builds on cues its queue does not hold (another file's, or
// more than its last write held) writes nothing and says so.
TEST(RecoverySaveQueue, AWriteOnCuesTheQueueDoesNotHoldChangesNothing)
{
    const QString recovery = makeTempDir() + QStringLiteral("/take.recovery.json");
    CueMetadataWriter writer;
    const auto write = [&](const std::function<void(std::function<void(const Expected<void>&)>)>& ask) {
        std::optional<Expected<void>> outcome;
        ask([&](const Expected<void>& written) { outcome = written; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
        return outcome.value_or(Expected<void>{});
    };
    SidecarData take = takeRecord();
    take.cues = {cueAt(1), cueAt(2)};
    const QList<CueEvent> more = {cueAt(3)};
    EXPECT_FALSE(write([&](auto done) { writer.writeRecovery(takeRecord(), recovery, 0, more, done); }));
    EXPECT_FALSE(QFile::exists(recovery));
    EXPECT_TRUE(write([&](auto done) { writer.writeRecovery(take, recovery, done); }));
    EXPECT_TRUE(write([&](auto done) { writer.writeRecovery(takeRecord(), recovery, 2, more, done); }));
    const QList<QUuid> three = cueIds(take.cues + more);
    EXPECT_EQ(cueIds(SidecarData::decode(readAll(recovery))->cues), three);
    const Expected<void> refused = write([&](auto done) { writer.writeRecovery(takeRecord(), recovery, 2, more, done); });
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.contains(recovery)) << refused.error().message.toStdString();
    EXPECT_EQ(cueIds(SidecarData::decode(readAll(recovery))->cues), three);
    // Refused once, it takes only a whole list again.
    EXPECT_FALSE(write([&](auto done) { writer.writeRecovery(takeRecord(), recovery, 3, more, done); }));
    EXPECT_TRUE(write([&](auto done) { writer.writeRecovery(take, recovery, done); }));
    EXPECT_EQ(cueIds(SidecarData::decode(readAll(recovery))->cues), cueIds(take.cues));
}

}  // namespace RecoverySaveQueueTest_cpp
