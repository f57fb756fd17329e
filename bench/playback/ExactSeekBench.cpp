// Exact-seek latency of the movie player on a take shaped like the
// recorder's (1080p25 H.264, a key frame every 2 s, 60 s): from seek() to the
// completion, with the frame shown at the target decoded. Against the ffmpeg
// tool's own accurate seek (`ffmpeg -ss T -i take -frames:v 1 -f null -`),
// which pays a process start and the file's opening on top; and the
// player's tolerant seek (half a frame), which may stop at a key frame.
// Targets are spread over the take in a fixed order (no two in one GOP in a
// row), so every seek starts from a key frame of its own.
#include "platform/media/MoviePlayer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <future>

using namespace corvallet;

namespace {

constexpr int kSeconds = 60;
QString g_folder;
double g_mean[4] = {0, 0, 0, 0};

QString takePath()
{
    return g_folder + QStringLiteral("/take-1080p25.mov");
}

bool makeTake()
{
    if (QFile::exists(takePath()))
        return true;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"),
                  {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   QStringLiteral("testsrc2=s=1920x1080:r=25:d=%1").arg(kSeconds), "-c:v", "libx264", "-preset",
                   "veryfast", "-g", "50", "-pix_fmt", "yuv420p", takePath()});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The n-th target: 37 s apart modulo the take, plus a part of a frame.
double targetAt(int n)
{
    return std::fmod(1.3 + n * 37.0 + n * 0.013, kSeconds - 1.0);
}

enum class Kind { exact, tolerant, ffmpeg, exactBgra };

void Seek(benchmark::State& state, Kind kind)
{
    if (!makeTake()) {
        state.SkipWithError("the take could not be made");
        return;
    }
    MoviePlayer player;
    if (kind == Kind::exactBgra)
        player.setOutputPixelFormat(VideoFrame::PixelFormat::bgra);  // as the playback engine asks
    player.replaceCurrentItem(takePath());
    while (player.itemStatus() == MoviePlayer::ItemStatus::loading)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (player.itemStatus() != MoviePlayer::ItemStatus::readyToPlay) {
        state.SkipWithError("the take could not be opened");
        return;
    }
    int n = 0;
    double total = 0;
    for (auto _ : state) {
        const double target = targetAt(n++);
        const auto start = std::chrono::steady_clock::now();
        if (kind == Kind::ffmpeg) {
            QProcess process;
            process.start(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", QString::number(target, 'f', 3), "-i",
                                                     takePath(), "-frames:v", "1", "-f", "null", "-"});
            process.waitForFinished(-1);
        } else {
            std::promise<bool> done;
            const MediaTime time = MediaTime::fromSeconds(target, 2500);
            const MediaTime tolerance = kind == Kind::tolerant ? MediaTime{1, 50} : MediaTime{0, 1};
            player.seek(time, tolerance, tolerance, [&done](bool finished) { done.set_value(finished); });
            if (!done.get_future().get())
                state.SkipWithError("a seek did not finish");
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_mean[static_cast<int>(kind)] = total / std::max<std::int64_t>(state.iterations(), 1);
}

}  // namespace

BENCHMARK_CAPTURE(Seek, player_exact, Kind::exact)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Seek, player_half_frame, Kind::tolerant)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Seek, player_exact_bgra, Kind::exactBgra)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Seek, ffmpeg_accurate_ss, Kind::ffmpeg)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_folder = QDir::tempPath() + QStringLiteral("/corvallet-seek-bench-")
               + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(g_folder);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(g_folder).removeRecursively();
    if (g_mean[0] > 0 && g_mean[2] > 0) {
        std::printf("Seeks on a 60 s 1080p25 H.264 take (key frame every 2 s), mean latency:\n");
        std::printf("  MoviePlayer exact          %7.1f ms\n", g_mean[0] * 1000);
        std::printf("  MoviePlayer exact, BGRA    %7.1f ms\n", g_mean[3] * 1000);
        std::printf("  MoviePlayer half a frame   %7.1f ms\n", g_mean[1] * 1000);
        std::printf("  ffmpeg -ss (process)       %7.1f ms\n", g_mean[2] * 1000);
    }
    return 0;
}
