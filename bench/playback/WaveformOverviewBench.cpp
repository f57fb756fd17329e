// The playback engine's overview waveform of a long take, from the request to
// the bins published on the main thread (analysis on the thread pool, result
// handed back through the event loop), against the ffmpeg tool decoding the
// same programme track to PCM and throwing it away. Also the first detail
// window deep into the take: three 30-second tiles around the middle.
//
// The take is made once by the ffmpeg tool into a temporary folder as the
// recorder writes one: a low-rate picture, a 16-bit LTC track named "LTC"
// first and a stereo AAC programme track. One hour by default; set
// CORVALLET_BENCH_THREE_HOURS=1 to add a three-hour take. Each kind of work
// runs once before timing, so the file is in the page cache for all.
#include "foundation/Tasks.h"
#include "foundation/UserDefaults.h"
#include "playback/PlaybackWaveforms.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <map>

using namespace corvallet;

namespace {

enum class Work { floor, overview, detail };

QString g_folder;
std::map<std::pair<int, Work>, double> g_seconds;

QString takePath(int hours)
{
    return g_folder + QStringLiteral("/take-%1h.mov").arg(hours);
}

bool runFfmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool makeTake(int hours)
{
    if (QFile::exists(takePath(hours)))
        return true;
    const QString duration = QString::number(hours * 3600);
    return runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=1:d=" + duration, "-f", "lavfi", "-i",
                      "sine=f=1000:r=48000:d=" + duration, "-f", "lavfi", "-i", "sine=f=440:r=48000:d=" + duration,
                      "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-c:a:0",
                      "pcm_s16le", "-c:a:1", "aac", "-ac:a:1", "2", "-b:a:1", "192k", "-metadata:s:a:0",
                      "handler_name=LTC", "-metadata:s:a:1", "handler_name=PGM Audio", takePath(hours)});
}

// Spins the main loop until `done`, as the application's main thread would.
void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

bool runOverview(const QString& path, UserDefaults& defaults)
{
    PlaybackWaveforms::Player player;
    player.loadedURL = [path] { return std::optional<QString>(path); };
    player.checkSourceAvailable = [] { return true; };
    player.fps = [] { return 1.0; };
    PlaybackWaveforms waveforms(player, defaults);
    waveforms.reset(path);
    waveforms.applyCachedOrBuildWaveform(path);
    spinUntil([&] { return !waveforms.isBuildingWaveform(); });
    return waveforms.waveformBins().size() == 3200;
}

bool runDetail(const QString& path, int hours)
{
    WaveformDetailStore store;
    store.reset(path);
    const int middle = hours * 60;  // tile index of the take's middle
    bool done = false;
    bool ok = false;
    spawnOnMain([&]() -> QCoro::Task<void> {
        const Expected<void> result =
            co_await store.ensureTiles(middle - 1, middle + 1, middle, middle, {}, hours * 3600.0);
        ok = result.hasValue();
        done = true;
    });
    spinUntil([&] { return done; });
    return ok && store.window() && store.window()->peaks.size() == 3 * 6000;
}

bool runWork(int hours, Work work, UserDefaults& defaults)
{
    const QString path = takePath(hours);
    switch (work) {
    case Work::floor:
        return runFfmpeg({"-i", path, "-vn", "-map", "0:a:1", "-ac", "1", "-f", "f32le", "/dev/null"});
    case Work::overview:
        return runOverview(path, defaults);
    case Work::detail:
        return runDetail(path, hours);
    }
    return false;
}

void Waveform(benchmark::State& state, int hours, Work work)
{
    if (!makeTake(hours)) {
        state.SkipWithError("the take could not be made");
        return;
    }
    UserDefaults defaults(g_folder + QStringLiteral("/defaults.json"));
    if (!runWork(hours, work, defaults)) {  // warms the page cache
        state.SkipWithError("the work failed");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const bool ok = runWork(hours, work, defaults);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!ok) {
            state.SkipWithError("the work failed");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["x_realtime"] = hours * 3600 / seconds;
        g_seconds[{hours, work}] = seconds;
    }
}

}  // namespace

BENCHMARK_CAPTURE(Waveform, hour_floor_ffmpeg, 1, Work::floor)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Waveform, hour_overview, 1, Work::overview)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Waveform, hour_detail_window, 1, Work::detail)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({
    .beforeRuns = [] {
        if (qEnvironmentVariableIntValue("CORVALLET_BENCH_THREE_HOURS") == 1) {
            benchmark::RegisterBenchmark("Waveform/three_hour_floor_ffmpeg", Waveform, 3, Work::floor)
                ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("Waveform/three_hour_overview", Waveform, 3, Work::overview)
                ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("Waveform/three_hour_detail_window", Waveform, 3, Work::detail)
                ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
        }
        g_folder = QDir::tempPath() + QStringLiteral("/corvallet-playback-waveform-bench-")
                   + QUuid::createUuid().toString(QUuid::Id128).left(8);
        QDir().mkpath(g_folder);
        return true;
    },
    .afterRuns = [] {
        QDir(g_folder).removeRecursively();
        for (const int hours : {1, 3}) {
            const auto floor = g_seconds.find({hours, Work::floor});
            const auto overview = g_seconds.find({hours, Work::overview});
            if (floor == g_seconds.end() || overview == g_seconds.end())
                continue;
            const double length = hours * 3600;
            std::printf("%d-hour take, stereo AAC programme (48 kHz) beside an LTC track, 1 fps picture:\n", hours);
            std::printf("  ffmpeg -ac 1 -f f32le (decode to PCM) %7.2f s (%6.0fx real time)\n", floor->second,
                        length / floor->second);
            std::printf("  overview waveform, request to bins   %7.2f s (%6.0fx real time), %.2fx ffmpeg\n",
                        overview->second, length / overview->second, overview->second / floor->second);
            if (const auto detail = g_seconds.find({hours, Work::detail}); detail != g_seconds.end())
                std::printf("  detail window at the middle (3 tiles) %6.0f ms\n", detail->second * 1000);
        }
    },
});
