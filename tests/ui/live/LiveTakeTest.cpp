// One take of the live screen and the cue manager it saves through.
#include "ui/live/LiveTake.h"

#include "cues/CueBackupStore.h"
#include "cues/CueManager.h"
#include "foundation/SerialQueue.h"
#include "model/SessionFilename.h"
#include "model/SidecarData.h"
#include "model/TakeCompanionFiles.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

#include <malloc.h>

#include <memory>

namespace LiveTakeTest_cpp {

using namespace corvallet;

namespace {

// Freed memory is filled while a case runs, so a use of a gone object shows.
struct FreedMemoryFilled {
    FreedMemoryFilled() { mallopt(M_PERTURB, 0x5a); }
    ~FreedMemoryFilled() { mallopt(M_PERTURB, 0); }
};

}  // namespace

// A take detached from the cue manager (another take began there) saves the
// record it kept through the disk queue and then the cue manager. When the
// application goes in between (the manager destroyed, the take still held by
// work queued for the main thread), the save is let go: nothing of it reaches
// the gone manager, whose metadata queue would otherwise be started again on
// freed memory.
TEST(LiveTake, AFinalSaveWhoseCueManagerWentMeanwhileIsLetGo)
{
    const FreedMemoryFilled filled;
    const QDir dir(test::makeTempDir(QStringLiteral("live-take")));
    const QString movie = dir.filePath(QStringLiteral("HAMLET_1.mp4"));
    {
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a movie");
    }
    auto cues = std::make_unique<CueManager>();
    SidecarData fresh;
    fresh.recordingDate = QDateTime::currentDateTimeUtc();
    cues->beginTake(fresh, CueManager::recoveryURLForTake(movie));
    auto take = std::make_shared<LiveTake>(*cues, SessionFilename{}, movie);
    take->detach();
    ASSERT_FALSE(take->isHeldByCueManager());
    ASSERT_TRUE(take->record());

    bool answered = false;
    take->saveFinalRecord(movie, 25.0, [&](const CueManager::MetadataSaveResult&) { answered = true; });
    // The take's disk queue step is done and its main-thread step posted.
    std::atomic<bool> stepped{false};
    take->onDisk([&stepped] { stepped = true; });
    ASSERT_TRUE(test::waitUntil([&] { return stepped.load(); }));
    cues.reset();
    test::processEvents();
    test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    test::processEvents();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(QFile::exists(TakeCompanionFiles::sidecarPath(movie)));
}


// A take whose folder was removed while it recorded: its cues cannot go
// beside the movie, so they go to the application's own cue backup (the
// removed folder is not made again), and the failure says where they are.
TEST(LiveTake, TheCuesOfATakeWhoseFolderWentGoToTheApplicationsBackup)
{
    const QDir dir(test::makeTempDir(QStringLiteral("live-take-gone")));
    const QString takeFolder = dir.filePath(QStringLiteral("Takes"));
    ASSERT_TRUE(QDir().mkpath(takeFolder));
    const QString movie = takeFolder + QStringLiteral("/HAMLET_2.mp4");
    const QString appData = dir.filePath(QStringLiteral("app-data"));
    CueManager cues;
    cues.setCueBackupStore(CueBackupStore(appData));
    SidecarData fresh;
    fresh.recordingDate = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 3; ++i) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.videoTimestamp = 1.0 + i;
        cue.cueNumber = i + 1;
        cue.pageNumber = 1;
        cue.wallClockTime = fresh.recordingDate;
        fresh.cues.append(cue);
    }
    cues.beginTake(fresh, CueManager::recoveryURLForTake(movie));
    cues.setCues(fresh.cues);
    auto take = std::make_shared<LiveTake>(cues, SessionFilename{}, movie);
    ASSERT_EQ(take->record()->cues.size(), 3);
    // The take's journal may still be adding its file while the folder goes.
    ASSERT_TRUE(test::waitUntil([&] { return QDir(takeFolder).removeRecursively(); }, std::chrono::seconds(30)));

    std::optional<QString> failure;
    take->saveRecordBeside(movie, [&](const QString& message) { failure = message; });
    ASSERT_TRUE(test::waitUntil([&] { return failure.has_value(); }, std::chrono::seconds(30)));
    const QString prefix = QStringLiteral("They are in the application's cue backup: ");
    const qsizetype at = failure->indexOf(prefix);
    ASSERT_GE(at, 0) << failure->toStdString();
    EXPECT_FALSE(failure->contains(QStringLiteral("either")));
    const QString kept = failure->mid(at + prefix.size());
    EXPECT_TRUE(kept.startsWith(CueBackupStore::applicationFolder(movie, appData))) << kept.toStdString();
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Expected<SidecarData> saved = SidecarData::decode(file.readAll());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->cues.size(), fresh.cues.size());
    for (qsizetype i = 0; i < fresh.cues.size(); ++i)
        EXPECT_EQ(saved->cues[i].id, fresh.cues[i].id);
    EXPECT_FALSE(QFileInfo::exists(takeFolder));
}

}  // namespace LiveTakeTest_cpp
