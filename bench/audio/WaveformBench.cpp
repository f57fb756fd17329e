// Waveform analysis of a one-hour take against the floor of decoding it alone.
// The take is made once by the ffmpeg tool as the recorder writes one: a
// QuickTime movie with a mono 16-bit LTC track named "LTC" first and a stereo
// 16-bit programme track (the lossless variant: both in Apple Lossless). The
// floor is `ffmpeg -i take -map 0:a:1 -ac 1 -f f32le`, decoding the
// programme to mono float and throwing it away, timed as a child process.
// Each is run once before timing, so the file is in the page cache for all.
#include "audio/WaveformAnalyzer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <cstdio>

using namespace corvallet;

namespace {

constexpr int kSeconds = 3600;

enum class Codec { pcm, alac };
enum class Work { floor, overview, tiles };

struct Figures {
    double seconds = 0;
};
Figures g_figures[2][3];

QString g_folder;

QString takePath(Codec codec)
{
    return g_folder + (codec == Codec::pcm ? QStringLiteral("/hour-pcm.mov") : QStringLiteral("/hour-alac.mov"));
}

bool runFfmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool makeTake(Codec codec)
{
    if (QFile::exists(takePath(codec)))
        return true;
    const QString duration = QString::number(kSeconds);
    const QString audioCodec = codec == Codec::pcm ? QStringLiteral("pcm_s16le") : QStringLiteral("alac");
    return runFfmpeg({"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=" + duration, "-f", "lavfi", "-i",
                      "sine=f=440:r=48000:d=" + duration, "-map", "0:a", "-map", "1:a", "-ac:a:1", "2", "-c:a",
                      audioCodec, "-metadata:s:a:0", "handler_name=LTC", "-metadata:s:a:1",
                      "handler_name=Programme", takePath(codec)});
}

double timed(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void runWork(Codec codec, Work work, benchmark::State& state)
{
    const QString path = takePath(codec);
    switch (work) {
    case Work::floor:
        if (!runFfmpeg({"-i", path, "-map", "0:a:1", "-ac", "1", "-f", "f32le", "/dev/null"}))
            state.SkipWithError("ffmpeg failed");
        break;
    case Work::overview: {
        const auto buckets = WaveformAnalyzer::analyzeBlocking(path, 0, true);
        if (!buckets || buckets->size() != 3200)
            state.SkipWithError("the overview failed");
        break;
    }
    case Work::tiles:
        // What zooming across the take costs: 360 tiles of 10 s at 100 bins
        // a second, one after the other.
        for (int tile = 0; tile < kSeconds / 10; ++tile) {
            const auto bins = WaveformAnalyzer::analyzeWindowBlocking(path, tile * 10.0, 10.0, 100);
            if (!bins || bins->size() != 1000) {
                state.SkipWithError("a window failed");
                break;
            }
        }
        break;
    }
}

void Waveform(benchmark::State& state, Codec codec, Work work)
{
    if (!makeTake(codec)) {
        state.SkipWithError("the take could not be made");
        return;
    }
    runWork(codec, work, state);  // warm the page cache
    for (auto _ : state) {
        const double seconds = timed([&] { runWork(codec, work, state); });
        state.SetIterationTime(seconds);
        state.counters["x_realtime"] = kSeconds / seconds;
        g_figures[static_cast<int>(codec)][static_cast<int>(work)].seconds = seconds;
    }
}

}  // namespace

BENCHMARK_CAPTURE(Waveform, pcm_floor_ffmpeg, Codec::pcm, Work::floor)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Waveform, pcm_overview, Codec::pcm, Work::overview)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Waveform, pcm_tiles360, Codec::pcm, Work::tiles)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Waveform, alac_floor_ffmpeg, Codec::alac, Work::floor)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Waveform, alac_overview, Codec::alac, Work::overview)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_folder = QDir::tempPath() + QStringLiteral("/corvallet-waveform-bench-")
               + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(g_folder);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(g_folder).removeRecursively();
    const char* codecs[] = {"16-bit PCM", "Apple Lossless"};
    for (int c = 0; c < 2; ++c) {
        const Figures* f = g_figures[c];
        if (f[0].seconds <= 0 || f[1].seconds <= 0)
            continue;
        std::printf("One-hour take, %s programme (stereo 48 kHz) beside an LTC track:\n", codecs[c]);
        std::printf("  ffmpeg -ac 1 -f f32le (floor) %7.2f s (%6.0fx real time)\n", f[0].seconds, kSeconds / f[0].seconds);
        std::printf("  WaveformAnalyzer overview     %7.2f s (%6.0fx real time), %.2fx the floor\n", f[1].seconds,
                    kSeconds / f[1].seconds, f[1].seconds / f[0].seconds);
        if (f[2].seconds > 0)
            std::printf("  360 windows of 10 s at 100/s  %7.2f s (%.1f ms a window)\n", f[2].seconds,
                        f[2].seconds * 1000 / 360);
    }
    return 0;
}
