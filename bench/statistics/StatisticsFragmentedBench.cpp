// The statistics read of 300 fragmented takes (moof/mdat fragments after an
// empty moov, as the recorder writes them), cold and warm, split by step:
// the file's attributes (the cache key), the running time from the movie
// reader, the sidecar search and parse, and the sizes on disk; beside
// `ffprobe -show_entries format=duration` on the same files.
#include "statistics/LoadSidecar.h"
#include "statistics/ProjectStatisticsLoader.h"

#include "model/SidecarData.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace corvallet;

// Also the divisor for the per-take averages below, which therefore hold only when the fixture has
// made exactly this many movies.
constexpr int kTakes = 300;

struct FragmentedTakes {
    QTemporaryDir dir;
    QStringList movies;
    // Set as the constructor's last step. An early return leaves it false even though some movies
    // may already be listed, so check this flag and not whether the list is empty.
    bool ready = false;

    FragmentedTakes()
    {
        const QString first = dir.filePath(QStringLiteral("Take_0.mp4"));
        QProcess ffmpeg;
        // At 25 frames per second, "-g 25" gives a keyframe at least once a second, and
        // frag_keyframe starts a fragment at each one, so the 10-second file is split into about
        // ten fragments or more.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=10", "-c:v", "mpeg4", "-g",
                      "25", "-movflags", "frag_keyframe+empty_moov+default_base_moof", first});
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
            return;
        SidecarData data;
        data.showName = QStringLiteral("Hamlet");
        data.sessionType = QStringLiteral("Performance");
        for (int c = 0; c < 200; ++c) {
            CueEvent cue;
            cue.id = QUuid::createUuid();
            cue.source = CueSource::eos;
            cue.cueNumber = c + 1;
            // The 200 cues run from 0 to 9.95 seconds, inside the 10-second movie.
            cue.videoTimestamp = c * 0.05;
            data.cues.append(cue);
        }
        const QByteArray json = data.encodedJSON().valueOr(QByteArray());
        for (int i = 0; i < kTakes; ++i) {
            const QString movie = dir.filePath(QStringLiteral("Take_%1.mp4").arg(i));
            // Take 0 is the file ffmpeg has just written. QFile::copy does not overwrite an
            // existing file, so copying it onto itself would fail and end the setup.
            if (i > 0 && !QFile::copy(first, movie))
                return;
            QFile s(dir.filePath(QStringLiteral("Take_%1_cues.json").arg(i)));
            if (!s.open(QIODevice::WriteOnly) || s.write(json) != json.size())
                return;
            movies.append(movie);
        }
        ready = true;
    }

    // Built on the first call and kept until the program exits, so ffmpeg runs once however many
    // benchmarks, or repeated runs of one, ask for the files. A failed setup is kept too and is
    // not tried again.
    static FragmentedTakes& shared()
    {
        static FragmentedTakes takes;
        return takes;
    }
};

bool fragmentedReady(benchmark::State& state)
{
    // The search for the tool comes first, so without ffmpeg the fixture is never built. Otherwise
    // this call builds it, before the caller's timed loop starts.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() || !FragmentedTakes::shared().ready) {
        state.SkipWithError("ffmpeg could not make the fragmented takes");
        return false;
    }
    return true;
}

// Each call gives the takes new random ids, so callers build the list once, ahead of the timed
// loop, and use the same one throughout.
QList<ProjectStatisticsLoader::TakeSource> sources()
{
    QList<ProjectStatisticsLoader::TakeSource> list;
    for (const QString& movie : FragmentedTakes::shared().movies) {
        ProjectStatisticsLoader::TakeSource source;
        source.id = QUuid::createUuid();
        source.path = movie;
        list.append(source);
    }
    return list;
}

// The whole read of every take with an empty cache (the movie reader's
// running time included), then the same with every take cached.
void BM_FragmentedReadCold(benchmark::State& state)
{
    if (!fragmentedReady(state))
        return;
    const auto list = sources();
    for (auto _ : state) {
        // Its construction and destruction fall inside the timed loop, a small cost next to 300
        // full reads.
        ProjectStatisticsCache cache;
        for (const auto& source : list)
            benchmark::DoNotOptimize(ProjectStatisticsLoader::readTake(source, cache, {}));
    }
    state.counters["takes"] = kTakes;
}
// The fixed count stops the library from choosing its own number of iterations, which bounds the
// run time of a slow benchmark.
BENCHMARK(BM_FragmentedReadCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FragmentedReadWarm(benchmark::State& state)
{
    if (!fragmentedReady(state))
        return;
    const auto list = sources();
    ProjectStatisticsCache cache;
    // Fills the cache outside the timing with the same list that the loop then reads.
    for (const auto& source : list)
        ProjectStatisticsLoader::readTake(source, cache, {});
    for (auto _ : state)
        for (const auto& source : list)
            benchmark::DoNotOptimize(ProjectStatisticsLoader::readTake(source, cache, {}));
}
BENCHMARK(BM_FragmentedReadWarm)->Unit(benchmark::kMillisecond);

// The steps of a cold read, each over all 300 takes.
void BM_FragmentedStepAttributes(benchmark::State& state)
{
    if (!fragmentedReady(state))
        return;
    for (auto _ : state)
        for (const QString& movie : FragmentedTakes::shared().movies)
            benchmark::DoNotOptimize(ProjectStatisticsLoader::cacheKey(movie));
}
BENCHMARK(BM_FragmentedStepAttributes)->Unit(benchmark::kMillisecond);

void BM_FragmentedStepDuration(benchmark::State& state)
{
    if (!fragmentedReady(state))
        return;
    double total = 0;
    for (auto _ : state)
        for (const QString& movie : FragmentedTakes::shared().movies)
            total += ProjectStatisticsLoader::movieDuration(movie).value_or(0);
    // The sum covers all iterations, so it is divided by both counts: three iterations over 300
    // ten-second takes give 9000, and 9000 / 300 / 3 = 10. A movie whose duration cannot be read
    // adds 0, so a result clearly below 10 shows failed reads.
    state.counters["secondsPerTake"] = total / double(kTakes) / double(state.iterations());
}
BENCHMARK(BM_FragmentedStepDuration)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FragmentedStepSidecar(benchmark::State& state)
{
    if (!fragmentedReady(state))
        return;
    for (auto _ : state)
        for (const QString& movie : FragmentedTakes::shared().movies)
            benchmark::DoNotOptimize(loadSidecar(QUrl::fromLocalFile(movie)));
}
BENCHMARK(BM_FragmentedStepSidecar)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FragmentedStepSizes(benchmark::State& state)
{
    if (!fragmentedReady(state))
        return;
    for (auto _ : state)
        for (const QString& movie : FragmentedTakes::shared().movies) {
            benchmark::DoNotOptimize(ProjectStatisticsLoader::fileBytes(movie));
            // Dropping the four characters of ".mp4" turns Take_7.mp4 into Take_7_cues.json, the
            // name the fixture wrote. An extension of another length would break this.
            benchmark::DoNotOptimize(ProjectStatisticsLoader::fileBytes(movie.chopped(4) + QStringLiteral("_cues.json")));
        }
}
BENCHMARK(BM_FragmentedStepSizes)->Unit(benchmark::kMillisecond);

// The peer: one ffprobe process per take for its running time.
void BM_FragmentedFfprobeDuration(benchmark::State& state)
{
    if (!fragmentedReady(state))
        return;
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()) {
        state.SkipWithError("ffprobe is not installed");
        return;
    }
    double total = 0;
    for (auto _ : state)
        for (const QString& movie : FragmentedTakes::shared().movies) {
            // Starting the process and waiting for it are both timed, so process startup is part
            // of the result. The child's work is not in this process's CPU time, so wall time is
            // the figure to compare.
            QProcess probe;
            probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of",
                                                    "default=noprint_wrappers=1:nokey=1", movie});
            probe.waitForFinished(30000);
            // The output options leave a bare number such as "10.000000" and a line end. Text that
            // is not a number converts to 0 and lowers the average, as in the duration step above.
            total += probe.readAllStandardOutput().trimmed().toDouble();
        }
    state.counters["secondsPerTake"] = total / double(kTakes) / double(state.iterations());
}
BENCHMARK(BM_FragmentedFfprobeDuration)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
