/*
 * Exercises the background index that remembers flags about movie files, keyed by path and checked
 * against each file's modification time. The fixture gives each index a temporary folder, its own
 * defaults store and a fake content reader that counts its calls and can be held back. Tests
 * enqueue paths, wait until the worker is idle, then compare the read count, the entries in memory
 * and the index file on disk. The index file is written by the worker as it goes and loaded again
 * when an index is constructed, so tests that start from stored entries write that file first.
 */
#include "library/OtherFileMetaIndex.h"

#include "support/TestSupport.h"

#include "foundation/AppPaths.h"
#include "foundation/UserDefaults.h"
#include "model/SidecarData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace OtherFileMetaIndexTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// Creates missing parent folders, and replaces an existing file's content because WriteOnly
// truncates. A failed ASSERT leaves this helper only, so the calling test records the failure but
// goes on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Pins the time in UTC so that the seconds stored in the index don't depend on the machine's time
// zone. The minute has to lie in 0 to 59 to give a valid QTime.
void setModified(const QString& path, int minute)
{
    QFile file(path);
    // setFileTime needs an open file. ReadWrite keeps the content, where WriteOnly would empty it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 6, 1), QTime(10, minute), QTimeZone::utc()),
                                 QFileDevice::FileModificationTime));
}

// Gives nullopt for a file that can't be opened and also for one that decode refuses, so a test
// can poll it until a complete index is on disk.
std::optional<QHash<QString, OtherFileMetaIndex::Entry>> readIndexFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return OtherFileMetaIndex::decode(file.readAll());
}

struct OtherFileMetaIndexFixture : ::testing::Test {
    // Declared first because the initialisers of defaults and indexPath use it.
    QDir dir{test::makeTempDir(QStringLiteral("otherindex"))};
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    QString indexPath = dir.filePath(QStringLiteral("Support/other-file-meta.json"));
    // Reads happen on workers: count them and let a test hold one back.
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> holdReads = std::make_shared<std::atomic<bool>>(false);

    OtherFileMetaIndexFixture() { QDir().mkpath(QFileInfo(indexPath).absolutePath()); }

    std::unique_ptr<OtherFileMetaIndex> makeIndex()
    {
        OtherFileMetaIndex::Environment environment;
        environment.indexFilePath = indexPath;
        // Held as a pointer: the fixture's store has to outlive the index, which it does for an
        // index that is local to a test body.
        environment.defaults = &defaults;
        environment.pace = 1ms;
        environment.pausedRecheck = 5ms;
        // Captures the shared pointers by value, so the counter and the flag live as long as the
        // reader does. The read is counted only after the hold is released, so a held read doesn't
        // show in the count yet.
        environment.contentReader = [reads = reads, hold = holdReads](const QString& path) {
            while (path.contains(QStringLiteral("held")) && hold->load()) {
                std::this_thread::sleep_for(1ms);
            }
            reads->fetch_add(1);
            OtherFileMeta meta;
            meta.hasCues = true;
            meta.hasTimecode = path.contains(QStringLiteral("tc"));
            return meta;
        };
        return std::make_unique<OtherFileMetaIndex>(environment);
    }

    // Each file gets the same time, 10:01 UTC, so a later setModified with another minute makes it
    // count as changed.
    QString file(const QString& name)
    {
        const QString path = dir.filePath(name);
        writeBytes(path, "movie");
        setModified(path, 1);
        return path;
    }

    static bool idle(const OtherFileMetaIndex& index) { return !index.isWorking(); }
};

}  // namespace

TEST_F(OtherFileMetaIndexFixture, QueuesEachFileOnceAndSkipsUnchangedOnes)
{
    auto index = makeIndex();
    const QString a = file(QStringLiteral("a.mov"));
    const QString tc = file(QStringLiteral("tc.mp4"));
    EXPECT_EQ(index->meta(a), std::nullopt);
    // The path a is given three times over two calls, yet it may take only one place in the queue,
    // in first-come order.
    index->enqueue({a, tc, a});
    index->enqueue({a});
    // Checked before any waiting, while the worker has taken nothing from the queue.
    EXPECT_EQ(index->queuedPaths(), (QStringList{a, tc}));
    ASSERT_TRUE(test::waitUntil([&] { return idle(*index); }));
    EXPECT_EQ(reads->load(), 2);
    ASSERT_TRUE(index->meta(tc));
    EXPECT_TRUE(index->meta(tc)->hasTimecode);
    EXPECT_FALSE(index->meta(a)->hasTimecode);
    // The entry holds the file's time as seconds since the epoch: 2024-06-01 10:01 UTC is
    // 1717236060.
    EXPECT_EQ(index->entries().value(a).mod,
              QDateTime(QDate(2024, 6, 1), QTime(10, 1), QTimeZone::utc()).toSecsSinceEpoch());
    // Waited for separately, since an idle worker doesn't promise that the write has reached the
    // disk.
    ASSERT_TRUE(test::waitUntil([&] { return readIndexFile(indexPath).has_value(); }));
    EXPECT_EQ(readIndexFile(indexPath)->size(), 2);

    // Unchanged since read: no read and no write.
    ASSERT_TRUE(QFile::remove(indexPath));
    index->enqueue({a});
    ASSERT_TRUE(test::waitUntil([&] { return idle(*index); }));
    // Gives a pending write the chance to run, so that the missing file proves something.
    test::processEvents();
    EXPECT_EQ(reads->load(), 2);
    EXPECT_FALSE(QFileInfo::exists(indexPath));

    // Changed on disk: still the stored flags until the worker reads it again.
    writeBytes(a, "a newer movie");
    // Has to follow the write, which itself sets the modification time to now.
    setModified(a, 2);
    EXPECT_TRUE(index->meta(a)->hasCues);
    index->enqueue({a});
    ASSERT_TRUE(test::waitUntil([&] { return idle(*index); }));
    EXPECT_EQ(reads->load(), 3);
    ASSERT_TRUE(test::waitUntil([&] { return readIndexFile(indexPath).has_value(); }));
}

TEST_F(OtherFileMetaIndexFixture, MissingFilesAreSkippedAndKeepTheirEntry)
{
    auto index = makeIndex();
    const QString a = file(QStringLiteral("a.mov"));
    index->enqueue({a});
    ASSERT_TRUE(test::waitUntil([&] { return idle(*index); }));
    ASSERT_TRUE(QFile::remove(a));
    // One path has an entry but no file any more, the other never had either. Neither may reach
    // the reader, so the count stays at 1.
    index->enqueue({a, dir.filePath(QStringLiteral("never.mov"))});
    ASSERT_TRUE(test::waitUntil([&] { return idle(*index); }));
    EXPECT_EQ(reads->load(), 1);
    EXPECT_TRUE(index->meta(a));
    EXPECT_FALSE(index->meta(dir.filePath(QStringLiteral("never.mov"))));
}

TEST_F(OtherFileMetaIndexFixture, WritesEveryTwentyFiveChangesWhileWorking)
{
    auto index = makeIndex();
    QStringList paths;
    for (int i = 0; i < 25; ++i) {
        paths.append(file(QStringLiteral("take%1.mov").arg(i)));
    }
    paths.append(file(QStringLiteral("held.mov")));
    // Queued behind the held file, so the queue shows when the worker has taken the held one.
    paths.append(file(QStringLiteral("last.mov")));
    // The 26th read is held back: the first 25 must be on disk meanwhile.
    holdReads->store(true);
    index->enqueue(paths);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto stored = readIndexFile(indexPath);
        return stored && stored->size() == 25;
    }));
    // Only the last path is left, so the held file has been taken and its read is under way.
    ASSERT_TRUE(test::waitUntil([&] { return index->queuedPaths() == QStringList{paths.last()}; }));
    EXPECT_TRUE(index->isWorking());
    // Taking the 26th file has not caused another write.
    EXPECT_EQ(readIndexFile(indexPath)->size(), 25);
    holdReads->store(false);
    ASSERT_TRUE(test::waitUntil([&] { return !index->isWorking(); }));
    // The last two changes fall short of another 25, so they are written once the queue runs
    // empty: 25 + 2 = 27.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto stored = readIndexFile(indexPath);
        return stored && stored->size() == 27;
    }));

    // A pass over unchanged files writes nothing.
    ASSERT_TRUE(QFile::remove(indexPath));
    index->enqueue(paths);
    ASSERT_TRUE(test::waitUntil([&] { return !index->isWorking(); }));
    test::processEvents(10);
    EXPECT_FALSE(QFileInfo::exists(indexPath));
    EXPECT_EQ(reads->load(), 27);
}

TEST_F(OtherFileMetaIndexFixture, PausedWorkerKeepsTheQueue)
{
    auto index = makeIndex();
    std::atomic<int> asked{0};
    bool paused = true;
    // Asked by the worker before it takes a path. With a recheck of 5 ms, three questions take
    // only a few milliseconds.
    index->setIsPaused([&] {
        ++asked;
        return paused;
    });
    const QString a = file(QStringLiteral("a.mov"));
    const QString b = file(QStringLiteral("b.mov"));
    index->enqueue({a, b});
    // The worker asks again and again (every recheck) and takes nothing.
    ASSERT_TRUE(test::waitUntil([&] { return asked.load() >= 3; }));
    EXPECT_EQ(reads->load(), 0);
    EXPECT_EQ(index->queuedPaths(), (QStringList{a, b}));
    // A paused index with a queue still counts as working, so waiting for it to become idle can't
    // succeed before the pause ends.
    EXPECT_TRUE(index->isWorking());
    paused = false;
    ASSERT_TRUE(test::waitUntil([&] { return !index->isWorking(); }));
    EXPECT_EQ(reads->load(), 2);
    EXPECT_TRUE(index->meta(a));
}

TEST_F(OtherFileMetaIndexFixture, LoadsItsFileAndRefusesOneWithAMissingKey)
{
    OtherFileMeta meta;
    meta.hasQLab = true;
    QHash<QString, OtherFileMetaIndex::Entry> entries;
    // The half second checks that a fractional time survives the round trip; the second entry does
    // the same for zero and for all flags unset.
    entries.insert(QStringLiteral("/takes/a.mov"), {1717236060.5, meta});
    entries.insert(QStringLiteral("/takes/b.mov"), {0, OtherFileMeta{}});
    const QByteArray bytes = OtherFileMetaIndex::encode(entries);
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_EQ(OtherFileMetaIndex::decode(bytes), entries);
    writeBytes(indexPath, bytes);
    auto loaded = makeIndex();
    EXPECT_TRUE(loaded->entries().isEmpty());  // read in the background
    ASSERT_TRUE(test::waitUntil([&] { return loaded->isLoaded(); }));
    EXPECT_EQ(loaded->entries(), entries);

    // One entry lacking "hasTimecode" makes the whole file unreadable.
    writeBytes(indexPath, R"({"/a.mov":{"mod":1,"meta":{"hasNotes":false,"hasCues":true,"hasLX":false,"hasQLab":false,)"
                          R"("hasMillumin":false,"hasPixera":false,"hasDisguise":false,"hasTimecode":false}},)"
                          R"("/b.mov":{"mod":2,"meta":{"hasNotes":false,"hasCues":true,"hasLX":false,"hasQLab":false,)"
                          R"("hasMillumin":false,"hasPixera":false,"hasDisguise":false},"extra":1}})");
    auto refused = makeIndex();
    // isLoaded turns true after a refused file too: it tells that loading has ended, not that
    // there are entries.
    ASSERT_TRUE(test::waitUntil([&] { return refused->isLoaded(); }));
    // The complete entry for /a.mov is dropped along with the faulty one.
    EXPECT_TRUE(refused->entries().isEmpty());
    // Unknown keys are ignored; a missing "mod" is not.
    EXPECT_TRUE(OtherFileMetaIndex::decode(R"({"/a.mov":{"mod":3,"x":1,"meta":{"hasNotes":true,"hasCues":true,)"
                                           R"("hasLX":false,"hasQLab":false,"hasMillumin":false,"hasPixera":false,)"
                                           R"("hasDisguise":false,"hasTimecode":false,"y":2}}})"));
    EXPECT_FALSE(OtherFileMetaIndex::decode(R"({"/a.mov":{"meta":{}}})"));
    EXPECT_FALSE(OtherFileMetaIndex::decode("not json"));
}

TEST(OtherFileMetaIndexFile, LiesBesideTheLibraryDocument)
{
    const QString path = OtherFileMetaIndex::indexFilePath();
    EXPECT_EQ(path, AppPaths::applicationSupport() + QStringLiteral("/Corvallet/other-file-meta.json"));
    // The folder has to exist as well, not just the path text.
    EXPECT_TRUE(QFileInfo(QFileInfo(path).absolutePath()).isDir());
}

TEST_F(OtherFileMetaIndexFixture, StoredEntriesAreKnownBeforeTheFirstRead)
{
    const QString known = file(QStringLiteral("known.mov"));
    OtherFileMeta meta;
    meta.hasMillumin = true;
    // The same time that file() sets. With any other minute the movie would count as changed and
    // be read.
    const double mod = QDateTime(QDate(2024, 6, 1), QTime(10, 1), QTimeZone::utc()).toSecsSinceEpoch();
    writeBytes(indexPath, OtherFileMetaIndex::encode({{known, {mod, meta}}}));
    // Enqueued at once: the worker waits for the stored index, finds the
    // file unchanged and reads nothing.
    auto index = makeIndex();
    index->enqueue({known});
    ASSERT_TRUE(test::waitUntil([&] { return !index->isWorking(); }));
    EXPECT_EQ(reads->load(), 0);
    // The fake reader never sets hasMillumin, so this flag can only come from the stored index.
    EXPECT_EQ(index->meta(known), meta);
}

TEST_F(OtherFileMetaIndexFixture, WarmUpEnqueuesFolderMoviesAndExtraFiles)
{
    // Of these five files only the first two count: the suffix matches in either case, while other
    // types, hidden files and subfolders are left out.
    writeBytes(dir.filePath(QStringLiteral("Extra/CLIP.MOV")), "m");
    writeBytes(dir.filePath(QStringLiteral("Extra/b.mp4")), "m");
    writeBytes(dir.filePath(QStringLiteral("Extra/notes.txt")), "t");
    writeBytes(dir.filePath(QStringLiteral("Extra/.hidden.mov")), "m");
    writeBytes(dir.filePath(QStringLiteral("Extra/sub/deep.mov")), "m");
    // A folder that doesn't exist adds nothing, but a single extra file is listed without a check
    // that it exists.
    const QStringList listed = OtherFileMetaIndex::warmUpFiles(
        {dir.filePath(QStringLiteral("Extra")), dir.filePath(QStringLiteral("Missing"))},
        {dir.filePath(QStringLiteral("gone.mov"))});
    ASSERT_EQ(listed.size(), 3);
    // Compared as a set because the order within a folder isn't fixed; the extra files come after
    // the folders' movies.
    EXPECT_EQ((QSet<QString>{listed[0], listed[1]}),
              (QSet<QString>{dir.filePath(QStringLiteral("Extra/CLIP.MOV")), dir.filePath(QStringLiteral("Extra/b.mp4"))}));
    EXPECT_EQ(listed[2], dir.filePath(QStringLiteral("gone.mov")));

    defaults.set(QStringLiteral("library.extraSearchDirPaths"), QStringList{dir.filePath(QStringLiteral("Extra"))});
    defaults.set(QStringLiteral("library.extraFilePaths"), QStringList{dir.filePath(QStringLiteral("gone.mov"))});
    auto index = makeIndex();
    bool done = false;
    // The captures live in the lambda object, not in the coroutine, so warm has to stay alive
    // until the task has finished.
    auto warm = [&]() -> QCoro::Task<void> {
        co_await OtherFileMetaIndex::warmUp(QPointer<OtherFileMetaIndex>(index.get()), 1ms);
        done = true;
    };
    auto task = warm();
    // Idle alone isn't enough: the index is also idle before the warm-up has enqueued anything.
    ASSERT_TRUE(test::waitUntil([&] { return done && !index->isWorking(); }));
    // Three paths are listed, but gone.mov doesn't exist and is skipped.
    EXPECT_EQ(reads->load(), 2);
    EXPECT_EQ(index->entries().size(), 2);
    EXPECT_FALSE(index->meta(dir.filePath(QStringLiteral("gone.mov"))));
}

TEST_F(OtherFileMetaIndexFixture, DefaultReaderUsesTheSidecarBesideTheMovie)
{
    const QString movie = file(QStringLiteral("Run 3.mov"));
    SidecarData data;
    data.showName = QStringLiteral("Show");
    data.sessionType = QStringLiteral("Rehearsal");
    data.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = CueSource::pixera;
    cue.wallClockTime = data.recordingDate;
    data.cues.append(cue);
    // The sidecar is found by name: the movie's name without its suffix, then "_cues.json".
    writeBytes(dir.filePath(QStringLiteral("Run 3_cues.json")), *data.encodedJSON());

    // No contentReader is set here, so the index falls back to its own reader.
    OtherFileMetaIndex::Environment environment;
    environment.indexFilePath = indexPath;
    environment.defaults = &defaults;
    environment.pace = 1ms;
    OtherFileMetaIndex index(environment);
    index.enqueue({movie, file(QStringLiteral("bare.mov"))});
    ASSERT_TRUE(test::waitUntil([&] { return !index.isWorking(); }));
    OtherFileMeta expected;
    expected.hasCues = true;
    // Follows from the source of the one cue in the sidecar.
    expected.hasPixera = true;
    EXPECT_EQ(index.meta(movie), expected);
    // A movie without a sidecar still gets an entry with all flags unset; a missing entry would
    // not compare equal.
    EXPECT_EQ(index.meta(dir.filePath(QStringLiteral("bare.mov"))), OtherFileMeta{});
}

}  // namespace OtherFileMetaIndexTest_cpp
