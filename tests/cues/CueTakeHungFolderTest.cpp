// Two takes one after the other, the first in a folder that stops taking
// writes (a share whose server hangs: a FAT image served by fusefat in a
// mount namespace of its own, its daemon stopped), the second in a folder
// that takes them. The first take's journal, recovery write and final save
// wait for its folder; the second take's cues reach its journal, its
// recovery file and its final save land, and its journal's health is its
// own.
#include "CueTestSupport.h"

#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "support/FatDrive.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdio>

namespace CueTakeHungFolderTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

TEST(CueTakeHungFolder, TheNextTakeIsRecordedAndSavedWhileTheLastTakesFolderHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString hung = fatDriveFolder() + QStringLiteral("/Shows");
    ASSERT_TRUE(QDir().mkpath(hung));
    const QString local = makeTempDir();

    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.setCueBackupStore(CueBackupStore(makeTempDir()));
    // However the test ends, the folder answers again before the manager
    // lets its queues drain.
    const auto folderBack = qScopeGuard([&] { daemon.resume(); });
    QSignalSpy recorded(&manager, &CueManager::cueRecorded);

    // Take A, in the folder that is about to hang.
    const QString movieA = hung + QStringLiteral("/Take A.mov");
    const QString recoveryA = CueManager::recoveryURLForTake(movieA);
    manager.beginTake(takeRecord(), recoveryA);
    manager.liveTakeURL = movieA;
    manager.addCue({.cue = lxCue(1, 1), .source = CueSource::eos, .videoTime = 1, .cueList = 1});
    ASSERT_TRUE(waitUntil([&] { return recorded.count() == 1; }, std::chrono::seconds(30)));

    // The folder hangs: a cue, a recovery write and the stop's final save
    // of take A wait for it.
    daemon.stop();
    manager.addCue({.cue = lxCue(1, 2), .source = CueSource::eos, .videoTime = 2, .cueList = 1});
    manager.writeRecoveryFile(recoveryA);
    scheduler.advance(CueJournal::kStallLimit);
    ASSERT_TRUE(manager.cueJournalHealth().stalled);
    const QString journalA = manager.cueJournalPath();
    manager.stopRecoveryAutosave();
    std::optional<CueManager::MetadataSaveResult> savedA;
    manager.finalizeMetadata(movieA, std::nullopt, std::nullopt,
                             [&](CueManager::MetadataSaveResult result) { savedA = result; });

    // Take B, in a folder that takes writes.
    const QString movieB = local + QStringLiteral("/Take B.mov");
    const QString recoveryB = CueManager::recoveryURLForTake(movieB);
    manager.beginTake(takeRecord(60), recoveryB);
    manager.liveTakeURL = movieB;
    EXPECT_FALSE(manager.cueJournalHealth().troubled());
    EXPECT_NE(manager.cueJournalPath(), journalA);
    QList<QUuid> cuesB;
    for (int n = 1; n <= 3; ++n) {
        manager.addCue({.cue = lxCue(2, n), .source = CueSource::eos, .videoTime = double(n), .cueList = 1});
        cuesB.append(manager.cues().last().id);
    }
    // Every cue of B is called recorded, each once it is in B's journal.
    ASSERT_TRUE(waitUntil([&] { return recorded.count() == 4; }, std::chrono::seconds(60)))
        << recorded.count() - 1 << " of take B's 3 cues recorded while take A's folder hangs";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(recorded.at(i + 1).first().toUuid(), cuesB.at(i)) << i;
    const int recordedB = int(recorded.count()) - 1;
    const CueJournal::Replay journaled =
        CueJournal::replay(std::nullopt, CueJournal::pathFor(recoveryB), QStringLiteral("Take B.mov"));
    ASSERT_TRUE(journaled.record);
    ASSERT_EQ(journaled.record->cues.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(journaled.record->cues.at(i).id, cuesB.at(i)) << i;
    // Take A's stall is not take B's.
    scheduler.advance(CueJournal::kStallLimit * 2);
    EXPECT_FALSE(manager.cueJournalHealth().troubled());

    // B's recovery file lands, and so does its final save.
    manager.writeRecoveryFile(recoveryB);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(recoveryB); }, std::chrono::seconds(60)));
    EXPECT_EQ(SidecarData::decode(readAll(recoveryB))->cues.size(), 3);
    manager.stopRecoveryAutosave();
    std::optional<CueManager::MetadataSaveResult> savedB;
    manager.finalizeMetadata(movieB, std::nullopt, std::nullopt,
                             [&](CueManager::MetadataSaveResult result) { savedB = result; });
    ASSERT_TRUE(waitUntil([&] { return savedB.has_value(); }, std::chrono::seconds(60)))
        << "take B's final save waits for take A's folder";
    EXPECT_EQ(savedB->kind, CueManager::MetadataSaveResult::Kind::sidecar);
    const Expected<SidecarData> sidecarB = SidecarData::decode(readAll(local + QStringLiteral("/Take B_cues.json")));
    ASSERT_TRUE(sidecarB);
    ASSERT_EQ(sidecarB->cues.size(), 3);
    EXPECT_FALSE(QFileInfo::exists(recoveryB));
    EXPECT_FALSE(savedA.has_value());

    // A's folder comes back: its cue is called recorded late, its final
    // save lands, and B's health stays B's.
    daemon.resume();
    ASSERT_TRUE(waitUntil([&] { return savedA.has_value() && recorded.count() == 5; }, std::chrono::seconds(60)));
    EXPECT_EQ(savedA->kind, CueManager::MetadataSaveResult::Kind::sidecar);
    EXPECT_FALSE(manager.cueJournalHealth().troubled());
    std::printf("take B while take A's folder hung: %d of 3 cues recorded and in its journal, its recovery file "
                "and final save landed\n",
                recordedB);
}

}  // namespace

}  // namespace CueTakeHungFolderTest_cpp
