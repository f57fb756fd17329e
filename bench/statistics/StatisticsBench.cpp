// Project statistics: the totals the tab recomputes on each redraw at 500
// takes, and one take's read cold (sidecar parsed, cache filled) against
// warm (stat and a cache hit only), over 300 small takes with sidecars.
#include "foundation/Bookmark.h"
#include "statistics/CompareCandidates.h"
#include "statistics/ProjectStatistics.h"
#include "statistics/ProjectStatisticsLoader.h"

#include "model/SidecarData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace corvallet;

void BM_StatisticsCompute(benchmark::State& state)
{
    // The input is built before the timed loop, so only the totalling is measured, not the making
    // of ids and strings.
    QList<TakeStatsInput> takes;
    for (int i = 0; i < 500; ++i) {
        TakeStatsInput t;
        t.id = QUuid::createUuid();
        t.name = QStringLiteral("Take %1").arg(i);
        t.found = true;
        t.durationSeconds = 3600 + i;
        t.bytes = 1'000'000'000;
        // The remainder is zero for takes 0, 3, 6 and so on up to 498, which gives 167 "Tech"
        // takes and 333 "Show" takes, so there are two session types to group.
        t.sessionType = i % 3 ? QStringLiteral("Show") : QStringLiteral("Tech");
        t.cuesBySource = QMap<CueSource, int>{{CueSource::eos, 300}, {CueSource::qlab, 80}};
        t.notesByDepartment = QMap<QString, int>{{QStringLiteral("Lighting"), 12}, {QStringLiteral("Sound"), 4}};
        takes.append(t);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectStatistics::compute(takes));
}
BENCHMARK(BM_StatisticsCompute)->Unit(benchmark::kMicrosecond);

// The sources hold paths inside the temporary directory, which is deleted with this object, so a
// benchmark must keep the object alive for as long as it reads them.
struct StatisticsBenchFiles {
    QTemporaryDir dir;
    QList<ProjectStatisticsLoader::TakeSource> sources;
    StatisticsBenchFiles()
    {
        SidecarData data;
        data.showName = QStringLiteral("Hamlet");
        data.sessionType = QStringLiteral("Performance");
        for (int c = 0; c < 200; ++c) {
            CueEvent cue;
            cue.id = QUuid::createUuid();
            cue.source = CueSource::eos;
            cue.cueNumber = c + 1;
            cue.videoTimestamp = c * 10.0;
            data.cues.append(cue);
        }
        // Encoded once and written beside each movie, so all 300 sidecars have the same content
        // and differ only in file name.
        const QByteArray json = data.encodedJSON().valueOr(QByteArray());
        for (int i = 0; i < 300; ++i) {
            // The movie and its sidecar share a base name: Take_7.mov goes with Take_7_cues.json.
            // Both files are flushed and closed when their QFile objects go out of scope at the
            // end of each pass.
            const QString movie = dir.filePath(QStringLiteral("Take_%1.mov").arg(i));
            QFile m(movie);
            (void)m.open(QIODevice::WriteOnly);
            m.write("movie");
            QFile s(dir.filePath(QStringLiteral("Take_%1_cues.json").arg(i)));
            (void)s.open(QIODevice::WriteOnly);
            s.write(json);
            ProjectStatisticsLoader::TakeSource source;
            source.id = QUuid::createUuid();
            source.path = movie;
            sources.append(source);
        }
    }
};

void BM_StatisticsReadCold(benchmark::State& state)
{
    StatisticsBenchFiles files;
    const auto noDuration = [](const QString&) -> std::optional<double> { return 60.0; };
    for (auto _ : state) {
        // A new cache for each iteration keeps every read cold; moved outside the loop, it would
        // make later iterations warm.
        ProjectStatisticsCache cache;
        for (const auto& source : files.sources)
            benchmark::DoNotOptimize(ProjectStatisticsLoader::readTake(source, cache, noDuration));
    }
}
BENCHMARK(BM_StatisticsReadCold)->Unit(benchmark::kMillisecond);

void BM_StatisticsReadWarm(benchmark::State& state)
{
    StatisticsBenchFiles files;
    const auto noDuration = [](const QString&) -> std::optional<double> { return 60.0; };
    ProjectStatisticsCache cache;
    // This untimed pass fills the cache, so that even the first timed iteration finds the takes
    // already there.
    for (const auto& source : files.sources)
        ProjectStatisticsLoader::readTake(source, cache, noDuration);
    for (auto _ : state)
        for (const auto& source : files.sources)
            benchmark::DoNotOptimize(ProjectStatisticsLoader::readTake(source, cache, noDuration));
}
BENCHMARK(BM_StatisticsReadWarm)->Unit(benchmark::kMillisecond);

// The compare sheet's candidates: 300 library entries, one in ten of whose
// files went after its bookmark was made.
void BM_CompareCandidates(benchmark::State& state)
{
    QTemporaryDir dir;
    QList<LibraryRecording> library;
    for (int i = 0; i < 300; ++i) {
        const QString path = dir.filePath(QStringLiteral("Run_%1.mov").arg(i));
        QFile f(path);
        (void)f.open(QIODevice::WriteOnly);
        f.write("movie");
        // Closing writes the buffered bytes out, so the bookmark is made from the finished file.
        f.close();
        LibraryRecording r;
        r.filename = QStringLiteral("Run_%1.mov").arg(i);
        r.bookmarkData = Bookmark::create(path).value_or(QByteArray());
        r.hasCues = true;
        r.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i * 3600, Qt::UTC);
        library.append(r);
    }
    // Removes files 0, 10, 20 up to 290, 30 in all. This has to follow the loop above, because
    // each bookmark is made while its file still exists.
    for (int i = 0; i < 300; i += 10)
        QFile::remove(dir.filePath(QStringLiteral("Run_%1.mov").arg(i)));
    for (auto _ : state) {
        // The first list is empty, so the candidates come from the library alone. Merging and
        // resolving are timed together.
        const auto merged = CompareCandidates::merged({}, library, QDateTime::currentDateTimeUtc());
        benchmark::DoNotOptimize(CompareCandidates::resolve(merged));
    }
}
BENCHMARK(BM_CompareCandidates)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
