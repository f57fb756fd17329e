// One take of the live screen and the cue manager it saves through.
#include "ui/live/LiveTake.h"
#include "LiveTakeFixture.h"

#include "cues/CueBackupStore.h"
#include "cues/CueManager.h"
#include "foundation/SerialQueue.h"
#include "model/SessionFilename.h"
#include "model/SidecarData.h"
#include "model/TakeCompanionFiles.h"
#include "recorder/TakeRecordWrites.h"
#include "support/FatDrive.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <malloc.h>

#include <memory>
#include <optional>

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

// The records of takes given up on a share whose server hangs (fusefat, its
// daemon stopped): each goes into the application's cue backup at once, the
// share's writes (the records and each take's own disk work) wait on its
// folder's one queue (one thread waiting on the
// share however many takes, as many waiting as the folder's room and the
// rest refused at once, said, their takes left marked), the first not
// written within the bound is said, and a take on another folder saves its
// record at once. Once the share answers, each record it held is beside its
// movie with its own cue.
TEST(LiveTake, RecordsOfTakesGivenUpOnAHungFolderWaitOnOneThreadAndHoldNoOtherFolder)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString share = QFileInfo(test::fatDriveFolder()).canonicalFilePath() + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(share));
    const QDir local(test::makeTempDir(QStringLiteral("live-take-hung")));
    const QString appData = local.filePath(QStringLiteral("app-data"));
    ASSERT_TRUE(QDir().mkpath(local.filePath(QStringLiteral("Takes"))));
    CueManager cues;
    cues.setCueBackupStore(CueBackupStore(appData));
    test::LogCapture log(QStringLiteral("recording"));
    // A take whose one cue is `number`.
    const auto takeWithCue = [&](const QString& movie, int number) {
        SidecarData fresh;
        fresh.recordingDate = QDateTime::currentDateTimeUtc();
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.videoTimestamp = 1.0;
        cue.cueNumber = number;
        cue.pageNumber = 1;
        cue.wallClockTime = fresh.recordingDate;
        fresh.cues.append(cue);
        cues.beginTake(fresh, QString());
        cues.setCues(fresh.cues);
        return std::make_shared<LiveTake>(cues, SessionFilename{}, movie);
    };
    const int room = LiveTake::kRecordsWaitingAFolder;
    const int given = room + 2;
    ASSERT_EQ(test::threadsInAFuseWait(), 0);

    daemon.stop();
    const auto shareBack = qScopeGuard([&] { daemon.resume(); });
    QStringList movies;
    QStringList failures;
    std::vector<int> saved(std::size_t(given), 0);
    // Counted on the thread whose write ends.
    std::vector<std::atomic<int>> written(static_cast<std::size_t>(given));
    for (int n = 0; n < given; ++n) {
        movies.append(share + QStringLiteral("/HAMLET_%1.mp4").arg(n + 1));
        const std::shared_ptr<LiveTake> take = takeWithCue(movies.last(), n + 1);
        // Its own disk work (its last recovery write) waits there too.
        take->onDisk([recovery = take->recoveryPath()] {
            QFile file(recovery);
            if (file.open(QIODevice::WriteOnly))
                file.write("{}");
        });
        take->saveRecordBeside(
                movies.last(), [&](const QString& message) { failures.append(message); },
                [&saved, n] { ++saved[std::size_t(n)]; });
        TakeRecordWrites::whenWritten(movies.last(), [&written, n] { ++written[std::size_t(n)]; });
        if (n == 0)
            ASSERT_TRUE(test::waitUntil([] { return test::threadsInAFuseWait() >= 1; }, std::chrono::seconds(60)))
                << "the first record's write did not wait on the share";
    }
    // Past the folder's room: refused at once, said by its own file.
    ASSERT_TRUE(test::waitUntil([&] {
        return failures.size() >= 2 && written.at(std::size_t(room)) == 1 && written.at(std::size_t(room + 1)) == 1;
    }, std::chrono::seconds(60)))
        << failures.join(QLatin1Char('\n')).toStdString() << "; a refused write still counts as under way";
    for (int n = room; n < given; ++n) {
        const QString name = QFileInfo(movies.at(n)).fileName();
        EXPECT_EQ(failures.filter(QStringLiteral("The cues of the unfinished take %1 are not saved beside it: its "
                                                 "folder %2 has not yet taken the records of the %3 unfinished takes "
                                                 "before it. They are in the application's cue backup: ")
                                      .arg(name, share)
                                      .arg(room))
                      .size(),
                  1)
            << failures.join(QLatin1Char('\n')).toStdString();
    }
    // The first one waiting is said within its bound.
    EXPECT_TRUE(test::waitUntil([&] {
        return !log.lines()
                    .filter(QStringLiteral("The folder %1 has not taken the record of the unfinished take %2 within 2 s")
                                .arg(share, QFileInfo(movies.first()).fileName()))
                    .isEmpty();
    }, std::chrono::seconds(60))) << log.lines().join(QLatin1Char('\n')).toStdString();
    // Every one of them is in the application's cue backup meanwhile.
    for (int n = 0; n < given; ++n)
        EXPECT_TRUE(test::waitUntil([&] {
            return !QDir(CueBackupStore::applicationFolder(movies.at(n), appData))
                        .entryList(QDir::Files | QDir::NoDotAndDotDot)
                        .isEmpty();
        }, std::chrono::seconds(30))) << n;
    // A take on another folder saves its record at once.
    const QString elsewhere = local.filePath(QStringLiteral("Takes/HAMLET_99.mp4"));
    bool elsewhereSaved = false;
    takeWithCue(elsewhere, 99)->saveRecordBeside(elsewhere, {}, [&] { elsewhereSaved = true; });
    ASSERT_TRUE(test::waitUntil([&] { return elsewhereSaved; }, std::chrono::seconds(60)))
        << "a record of another folder waited behind the hung share";
    const std::optional<SidecarData> elsewhereRecord =
        test::takeRecordFile(TakeCompanionFiles::sidecarPath(elsewhere));
    ASSERT_TRUE(elsewhereRecord);
    ASSERT_EQ(elsewhereRecord->cues.size(), 1);
    EXPECT_EQ(elsewhereRecord->cues.first().cueNumber, 99);
    // However many takes it holds, the share holds one thread (in its
    // answer's wait; none queued behind it on the folder's locks).
    EXPECT_EQ(test::threadsInAFuseWait(), 1);
    QStringList held;
    EXPECT_TRUE(test::waitUntil([&] { return (held = test::threadsHeldByADrive()).size() == 1; }))
        << held.size() << " threads wait on the share: " << held.join(QStringLiteral(", ")).toStdString();
    for (int n = 0; n < room; ++n) {
        EXPECT_EQ(saved.at(std::size_t(n)), 0) << n;
        EXPECT_EQ(written.at(std::size_t(n)), 0) << n;
    }

    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(written.cbegin(), written.cend(), [](const std::atomic<int>& w) { return w == 1; });
    }, std::chrono::seconds(120)));
    test::processEvents();
    for (int n = 0; n < given; ++n) {
        SCOPED_TRACE(n);
        const std::optional<SidecarData> record = test::takeRecordFile(TakeCompanionFiles::sidecarPath(movies.at(n)));
        if (n >= room) {
            EXPECT_FALSE(record);
            EXPECT_EQ(saved.at(std::size_t(n)), 0);
            continue;
        }
        EXPECT_EQ(saved.at(std::size_t(n)), 1);
        ASSERT_TRUE(record);
        ASSERT_EQ(record->cues.size(), 1);
        EXPECT_EQ(record->cues.first().cueNumber, n + 1);
    }
    EXPECT_EQ(failures.size(), 2) << failures.join(QLatin1Char('\n')).toStdString();
    for (const QString& movie : movies)
        EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(CueManager::recoveryURLForTake(movie)); }))
            << QFileInfo(movie).fileName().toStdString() << "'s own disk work never ran";
}

// A record whose write failed keeps its take's mark however many records
// failed after it before its finisher asks: the finisher of a take given up
// on a drive that hangs asks only once the drive answers, after the takes
// refused beside it meanwhile have failed too. One told as it settles uses
// no room.
TEST(LiveTake, AFailedRecordWriteIsToldToItsFinisherHoweverManyFailedSince)
{
    const QString stem = QStringLiteral("/nowhere/%1/HAMLET_").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const auto failedWrite = [](const QString& movie) {
        TakeRecordWrites::begin(movie);
        TakeRecordWrites::end(movie, false);
    };
    const auto settled = [](const QString& movie) {
        std::optional<bool> told;
        TakeRecordWrites::whenSettled(movie, [&told](bool written) { told = written; });
        return told;
    };
    // Told as they settle: kept nowhere.
    for (int n = 0; n < 2 * TakeRecordWrites::kFailuresKept; ++n) {
        const QString movie = stem + QStringLiteral("told_%1.mp4").arg(n);
        std::optional<bool> told;
        TakeRecordWrites::begin(movie);
        TakeRecordWrites::whenSettled(movie, [&told](bool written) { told = written; });
        TakeRecordWrites::end(movie, false);
        ASSERT_EQ(told, std::optional<bool>(false)) << n;
    }
    // One waited for only to its end (a Stop's crew notes) is still told
    // to its finisher.
    const QString awaited = stem + QStringLiteral("awaited.mp4");
    int ended = 0;
    TakeRecordWrites::begin(awaited);
    TakeRecordWrites::whenWritten(awaited, [&ended] { ++ended; });
    TakeRecordWrites::end(awaited, false);
    TakeRecordWrites::whenWritten(awaited, [&ended] { ++ended; });
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(settled(awaited), std::optional<bool>(false));
    const QString first = stem + QStringLiteral("1.mp4");
    failedWrite(first);
    for (int n = 0; n < TakeRecordWrites::kFailuresKept; ++n)
        failedWrite(stem + QStringLiteral("later_%1.mp4").arg(n));
    EXPECT_EQ(settled(first), std::optional<bool>(false)) << "a failed record was said written";
    // Each later one is told its own failure.
    for (int n = 0; n < TakeRecordWrites::kFailuresKept; ++n)
        EXPECT_EQ(settled(stem + QStringLiteral("later_%1.mp4").arg(n)), std::optional<bool>(false)) << n;
    // One more beyond the room: none not listed is said written any more.
    for (int n = 0; n <= TakeRecordWrites::kFailuresKept; ++n)
        failedWrite(stem + QStringLiteral("beyond_%1.mp4").arg(n));
    EXPECT_EQ(settled(stem + QStringLiteral("beyond_0.mp4")), std::optional<bool>(false));
}

}  // namespace LiveTakeTest_cpp
