// The statistics loader on a real thread pool with only the read held by a
// latch, and its cache over real files whose mtime and size the tests change.
#include "statistics/ProjectStatisticsLoader.h"
#include "statistics/ProjectStatistics.h"

#include "model/NoteCategory.h"

#include "StatisticsTestData.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

namespace corvallet {
namespace ProjectStatisticsLoaderTest_cpp {

namespace {

using namespace corvallet::test;

// Holds every read until released, counting how many wait at once.
struct ReadLatch {
    std::mutex mutex;
    std::condition_variable changed;
    // Permits are kept until a read takes one, so a release that comes before its read is not
    // lost: release(10) with four reads to come lets all four through and leaves the rest over.
    int permits = 0;
    int waiting = 0;
    int mostAtOnce = 0;
    // Ids in the order the reads arrived. An id is added before the wait, so a read held at the
    // latch already counts as started.
    QList<QUuid> started;

    // Runs on the pool's threads, in place of real file reading. Each call blocks until it can
    // take one permit, then answers the same made-up value: 60 seconds, two cues and 10 sidecar
    // bytes, figures the tests look for afterwards.
    std::optional<ProjectStatisticsCache::Cached> read(const ProjectStatisticsLoader::TakeSource& source)
    {
        std::unique_lock<std::mutex> lock(mutex);
        started.append(source.id);
        ++waiting;
        mostAtOnce = std::max(mostAtOnce, waiting);
        changed.notify_all();
        // The wait gives up the mutex while it sleeps, which is what lets other reads come in and
        // be counted. The condition is tested again on each wake, so a wake without a permit goes
        // back to sleep.
        changed.wait(lock, [this] { return permits > 0; });
        --permits;
        --waiting;
        ProjectStatisticsCache::Cached value;
        value.duration = 60;
        value.cues = QMap<CueSource, int>{{CueSource::eos, 2}};
        value.sidecarBytes = 10;
        return value;
    }
    void release(int n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        permits += n;
        // All are woken because n may cover several reads. With three waiting and release(1), the
        // first to get the mutex takes the permit and the other two sleep on.
        changed.notify_all();
    }
    int waitingNow()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return waiting;
    }
    int startedCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(started.size());
    }
};

// The loader is declared last so that it is destroyed first: its options point at the pool and the
// cache, and its read function reaches into the latch through this rig.
struct LoaderRig {
    QString folder = makeTempDir(QStringLiteral("statsloader"));
    QThreadPool pool;
    ProjectStatisticsCache cache;
    ReadLatch latch;
    std::unique_ptr<ProjectStatisticsLoader> loader;

    // With latched false no read function is set, and the loader reads the files itself.
    explicit LoaderRig(bool latched = true)
    {
        pool.setMaxThreadCount(8);  // the loader, not the pool, keeps it to three
        ProjectStatisticsLoader::Options options;
        options.pool = &pool;
        options.cache = &cache;
        if (latched)
            options.read = [this](const ProjectStatisticsLoader::TakeSource& s) { return latch.read(s); };
        loader = std::make_unique<ProjectStatisticsLoader>(options);
    }
    // The order matters. Reads still held at the latch would make waitForDone hang, so they get
    // more permits than any test here has reads. Events are then run while the loader still
    // exists, so that anything a finished read left for this thread is dealt with before the
    // members go.
    ~LoaderRig()
    {
        latch.release(1000);
        pool.waitForDone();
        processEvents();
    }

    // Makes one take with a fresh id. Without a file the path stays unset, which is not the same
    // as a path whose file has gone: the first is never read, the second is tried and fails.
    ProjectStatisticsLoader::TakeSource source(const QString& name, bool withFile = true)
    {
        ProjectStatisticsLoader::TakeSource s;
        s.id = QUuid::createUuid();
        s.name = name;
        // An odd figure that differs from what the written file would give, so that a result of 77
        // shows the stored size was used.
        s.fallbackBytes = 77;
        if (withFile) {
            const QString path = folder + QLatin1Char('/') + name;
            writeBytes(path, movieHead());
            s.path = path;
        }
        return s;
    }
};

TEST(ProjectStatisticsLoader, AtMostThreeReadsAtOnceEachFinishStartsTheNext)
{
    LoaderRig rig;
    QList<ProjectStatisticsLoader::TakeSource> sources;
    for (int i = 0; i < 5; ++i)
        sources.append(rig.source(QStringLiteral("Take %1.mov").arg(i)));
    sources.append(rig.source(QStringLiteral("Missing.mov"), false));
    rig.loader->load(sources);
    EXPECT_EQ(rig.loader->takes().size(), 6);
    // Only the five takes with a path count towards the total; the sixth is listed but has nothing
    // to read.
    EXPECT_EQ(rig.loader->total(), 5);
    EXPECT_EQ(rig.loader->done(), 0);
    EXPECT_FALSE(rig.loader->takes().last().found);
    ASSERT_TRUE(waitUntil([&] { return rig.latch.waitingNow() == 3; }));
    // Gives the loader a chance to start a fourth read while three are held. Without this the next
    // check could pass merely because it came too early.
    processEvents();
    EXPECT_EQ(rig.latch.startedCount(), 3);
    rig.latch.release(1);
    // Both halves are waited for, as the finished read is counted on this side while the next one
    // reports itself from a pool thread.
    ASSERT_TRUE(waitUntil([&] { return rig.loader->done() == 1 && rig.latch.startedCount() == 4; }));
    // Four reads remain, three held and one still to start; the surplus permits do no harm.
    rig.latch.release(10);
    ASSERT_TRUE(waitUntil([&] { return rig.loader->done() == 5; }));
    EXPECT_EQ(rig.latch.mostAtOnce, 3);
    const TakeStatsInput& first = rig.loader->takes().first();
    EXPECT_EQ(first.durationSeconds, 60);
    // The take's bytes are those of the movie file plus the 10 sidecar bytes the latch reports.
    EXPECT_EQ(first.bytes, ProjectStatisticsLoader::fileBytes(*sources.first().path) + 10);
    EXPECT_EQ(rig.loader->takes().last().bytes, 77);  // never read: the stored size
}

// A take's session is the one the library groups it under, read from its
// name; its cue metadata's session type counts only where the name says
// none. Takes whose metadata holds none are no longer "Unknown" beside the
// library's "Show 2".
TEST(ProjectStatisticsLoader, EachTakesSessionIsReadAsTheLibraryReadsIt)
{
    const QString folder = makeTempDir(QStringLiteral("statssessions"));
    QThreadPool pool;
    ProjectStatisticsCache cache;
    ProjectStatisticsLoader::Options options;
    options.pool = &pool;
    options.cache = &cache;
    // Runs on several pool threads at once, so it captures nothing and works only from its
    // argument.
    options.read = [](const ProjectStatisticsLoader::TakeSource& source) {
        ProjectStatisticsCache::Cached value;
        value.duration = 60;
        // Only the first take of the session and the unnamed file say a type.
        if (source.name == QStringLiteral("Hamlet-150324-2.mov"))
            value.sessionType = QStringLiteral("Show");
        else if (source.name == QStringLiteral("clip01.mov"))
            value.sessionType = QStringLiteral("Dress Rehearsal");
        return std::optional<ProjectStatisticsCache::Cached>(value);
    };
    // Declared after the pool and the cache that its options point at, so it is destroyed before
    // them.
    ProjectStatisticsLoader loader(options);
    QList<ProjectStatisticsLoader::TakeSource> sources;
    for (const char* name : {"Hamlet-150324-2.mov", "Hamlet-150324-2B.mov", "Hamlet-150324-2C.mov", "clip01.mov",
                             "clip02.mov"}) {
        ProjectStatisticsLoader::TakeSource source;
        source.id = QUuid::createUuid();
        source.name = QString::fromLatin1(name);
        source.path = folder + QLatin1Char('/') + source.name;
        writeBytes(*source.path, movieHead());
        sources.append(source);
    }
    loader.load(sources);
    ASSERT_TRUE(waitUntil([&] { return loader.done() == 5; }));
    const ProjectStatistics stats = ProjectStatistics::compute(loader.takes());
    // The three Hamlet takes count as "Show" though the metadata of two says nothing. The name
    // clip01.mov gives no session, so its metadata decides, and clip02.mov has neither. The two
    // counts of 1 stand in text order, "Dress Rehearsal" before "Unknown".
    EXPECT_EQ(stats.takesBySessionType,
              (QList<QPair<QString, int>>{{QStringLiteral("Show"), 3}, {QStringLiteral("Dress Rehearsal"), 1},
                                          {QStringLiteral("Unknown"), 1}}));
    pool.waitForDone();
}

TEST(ProjectStatisticsLoader, ASecondLoadDiscardsTheFirstAndACancelledOneAppliesNothing)
{
    LoaderRig rig;
    QList<ProjectStatisticsLoader::TakeSource> first, second;
    for (int i = 0; i < 4; ++i)
        first.append(rig.source(QStringLiteral("First %1.mov").arg(i)));
    second.append(rig.source(QStringLiteral("Second.mov")));
    rig.loader->load(first);
    ASSERT_TRUE(waitUntil([&] { return rig.latch.waitingNow() == 3; }));
    // The second load comes while three reads of the first are still held, so their results arrive
    // when the list they belonged to has been replaced.
    rig.loader->load(second);
    EXPECT_EQ(rig.loader->takes().size(), 1);
    EXPECT_EQ(rig.loader->total(), 1);
    // One permit for each of the three held reads and one for the second load's single read.
    rig.latch.release(4);
    ASSERT_TRUE(waitUntil([&] { return rig.loader->done() == 1; }));
    // Lets the old reads end and their results be delivered before the counts are checked;
    // otherwise a late one could slip in after the test.
    rig.pool.waitForDone();
    processEvents();
    EXPECT_EQ(rig.loader->done(), 1);  // the first load's three reads counted for nothing
    EXPECT_EQ(rig.latch.startedCount(), 4);  // and started no fourth read of its own
    EXPECT_EQ(rig.loader->takes().first().durationSeconds, 60);

    rig.loader->load(first);
    ASSERT_TRUE(waitUntil([&] { return rig.latch.waitingNow() == 3; }));
    // The cancel comes before the release, so all three reads finish after it and their values
    // must be dropped.
    rig.loader->cancel();
    rig.latch.release(10);
    rig.pool.waitForDone();
    processEvents();
    EXPECT_EQ(rig.loader->done(), 0);
    for (const TakeStatsInput& take : rig.loader->takes())
        EXPECT_FALSE(take.durationSeconds.has_value());
}

TEST(ProjectStatisticsLoader, TheCacheKeyFollowsNanosecondMtimeAndSize)
{
    LoaderRig rig(false);
    // Counts the calls for a running time. readTake asks for one only when the cache has no entry,
    // so this is the number of misses.
    int opens = 0;
    const auto duration = [&opens](const QString&) -> std::optional<double> {
        ++opens;
        return 12.5;
    };
    ProjectStatisticsLoader::TakeSource take = rig.source(QStringLiteral("Run.mov"));
    writeSidecar(rig.folder + QStringLiteral("/Run_cues.json"), sidecarWith({{1, 10}, {2, 20}}));
    const auto first = ProjectStatisticsLoader::readTake(take, rig.cache, duration);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->duration, 12.5);
    EXPECT_EQ(first->cues->value(CueSource::eos), 2);
    EXPECT_EQ(first->sessionType, "Performance");
    EXPECT_EQ(first->sidecarBytes, ProjectStatisticsLoader::fileBytes(rig.folder + QStringLiteral("/Run_cues.json")));
    EXPECT_GT(first->sidecarBytes, 0);
    EXPECT_EQ(opens, 1);
    ProjectStatisticsLoader::readTake(take, rig.cache, duration);
    EXPECT_EQ(opens, 1);  // a hit opens nothing

    // One nanosecond later: another key.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(*take.path).constData(), &info), 0);
    timespec times[2] = {info.st_atim, info.st_mtim};
    // The modulo keeps the field in its legal range: 999,999,999 becomes 0 within the same second,
    // which is still a different time.
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(*take.path).constData(), times, 0), 0);
    ProjectStatisticsLoader::readTake(take, rig.cache, duration);
    EXPECT_EQ(opens, 2);

    // Same mtime, another size: another key.
    ASSERT_EQ(::stat(QFile::encodeName(*take.path).constData(), &info), 0);
    // Five more bytes change the size. The write also moves the mtime, so the one noted just
    // before is put back below, leaving the size as the only difference.
    writeBytes(*take.path, movieHead() + QByteArray(5, 'x'));
    timespec same[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(*take.path).constData(), same, 0), 0);
    ProjectStatisticsLoader::readTake(take, rig.cache, duration);
    EXPECT_EQ(opens, 3);
    // Three keys were used, one for each state of the file, and the earlier entries stay beside
    // the newest.
    EXPECT_EQ(rig.cache.count(), 3);

    // A file that went is no read and nothing cached.
    QFile::remove(*take.path);
    EXPECT_FALSE(ProjectStatisticsLoader::readTake(take, rig.cache, duration));
    EXPECT_EQ(rig.cache.count(), 3);
}

TEST(ProjectStatisticsLoader, ARealLoadMarksAVanishedTakeNotFoundWithItsStoredSize)
{
    LoaderRig rig(false);
    ProjectStatisticsLoader::TakeSource kept = rig.source(QStringLiteral("Kept.mov"));
    ProjectStatisticsLoader::TakeSource gone = rig.source(QStringLiteral("Gone.mov"));
    gone.hasTimecode = true;
    // The file goes after its path was set, so the loader does try this take, and the failed try
    // still counts towards done.
    QFile::remove(*gone.path);
    rig.loader->load({kept, gone});
    ASSERT_TRUE(waitUntil([&] { return rig.loader->done() == 2; }));
    EXPECT_TRUE(rig.loader->takes()[0].found);
    EXPECT_FALSE(rig.loader->takes()[0].durationSeconds);  // no movie in that file
    EXPECT_FALSE(rig.loader->takes()[1].found);
    EXPECT_EQ(rig.loader->takes()[1].bytes, 77);
    EXPECT_TRUE(rig.loader->takes()[1].hasTimecode);
}

TEST(ProjectStatisticsLoader, ARealTakeGivesItsRunningTimeCuesAndBytes)
{
    // The movie is made during the test, which needs the ffmpeg program on the search path.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        CORVALLET_MISSING() << "ffmpeg is not installed";
    LoaderRig rig(false);
    const QString movie = rig.folder + QStringLiteral("/Show_1.mov");
    QProcess ffmpeg;
    // One second of a test picture at 25 frames a second, with messages limited to errors so that
    // a failure prints something short.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=1",
                                            "-c:v", "mpeg4", movie});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    SidecarData sidecar = sidecarWith({{1, 0.2}, {2, 0.6}});
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.category = NoteCategory::sound;
    sidecar.notes = QList<NoteEvent>{note};
    // The sidecar is found by its name: the movie's name without the extension, followed by
    // _cues.json.
    writeSidecar(rig.folder + QStringLiteral("/Show_1_cues.json"), sidecar);
    ProjectStatisticsLoader::TakeSource source;
    source.id = QUuid::createUuid();
    source.name = QStringLiteral("Show_1.mov");
    source.path = movie;
    rig.loader->load({source});
    ASSERT_TRUE(waitUntil([&] { return rig.loader->done() == 1; }));
    const TakeStatsInput& take = rig.loader->takes().first();
    ASSERT_TRUE(take.durationSeconds.has_value());
    // The tolerance is slightly more than one frame, which lasts 0.04 seconds here.
    EXPECT_NEAR(*take.durationSeconds, 1.0, 0.05);
    EXPECT_EQ(take.cuesBySource->value(CueSource::eos), 2);
    EXPECT_EQ(take.notesByDepartment->value(QStringLiteral("Sound")), 1);
    EXPECT_EQ(take.bytes, ProjectStatisticsLoader::fileBytes(movie)
                              + ProjectStatisticsLoader::fileBytes(rig.folder + QStringLiteral("/Show_1_cues.json")));
    EXPECT_EQ(ProjectStatistics::compute(rig.loader->takes()).pendingCount, 0);
}

TEST(ProjectStatisticsLoader, FileBytesCountsBlocksOnDiskElseTheSize)
{
    const QString folder = makeTempDir(QStringLiteral("statsbytes"));
    const QString path = folder + QStringLiteral("/one.bin");
    writeBytes(path, QByteArray(10, 'a'));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // st_blocks counts units of 512 bytes whatever the file system's own block size. A 10-byte
    // file that takes up 8 of them gives 4096; where no blocks are reported, the plain size of 10
    // stands.
    EXPECT_EQ(ProjectStatisticsLoader::fileBytes(path), info.st_blocks > 0 ? qint64(info.st_blocks) * 512 : 10);
    EXPECT_EQ(ProjectStatisticsLoader::fileBytes(std::nullopt), 0);
    EXPECT_EQ(ProjectStatisticsLoader::fileBytes(folder + QStringLiteral("/none")), 0);
}

}  // namespace

}  // namespace ProjectStatisticsLoaderTest_cpp
}  // namespace corvallet
