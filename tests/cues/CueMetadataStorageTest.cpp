/*
 * Runs CueManager against real files in temporary folders and checks what loading picks and what
 * saving leaves on disk. The tests place cue records in up to three spots, the movie itself, a
 * JSON sidecar beside it and a backup store, then load or save through the manager. Afterwards
 * they compare the manager's state, the log lines and the raw bytes of the files. Take tests
 * follow a fixed order: beginTake, then cues, then the final save. Records differ mainly in cue
 * count and recording date, because those two decide which copy wins.
 */
#include "CueTestSupport.h"

#include "model/SidecarCandidateURLs.h"
#include "foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace CueMetadataStorageTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Cue numbers run against time: withCues(4) gives cues 1, 2, 3, 4 at 4, 3, 2 and 1 s. A list
// sorted by time therefore starts with cue 4, which makes sorted and stored order easy to tell
// apart. dateOffset shifts the recording date, so two records with different offsets can count as
// different recordings.
SidecarData withCues(int count, int dateOffset = 0)
{
    SidecarData meta = takeRecord(dateOffset);
    for (int i = 0; i < count; ++i)
        meta.cues.append(cueAt(count - i, CueSource::eos, i + 1, 1));  // stored newest first
    return meta;
}

// A failed ASSERT returns from this helper only; the calling test is marked as failed but runs on.
// The macro also requires the helper to return void.
void writeJson(const QString& path, const SidecarData& meta)
{
    ASSERT_TRUE(writeSidecarFile(meta, path));
}

class CueMetadataFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Movies and backups get separate folders, so directory listings of the movie folder don't
        // pick up the store's files. Tests reopen the same store with CueBackupStore(backupRoot).
        folder = makeTempDir();
        backupRoot = makeTempDir();
        manager = std::make_unique<CueManager>(scheduler);
        manager->setCueBackupStore(CueBackupStore(backupRoot));
    }
    QString movie(const QString& name) { return makeMovie(folder, name); }

    // Declared before the manager that is built on it, so it is destroyed after it.
    ManualScheduler scheduler;
    QString folder;
    QString backupRoot;
    std::unique_ptr<CueManager> manager;
};

TEST_F(CueMetadataFiles, SidecarBesideARealMovieIsLoadedInTimeOrder)
{
    const QString mov = movie(QStringLiteral("Act1.mov"));
    writeJson(folder + QStringLiteral("/Act1_cues.json"), withCues(4));
    const QList<CueEvent> stored = manager->loadMetadata(mov);
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.first().cueNumber, 1);  // the returned list keeps its stored order
    EXPECT_EQ(manager->cues().first().cueNumber, 4);
    EXPECT_EQ(manager->metadataURL(), folder + QStringLiteral("/Act1_cues.json"));
    EXPECT_EQ(manager->metadataVideoURL, mov);
    // No merge base is kept after loading from a sidecar; compare the reload of Show.mp4 below,
    // where the movie's own copy wins and one is set.
    EXPECT_FALSE(manager->mergeBase);
    EXPECT_FALSE(manager->healNotice());
    // The record in memory holds the time-sorted cues, not the stored order that loadMetadata
    // returned.
    EXPECT_EQ(manager->sidecarMeta->cues, manager->cues());
}

// The movie carries 10 cues and the sidecar 12 of the same recording, so the sidecar wins and the
// user gets a notice. Loading alone doesn't write the cues back.
TEST_F(CueMetadataFiles, ASidecarWithMoreCuesHealsTheMovieCopy)
{
    const QString mp4 = movie(QStringLiteral("Show.mp4"));
    ASSERT_TRUE(manager->appendedStore().append(withCues(10), mp4));
    writeJson(folder + QStringLiteral("/Show_cues.json"), withCues(12));
    manager->loadMetadata(mp4);
    EXPECT_EQ(manager->cues().size(), 12);
    EXPECT_EQ(manager->metadataURL(), folder + QStringLiteral("/Show_cues.json"));
    EXPECT_EQ(manager->healNotice(),
              QStringLiteral("Loaded 12 cues from Show_cues.json, more than the recording carried. Saving writes them back into it."));
    EXPECT_EQ(loggedLines(QStringLiteral("cue.heal"),
                          QStringLiteral("Healed Show.mp4 in %1: 12 cue(s) from Show_cues.json vs 10 in the file.")
                              .arg(folder))
                  .size(),
              1);

    // Same counts: the movie's own copy, no heal.
    writeJson(folder + QStringLiteral("/Show_cues.json"), withCues(10));
    // With 10 cues on both sides the movie wins the tie. The same manager is reused on purpose:
    // this load also has to clear the notice left by the first one.
    manager->loadMetadata(mp4);
    EXPECT_EQ(manager->metadataURL(), mp4);
    EXPECT_FALSE(manager->healNotice());
    ASSERT_TRUE(manager->mergeBase);
    EXPECT_TRUE(manager->diskStamp);
}

// The counts stay at 10 in the movie and 12 in the sidecar, so the date alone decides. Two seconds
// apart, the fuller sidecar is ignored; one second apart, it wins.
TEST_F(CueMetadataFiles, CopiesOfAnotherRecordingDropOut)
{
    const QString mp4 = movie(QStringLiteral("Show.mp4"));
    ASSERT_TRUE(manager->appendedStore().append(withCues(10), mp4));
    writeJson(folder + QStringLiteral("/Show_cues.json"), withCues(12, 2));  // 1.5 s would be the same
    manager->loadMetadata(mp4);
    EXPECT_EQ(manager->cues().size(), 10);
    writeJson(folder + QStringLiteral("/Show_cues.json"), withCues(12, 1));  // exactly 1 s still counts
    manager->loadMetadata(mp4);
    EXPECT_EQ(manager->cues().size(), 12);
}

// A damaged sidecar is skipped; the cues that can still be read (the movie's
// copy, a backup) are published and nothing on disk is touched by loading.
TEST_F(CueMetadataFiles, ADamagedSidecarHealsFromWhatStillReads)
{
    const QString mp4 = movie(QStringLiteral("Act2.mp4"));
    // The movie holds a readable record without cues, so neither it nor the torn sidecar can
    // supply any, and the 7-cue backup is the fullest copy left.
    ASSERT_TRUE(manager->appendedStore().append(withCues(0), mp4));
    const QString sidecar = folder + QStringLiteral("/Act2_cues.json");
    QByteArray torn = *withCues(20).encodedJSON();
    // Half a JSON document has no closing brackets and can't be parsed, as after an interrupted
    // write.
    torn.truncate(torn.size() / 2);
    {
        QFile file(sidecar);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(torn);
    }
    ASSERT_TRUE(manager->cueBackupStore().backup(withCues(7), mp4));
    manager->loadMetadata(mp4);
    EXPECT_EQ(manager->cues().size(), 7);
    ASSERT_TRUE(manager->restoredFromBackup());
    EXPECT_EQ(manager->restoredFromBackup()->cueCount, 7);
    // A restore from a backup is reported through restoredFromBackup, not through the heal notice
    // that a fuller sidecar sets.
    EXPECT_FALSE(manager->healNotice());
    EXPECT_EQ(readAll(sidecar), torn);
    EXPECT_EQ(loggedLines(QStringLiteral("cue.heal"), QStringLiteral("cue(s) from a backup (7 cues, ")).size(), 1);

    // The healed cues reach the movie with the next final save.
    manager->liveTakeURL = mp4;
    // Loading left the files alone, so the movie still holds its empty record until this save
    // embeds the 7 cues.
    const auto result = finalizeAndWait(*manager, mp4, std::nullopt, std::nullopt);
    EXPECT_EQ(result.kind, CueManager::MetadataSaveResult::Kind::embedded);
    EXPECT_EQ((*manager->appendedStore().latestVersion(mp4))->cues.size(), 7);
}

// The only copy is damaged: loading finds nothing, and the next save keeps
// the damaged file beside instead of replacing it for good.
TEST_F(CueMetadataFiles, ASaveNeverReplacesAnUnreadableSidecarForGood)
{
    const QString mov = movie(QStringLiteral("Dress.mov"));
    const QString sidecar = folder + QStringLiteral("/Dress_cues.json");
    // A damaged take field fails the whole document (a damaged cue would
    // cost only itself).
    QByteArray damaged = *withCues(9).encodedJSON();
    // Keeps the JSON well formed but gives the field the wrong type: "frameRate": 25 would become
    // "frameRate": "one", "unused": 25. The old value moves to an extra key. The check on the
    // position matters because indexOf returns -1 when the key isn't found.
    const qsizetype at = damaged.indexOf("\"frameRate\"");
    ASSERT_GE(at, 0);
    damaged.insert(damaged.indexOf(':', at) + 1, " \"one\", \"unused\":");
    {
        QFile file(sidecar);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    EXPECT_TRUE(manager->loadMetadata(mov).isEmpty());
    // The new record carries one note, so the rewritten sidecar can be told from the damaged one
    // by its content.
    SidecarData record = takeRecord();
    record.notes = QList<NoteEvent>{noteWith(QStringLiteral("new note"))};
    ASSERT_TRUE(persistAndWait(*manager, record, mov));
    EXPECT_EQ(SidecarData::decode(readAll(sidecar))->notes->size(), 1);
    // The damaged file is renamed or copied under a suffix that isn't fixed, hence the wildcard.
    // It must hold exactly the bytes written above.
    const QStringList kept = QDir(folder).entryList({QStringLiteral("Dress_cues.json.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readAll(folder + QStringLiteral("/") + kept.first()), damaged);
}

// A sidecar with a number after _cues and an upper-case extension is still found. Once it is
// removed, a reload must drop the earlier state completely instead of leaving the old cues and
// URLs in place.
TEST_F(CueMetadataFiles, LooseJsonAndNothingAtAll)
{
    const QString mov = movie(QStringLiteral("Show.mov"));
    writeJson(folder + QStringLiteral("/Show_cues_2.JSON"), withCues(2));
    manager->loadMetadata(mov);
    EXPECT_EQ(manager->metadataURL(), folder + QStringLiteral("/Show_cues_2.JSON"));
    QFile::remove(folder + QStringLiteral("/Show_cues_2.JSON"));
    // Taken before the reload to show that the revision changes even when a load finds nothing.
    const QUuid before = manager->cueLoadRevision();
    EXPECT_TRUE(manager->loadMetadata(mov).isEmpty());
    EXPECT_TRUE(manager->cues().isEmpty());
    EXPECT_FALSE(manager->metadataURL());
    EXPECT_FALSE(manager->metadataVideoURL);
    EXPECT_NE(manager->cueLoadRevision(), before);
}

// A crash in the middle of the save: the new bytes never replace the sidecar
// halfway, the old content stays whole, no temporary is left and the
// recovery file is kept for the next launch.
TEST_F(CueMetadataFiles, AFailingWriteNeverLeavesAHalfWrittenSidecar)
{
    const QString mov = movie(QStringLiteral("Take.mov"));
    const QString sidecar = folder + QStringLiteral("/Take_cues.json");
    const QString recovery = folder + QStringLiteral("/Take.recovery.json");
    writeJson(sidecar, withCues(2));
    const QByteArray old = readAll(sidecar);

    manager->beginTake(withCues(0), recovery);
    manager->liveTakeURL = mov;
    // Five cues at 0, 3, 6, 9 and 12 s, against 2 in the old sidecar, so the counts show which
    // version a file holds.
    for (int i = 0; i < 5; ++i)
        manager->addCue({.cue = lxCue(1, i + 1), .source = CueSource::eos, .videoTime = i * 3.0, .cueList = 1});
    // The autosave runs on the manual scheduler, so time has to be moved forward before a recovery
    // file can exist; settleRecoverySaves then waits for it to be written.
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(settleRecoverySaves(*manager));
    ASSERT_TRUE(QFile::exists(recovery));
    manager->stopRecoveryAutosave();

    {
        // The injected failure applies to the sidecar path and ends with this block, so the retry
        // below can write normally.
        AtomicWriteFailureInjection crash(sidecar);
        const auto result = finalizeAndWait(*manager, mov, std::nullopt, std::nullopt);
        ASSERT_EQ(result.kind, CueManager::MetadataSaveResult::Kind::failed);
    }
    EXPECT_EQ(readAll(sidecar), old);
    // The temporary names start with a dot, so without QDir::Hidden the list could be empty even
    // if one was left behind.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".tmp_*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QFile::exists(recovery));
    EXPECT_EQ(manager->recoveryURL(), recovery);
    EXPECT_EQ(SidecarData::decode(readAll(recovery))->cues.size(), 5);
    EXPECT_FALSE(loggedLines(QStringLiteral("metadata"), QStringLiteral("Sidecar fallback also failed")).isEmpty());

    // The failed save kept the take in memory, so the same call can be repeated. Only now, with 5
    // cues in the sidecar, does the recovery file go.
    const auto retry = finalizeAndWait(*manager, mov, std::nullopt, std::nullopt);
    ASSERT_EQ(retry.kind, CueManager::MetadataSaveResult::Kind::sidecar);
    EXPECT_EQ(SidecarData::decode(readAll(sidecar))->cues.size(), 5);
    EXPECT_FALSE(QFile::exists(recovery));
}

TEST_F(CueMetadataFiles, FinalSaveIntoAnMp4IsVerifiedAndReadsBack)
{
    const QString mp4 = movie(QStringLiteral("Take.mp4"));
    const QString recovery = folder + QStringLiteral("/Take.recovery.json");
    const QString named = folder + QStringLiteral("/Session_cues.json");
    writeJson(named, withCues(1));
    manager->beginTake(withCues(0), recovery);
    manager->liveTakeURL = mp4;
    // The semicolon before the frames marks drop-frame timecode; the saved record is expected to
    // come out with dropFrame set.
    manager->addCue({.cue = lxCue(1, 1), .timecode = QStringLiteral("01:00:00;02"), .source = CueSource::eos,
                     .videoTime = 1, .cueList = 1});
    scheduler.advance(std::chrono::seconds(1));
    const auto result = finalizeAndWait(*manager, mp4, named, 29.97);
    EXPECT_EQ(result.kind, CueManager::MetadataSaveResult::Kind::embedded);
    EXPECT_FALSE(QFile::exists(recovery));
    EXPECT_FALSE(manager->recoveryURL());
    EXPECT_TRUE(QFile::exists(named));  // a verified append leaves it in place
    EXPECT_EQ(manager->metadataURL(), mp4);
    EXPECT_TRUE(manager->sidecarMeta->dropFrame);
    EXPECT_EQ(manager->sidecarMeta->frameRate, 25);  // no timecode segments
    EXPECT_FALSE(CueBackupStore(backupRoot).backups(mp4).isEmpty());

    // A second manager has nothing in memory, so what it reports must have come from disk.
    CueManager reader(scheduler);
    EXPECT_EQ(reader.loadMetadata(mp4).size(), 1);
    EXPECT_TRUE(reader.sidecarMeta->dropFrame);
}

// The movie's record is dated 5 s after the take in memory, which makes it another session. The
// save must fail, leave the movie byte for byte as it was and write no sidecar result in its
// place. The backups hold the movie's 3 cues, not the take's single one.
TEST_F(CueMetadataFiles, FinalSaveRefusesAnotherSessionsMovie)
{
    const QString mp4 = movie(QStringLiteral("Other.mp4"));
    ASSERT_TRUE(manager->appendedStore().append(withCues(3, 5), mp4));
    const QByteArray before = readAll(mp4);
    manager->beginTake(withCues(0), folder + QStringLiteral("/r.json"));
    manager->addCue({.cue = lxCue(1, 1), .source = CueSource::eos, .videoTime = 1, .cueList = 1});
    const auto result = finalizeAndWait(*manager, mp4, std::nullopt, std::nullopt);
    ASSERT_EQ(result.kind, CueManager::MetadataSaveResult::Kind::failed);
    EXPECT_EQ(result.error.message,
              QStringLiteral("This recording belongs to a different session, cues were not saved to it."));
    EXPECT_EQ(readAll(mp4), before);
    const auto backups = CueBackupStore(backupRoot).backups(mp4);
    ASSERT_EQ(backups.size(), 2);  // both folders hold the stored version
    EXPECT_EQ(backups.first().cueCount, 3);
    EXPECT_EQ(loggedLines(QStringLiteral("metadata"), QStringLiteral("Refusing to write cues into Other.mp4: the file holds \"Show \" recorded ")).size(), 1);
}

TEST_F(CueMetadataFiles, FewerCuesThanStoredAreSavedAfterABackup)
{
    const QString mp4 = movie(QStringLiteral("Take.mp4"));
    ASSERT_TRUE(manager->appendedStore().append(withCues(10), mp4));
    manager->beginTake(withCues(0), folder + QStringLiteral("/r.json"));
    for (int i = 0; i < 3; ++i)
        manager->addCue({.cue = lxCue(1, i + 1), .source = CueSource::eos, .videoTime = i * 3.0, .cueList = 1});
    const auto result = finalizeAndWait(*manager, mp4, std::nullopt, std::nullopt);
    // The read-back chooses the 10-cue box, so the append is not verified
    // and the save falls through to the sidecar.
    EXPECT_EQ(result.kind, CueManager::MetadataSaveResult::Kind::sidecar);
    EXPECT_EQ(loggedLines(QStringLiteral("cue.backup"), QStringLiteral("Saving 3 cue(s) over 10 already in Take.mp4.")).size(), 1);
    // Collects the counts without relying on the order or number of backups: the 10 stored cues
    // and the 3 new ones must both be recoverable.
    QList<int> counts;
    for (const auto& b : CueBackupStore(backupRoot).backups(mp4))
        counts.append(b.cueCount);
    EXPECT_TRUE(counts.contains(3));
    EXPECT_TRUE(counts.contains(10));
}

// A save with a label such as "notes" is accepted only for the file that the metadata in memory
// belongs to. During an unsaved take that is no file yet; after loading Take.mp4 it is that movie,
// and Other.mov is refused.
TEST_F(CueMetadataFiles, LabelledSavesAreGuardedByOwner)
{
    const QString mp4 = movie(QStringLiteral("Take.mp4"));
    manager->beginTake(withCues(0), folder + QStringLiteral("/r.json"));
    EXPECT_FALSE(manager->persistMetadata(*manager->sidecarMeta, mp4, QStringLiteral("notes")));
    EXPECT_EQ(loggedLines(QStringLiteral("metadata"), QStringLiteral("Refused notes save into Take.mp4")).first(),
              QStringLiteral("Refused notes save into Take.mp4: the metadata in memory belongs to an unsaved live take"));

    ASSERT_TRUE(manager->appendedStore().append(withCues(2), mp4));
    manager->loadMetadata(mp4);
    SidecarData record = *manager->sidecarMeta;
    record.notes = QList<NoteEvent>{noteWith(QStringLiteral("check the gobo"))};
    // The path is spelled with an extra "/./", so the owner check has to compare cleaned paths and
    // not plain strings.
    EXPECT_TRUE(persistAndWait(*manager, record, folder + QStringLiteral("/./Take.mp4")));
    EXPECT_EQ((*manager->appendedStore().latestVersion(mp4))->notes->size(), 1);

    const QString mov = movie(QStringLiteral("Other.mov"));
    EXPECT_FALSE(manager->persistMetadata(record, mov, QStringLiteral("notes")));
}

}  // namespace

}  // namespace CueMetadataStorageTest_cpp
