/*
 * Backups are written into real temporary folders, with their modification times set back by
 * utime, and the store is then asked what it keeps and which one it picks. Age comes from the
 * file's time and fullness from its cue count, so the tests vary the two separately. Copies can
 * lie in a folder derived from the recording's path and, when the store is given a root, in an
 * application folder under it. The last test takes the same copies through CueManager, where
 * loading a recording can restore a fuller one.
 */
#include "CueTestSupport.h"

#include "cues/CueBackupStore.h"

#include <QDir>
#include <QLocale>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <utime.h>

namespace CueBackupStoreTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

SidecarData withCues(int count)
{
    SidecarData meta = takeRecord();
    for (int i = 0; i < count; ++i)
        meta.cues.append(cueAt(i));
    return meta;
}

// A backup file of `base` with its own name and modification time.
void placeBackup(const QString& folder, const QString& base, int index, int cues, qint64 ageSeconds)
{
    // The ASSERT macros below return from this helper alone, so after a failed write or utime the
    // calling test carries on with a file missing or misdated.
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/%1__20260101-0000%2__%3cues.json")
                                      .arg(base)
                                      .arg(index, 2, 10, QLatin1Char('0'))
                                      .arg(cues);
    ASSERT_TRUE(writeSidecarFile(withCues(cues), path));
    // The time in the name is fixed by index, so the order by age has to be set on the file
    // itself. It must come after the write, which would stamp the file with the present.
    const time_t when = time(nullptr) - ageSeconds;
    struct utimbuf times {when, when};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

TEST(CueBackupStore, KeepsTheNewestTwentyPlusTheFullest)
{
    const QString folder = makeTempDir();
    const QString recording = folder + QStringLiteral("/Act1.mp4");
    const QString hidden = CueBackupStore::recordingFolder(recording);
    // 24 older backups; the oldest holds the most cues. Act10's are never touched.
    for (int i = 0; i < 24; ++i)
        placeBackup(hidden, QStringLiteral("Act1"), i, i == 0 ? 50 : 5, 1000 - i);
    // These are the oldest files in the folder, so they would be the first to go if Act10 were
    // matched by the bare prefix Act1.
    for (int i = 0; i < 3; ++i)
        placeBackup(hidden, QStringLiteral("Act10"), i, 1, 2000);
    QFile junk(hidden + QStringLiteral("/Act1__broken.json"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("{");
    junk.close();

    const CueBackupStore store;  // no application folder
    ASSERT_TRUE(store.backup(withCues(6), recording));
    const QList<CueBackupStore::Backup> kept = store.backups(recording);
    // Act1 has 24 placed backups and the new one, 25 in all. The newest twenty are the new one and
    // indexes 23 down to 5; index 0 stays for its 50 cues, and 1 to 4 go, which leaves 21.
    EXPECT_EQ(kept.size(), 21);
    EXPECT_EQ(kept.first().cueCount, 6);
    EXPECT_EQ(store.bestBackup(recording)->cueCount, 50);
    EXPECT_TRUE(QFileInfo::exists(hidden + QStringLiteral("/Act1__broken.json")));
    EXPECT_EQ(QDir(hidden).entryList({QStringLiteral("Act10__*")}, QDir::Files).size(), 3);
}

TEST(CueBackupStore, BothFoldersAndTheNewestOfEqualCounts)
{
    const QString folder = makeTempDir();
    const QString root = makeTempDir();
    const QString recording = folder + QStringLiteral("/Take.mov");
    const CueBackupStore store(root);
    const QString app = CueBackupStore::applicationFolder(recording, root);
    EXPECT_TRUE(app.startsWith(root + QStringLiteral("/Corvallet/CueBackups/Take-")));
    EXPECT_EQ(QFileInfo(app).fileName().size(), QStringLiteral("Take-").size() + 8);
    placeBackup(app, QStringLiteral("Take"), 1, 12, 300);
    placeBackup(app, QStringLiteral("Take"), 2, 12, 100);
    placeBackup(CueBackupStore::recordingFolder(recording), QStringLiteral("Take"), 3, 10, 50);
    const auto best = store.bestBackup(recording);
    ASSERT_TRUE(best);
    // Two copies hold 12 cues, so age decides between them: index 2 is 100 seconds old, index 1 is
    // 300. Index 3 is newer than both but loses with 10 cues.
    EXPECT_TRUE(best->url.contains(QStringLiteral("000002")));
    EXPECT_EQ(store.backups(recording).size(), 3);

    CueBackupStore::Backup one{QStringLiteral("x"), QDateTime::currentDateTime(), 1, 0};
    EXPECT_TRUE(one.summary().startsWith(QStringLiteral("1 cue, ")));
    CueBackupStore::Backup more{QStringLiteral("y"), QDateTime::currentDateTime(), 3, 1};
    EXPECT_TRUE(more.summary().startsWith(QStringLiteral("3 cues, 1 note, ")));
    // The date in the medium style of the user's locale.
    const QLocale saved;
    // The default locale is shared by the whole process, so it is put back below. The check
    // between is an EXPECT, which lets the restore run even when it fails.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    CueBackupStore::Backup dated{QStringLiteral("z"), QDateTime(QDate(2026, 12, 18), QTime(19, 30)), 2, 0};
    EXPECT_TRUE(dated.summary().startsWith(QStringLiteral("2 cues, Dec 18, 2026 "))) << dated.summary().toStdString();
    QLocale::setDefault(saved);
}

// A take whose folder went: its copy goes to the application's folder only,
// the folder that went is not made again, and the file written is named.
TEST(CueBackupStore, AFolderThatWentIsNotMadeAgain)
{
    const QString gone = makeTempDir() + QStringLiteral("/Takes");
    const QString root = makeTempDir();
    const QString recording = gone + QStringLiteral("/Take.mp4");
    const SidecarData cues = withCues(4);
    const Expected<QString> kept = CueBackupStore(root).backupInApplicationFolder(cues, recording);
    ASSERT_TRUE(kept) << kept.error().message.toStdString();
    EXPECT_EQ(QFileInfo(*kept).path(), CueBackupStore::applicationFolder(recording, root));
    const auto backup = CueBackupStore::Backup::load(*kept);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->cueCount, 4);
    EXPECT_FALSE(QFileInfo::exists(gone));
    // A store built without a root has no application folder to write to, so the call reports
    // failure and does not fall back to the recording's folder.
    EXPECT_FALSE(CueBackupStore().backupInApplicationFolder(cues, recording));
}

// A recording whose only home is its sidecar heals from a fuller backup, but
// loading that sidecar alone is no heal.
TEST(CueBackupStore, SidecarOnlyRecordingsHealFromBackupsOnly)
{
    // Declared before the manager so that it is destroyed after it.
    ManualScheduler scheduler;
    const QString folder = makeTempDir();
    const QString mov = makeMovie(folder, QStringLiteral("Tech.mov"));
    ASSERT_TRUE(writeSidecarFile(withCues(5), folder + QStringLiteral("/Tech_cues.json")));
    CueManager manager(scheduler);
    manager.setCueBackupStore(CueBackupStore());
    manager.loadMetadata(mov);
    EXPECT_FALSE(manager.healNotice());
    EXPECT_FALSE(manager.restoredFromBackup());
    // The backup's 8 cues beat the sidecar's 5, so the second load takes the backup. The first
    // load had nothing fuller to take.
    ASSERT_TRUE(manager.cueBackupStore().backup(withCues(8), mov));
    manager.loadMetadata(mov);
    EXPECT_EQ(manager.cues().size(), 8);
    EXPECT_TRUE(manager.restoredFromBackup());
}

}  // namespace

}  // namespace CueBackupStoreTest_cpp
