// Scrub previews of the playback engine: a 2 s sweep over a 1080p25 H.264
// take (a key frame every 2 s, as the recorder writes) asked for as a hand
// on the timeline would, one preview request every 8 ms (125 a second), and
// how many pictures the engine lands per second of the sweep. The engine
// keeps only the newest request while a preview seek runs (half a frame of
// tolerance each way), so the rate is what the operator sees move. The same
// sweep with exact seeks of the movie player, one after another, for scale.
#include "foundation/UserDefaults.h"
#include "platform/media/MoviePlayer.h"
#include "playback/PlayerManager.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

using namespace corvallet;

namespace {

constexpr double kSweepStart = 20.3;  // mid-GOP, so the sweep crosses a key frame
constexpr double kSweepSeconds = 2.0;
constexpr auto kRequestEvery = std::chrono::milliseconds(8);
QString g_folder;
double g_previewsPerSecond = 0;
double g_exactPerSecond = 0;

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
    process.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                             QStringLiteral("testsrc2=s=1920x1080:r=25:d=40"), "-c:v", "libx264",
                                             "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p", takePath()});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Previews landed per second while the sweep runs (the engine's own pump).
void Previews(benchmark::State& state)
{
    if (!makeTake()) {
        state.SkipWithError("the take could not be made");
        return;
    }
    UserDefaults defaults(g_folder + QStringLiteral("/defaults.json"));
    PlayerManager player(defaults);
    player.load(QUrl::fromLocalFile(takePath()));
    const auto loadDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((player.isLoadingMetadata() || player.duration() <= 0) && std::chrono::steady_clock::now() < loadDeadline)
        pump();
    if (player.duration() <= 0) {
        state.SkipWithError("the take could not be opened");
        return;
    }
    double landedTotal = 0, secondsTotal = 0;
    for (auto _ : state) {
        const int before = player.seekToken();
        const auto start = std::chrono::steady_clock::now();
        const auto sweep = std::chrono::duration<double>(kSweepSeconds);
        auto next = start;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            const double elapsed = std::chrono::duration<double>(now - start).count();
            if (elapsed >= sweep.count())
                break;
            if (now >= next) {
                player.previewSeek(kSweepStart + elapsed);  // one second of take per second of hand
                next += kRequestEvery;
            }
            pump();
        }
        // The preview in flight at the end counts when it lands.
        while (player.isPreviewSeeking())
            pump();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int landed = player.seekToken() - before;
        state.SetIterationTime(seconds);
        landedTotal += landed;
        secondsTotal += seconds;
        state.counters["previews_per_s"] = landed / seconds;
    }
    g_previewsPerSecond = landedTotal / std::max(secondsTotal, 1e-9);
}

// Exact seeks one after another over the same sweep, each waited for.
void ExactSeeks(benchmark::State& state)
{
    if (!makeTake()) {
        state.SkipWithError("the take could not be made");
        return;
    }
    MoviePlayer player;
    player.setOutputPixelFormat(VideoFrame::PixelFormat::bgra);
    player.replaceCurrentItem(takePath());
    while (player.itemStatus() == MoviePlayer::ItemStatus::loading)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (player.itemStatus() != MoviePlayer::ItemStatus::readyToPlay) {
        state.SkipWithError("the take could not be opened");
        return;
    }
    double landedTotal = 0, secondsTotal = 0;
    for (auto _ : state) {
        int landed = 0;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (elapsed >= kSweepSeconds)
                break;
            std::promise<bool> done;
            player.seek(MediaTime::fromSeconds(kSweepStart + elapsed, MediaTime::kNanosecondScale),
                        [&done](bool finished) { done.set_value(finished); });
            done.get_future().get();
            ++landed;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        landedTotal += landed;
        secondsTotal += seconds;
        state.counters["seeks_per_s"] = landed / seconds;
    }
    g_exactPerSecond = landedTotal / std::max(secondsTotal, 1e-9);
}

}  // namespace

BENCHMARK(Previews)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ExactSeeks)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({
    .beforeRuns = [] {
        g_folder = QDir::tempPath() + QStringLiteral("/corvallet-scrub-bench-")
                   + QUuid::createUuid().toString(QUuid::Id128).left(8);
        QDir().mkpath(g_folder);
        return true;
    },
    .afterRuns = [] {
        QDir(g_folder).removeRecursively();
        std::printf("A 2 s scrub sweep over a 1080p25 H.264 take, a request every 8 ms:\n");
        std::printf("  engine previews landed   %6.1f per second\n", g_previewsPerSecond);
        std::printf("  exact seeks in a row     %6.1f per second\n", g_exactPerSecond);
    },
});
