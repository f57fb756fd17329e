// The recordings list's background work:
//  - TimecodeIndex.build over 500 recordings of 10 timecode segments each
//    (sidecars already read), as the list runs it on the thread pool;
//  - 300 cue sidecars read from disk and parsed on the thread pool, then
//    built into the index, against `jq` extracting the same segments from
//    the same files (one child process over all of them);
//  - the Find Missing relink walk (sorted, no links followed) over a tree of
//    50,000 entries, against `find -iname` looking for one name in it.
#include "library/LibraryPickerModel.h"
#include "library/TimecodeIndex.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>

using namespace corvallet;

namespace {

// Times index building, sidecar reading and tree walking on fixtures it generates itself, next to
// child processes doing comparable lookups. The hooks at the end choose a temporary folder and
// fill it before the benchmarks run, then delete it. The disk benchmarks only read that tree,
// through the two globals below, so repeated iterations see the same files. The in-memory
// benchmark and the sidecar files share one generator, so both index the same kind of data.
QString g_root;
// Filled once by makeFixtures in recording order; the read benchmark pairs its results with these
// paths by position.
QStringList g_sidecarFiles;

// Deterministic for a given recording, so runs are comparable. Segments lie 120 s apart in the
// movie but 300 s apart in timecode, so timecode jumps between them.
SidecarData indexBenchSidecar(int recording, int segments)
{
    SidecarData data;
    data.frameRate = 25;
    data.recordingDate = QDateTime(QDate(2026, 1, 1), QTime(19, 0)).addDays(recording);
    QList<TimecodeSegment> list;
    for (int s = 0; s < segments; ++s) {
        TimecodeSegment segment;
        segment.startTime = s * 120.0;
        segment.duration = 110;
        // Recording 6, segment 9: 36000 + 2700 + 6 = 38706, written 10:45:06:00, and its end 110 s
        // later is 10:46:56:00. Recordings seven apart get equal timecodes but different dates.
        const int start = 36000 + s * 300 + (recording % 7);
        segment.startLTC = QString::asprintf("%02d:%02d:%02d:00", start / 3600, (start / 60) % 60, start % 60);
        const int end = start + 110;
        segment.endLTC = QString::asprintf("%02d:%02d:%02d:00", end / 3600, (end / 60) % 60, end % 60);
        list.append(segment);
    }
    data.timecodeSegments = list;
    return data;
}

void IndexBuild500x10(benchmark::State& state)
{
    QList<TimecodeIndex::Entry> entries;
    QList<SidecarData> sidecars;
    for (int r = 0; r < 500; ++r) {
        entries.append({QUrl::fromLocalFile(QStringLiteral("/shows/take%1.mov").arg(r)), QStringLiteral("Take")});
        sidecars.append(indexBenchSidecar(r, 10));
    }
    // Entries and sidecars are made before this loop, so only the build is timed.
    for (auto _ : state) {
        int i = 0;
        // The lookup ignores which entry is asked for and deals out sidecars in call order; the
        // modulo keeps the index in range however often it is called.
        const auto result = TimecodeIndex::build(entries, {}, [&](const TimecodeIndex::Entry&) {
            return std::optional<SidecarData>(sidecars[i++ % sidecars.size()]);
        });
        benchmark::DoNotOptimize(result.groups.size());
    }
}

void SidecarsReadAndIndexed300(benchmark::State& state)
{
    for (auto _ : state) {
        // blockingMapped waits for the whole pool run and keeps input order, so read[i] belongs to
        // g_sidecarFiles[i]. A file that fails to open or decode leaves a nullopt in its place
        // rather than shifting later results.
        const QList<std::optional<SidecarData>> read = QtConcurrent::blockingMapped(
            g_sidecarFiles, [](const QString& path) -> std::optional<SidecarData> {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    return std::nullopt;
                const Expected<SidecarData> data = SidecarData::decode(file.readAll());
                return data ? std::optional<SidecarData>(*data) : std::nullopt;
            });
        QList<TimecodeIndex::Entry> entries;
        for (const QString& path : g_sidecarFiles)
            entries.append({QUrl::fromLocalFile(path), QStringLiteral("Take")});
        int i = 0;
        // Unlike the in-memory benchmark, there is no wrap here: build must ask at most once per
        // entry, and in entry order, for each sidecar to meet its own path.
        const auto result = TimecodeIndex::build(entries, {}, [&](const TimecodeIndex::Entry&) { return read[i++]; });
        benchmark::DoNotOptimize(result.groups.size());
    }
}

void JqPeer300(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess jq;
        jq.start(QStringLiteral("jq"), QStringList{QStringLiteral("-c"), QStringLiteral("[.timecodeSegments[] | [.startLTC, .endLTC]]")} +
                                           g_sidecarFiles);
        jq.waitForFinished(-1);
        if (jq.exitCode() != 0) {
            state.SkipWithError("jq failed or is not installed");
            return;
        }
        benchmark::DoNotOptimize(jq.readAllStandardOutput().size());
    }
}

void RelinkWalk50000(benchmark::State& state)
{
    for (auto _ : state) {
        const auto index = LibraryPickerModel::relinkIndex(g_root + QStringLiteral("/tree"));
        benchmark::DoNotOptimize(index.size());
    }
}

void FindInamePeer50000(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess find;
        // Without -quit, find visits the whole tree whether or not a name matches, which keeps it
        // comparable with a full walk.
        find.start(QStringLiteral("find"), {g_root + QStringLiteral("/tree"), QStringLiteral("-iname"),
                                            QStringLiteral("take-00049999.mov")});
        find.waitForFinished(-1);
        benchmark::DoNotOptimize(find.readAllStandardOutput().size());
    }
}

void makeFixtures()
{
    QDir().mkpath(g_root + QStringLiteral("/sidecars"));
    for (int r = 0; r < 300; ++r) {
        const QString path = g_root + QStringLiteral("/sidecars/take%1_cues.json").arg(r);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            const auto bytes = indexBenchSidecar(r, 10).encodedJSON();
            if (bytes)
                file.write(*bytes);
        }
        // Added even when writing failed, so the list keeps 300 paths.
        g_sidecarFiles.append(path);
    }
    // 50,000 entries: 500 folders of 99 files (1 in 3 a movie) and their folder.
    for (int f = 0; f < 500; ++f) {
        // Twenty-five folders share a parent: f = 60 gives d2/e60.
        const QString folder = g_root + QStringLiteral("/tree/d%1/e%2").arg(f / 25).arg(f);
        QDir().mkpath(folder);
        for (int i = 0; i < 99; ++i) {
            // Steps of 100 keep numbers unique across folders: f = 2, i = 3 gives 203, the movie
            // take-00000203.mov.
            const int n = f * 100 + i;
            QFile file(folder + (i % 3 == 0 ? QStringLiteral("/take-%1.mov") : QStringLiteral("/take-%1.jpg"))
                                    .arg(n, 8, 10, QLatin1Char('0')));
            (void)file.open(QIODevice::WriteOnly);
        }
    }
}

}  // namespace

// Wall time is used throughout, since pool threads and child processes do work that the main
// thread's CPU time would miss.
BENCHMARK(IndexBuild500x10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SidecarsReadAndIndexed300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JqPeer300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RelinkWalk50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FindInamePeer50000)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({
    .beforeRuns = [] {
        // The random suffix keeps simultaneous runs apart. It must be set before makeFixtures,
        // which builds every path from it.
        g_root = QDir::tempPath() + QStringLiteral("/corvallet-index-bench-") +
                 QUuid::createUuid().toString(QUuid::Id128).left(8);
        makeFixtures();
        (void)LibraryPickerModel::relinkIndex(g_root + QStringLiteral("/tree"));  // warm the directory cache
        return true;
    },
    .afterRuns = [] { QDir(g_root).removeRecursively(); },
});
