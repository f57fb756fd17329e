// What a paused movie player holds on a take shaped like the recorder's
// (1080p25 H.264, a key frame every 2 s, 60 s), with BGRA output as the
// playback engine asks and the heap set up as the application sets it: the
// live heap (glibc's blocks in use, mapped ones included) and the footprint
// (RssAnon + RssShmem + VmSwap) with no player, with the take loaded and
// paused on a picture mid-GOP, once the idle player has let its decoder go,
// and after the next exact seek opens it again.
//
//   bench_playback_paused_footprint [--rounds=3]
#include "foundation/HeapPolicy.h"
#include "platform/diagnostics/ProcessMemory.h"
#include "platform/media/MoviePlayer.h"

#include <QDir>
#include <QProcess>
#include <QUuid>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace corvallet;

namespace {

constexpr int kSeconds = 60;

bool makeTake(const QString& path)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"),
                  {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   QStringLiteral("testsrc2=s=1920x1080:r=25:d=%1").arg(kSeconds), "-c:v", "libx264", "-preset",
                   "veryfast", "-g", "50", "-pix_fmt", "yuv420p", path});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

struct Sample {
    double heap = 0;       // MB in use
    double footprint = 0;  // MB
};

// Measured once the heap's free pages have gone back, as they do after a
// take, an export or a report.
Sample sample()
{
    const int done = HeapPolicy::releasesDone();
    HeapPolicy::releaseFreedMemory();
    while (HeapPolicy::releasesDone() == done)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const struct mallinfo2 info = mallinfo2();
    return Sample{double(info.uordblks + info.hblkhd) / 1e6,
                  double(ProcessMemory::footprintBytes().value_or(0)) / 1e6};
}

bool waitFor(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool seek(MoviePlayer& player, double seconds)
{
    std::promise<bool> landed;
    player.seek(MediaTime::fromSeconds(seconds, 2500), [&landed](bool finished) { landed.set_value(finished); });
    return landed.get_future().get();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    HeapPolicy::applyAtStart();
    int rounds = 3;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    const QString folder = QDir::tempPath() + QStringLiteral("/corvallet-paused-footprint-")
                           + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(folder);
    const QString take = folder + QStringLiteral("/take-1080p25.mov");
    if (!makeTake(take)) {
        std::fprintf(stderr, "the take could not be made\n");
        QDir(folder).removeRecursively();
        return 1;
    }
    // No player, then the three states.
    std::vector<double> heap[4], footprint[4];
    for (int round = 0; round < rounds; ++round) {
        Sample at[4];
        at[0] = sample();
        {
            MoviePlayer player;
            player.setOutputPixelFormat(VideoFrame::PixelFormat::bgra);
            player.replaceCurrentItem(take);
            if (!waitFor([&] { return player.itemStatus() != MoviePlayer::ItemStatus::loading; })
                || player.itemStatus() != MoviePlayer::ItemStatus::readyToPlay || !seek(player, 30.52)) {
                std::fprintf(stderr, "the take could not be opened\n");
                return 1;
            }
            waitFor([&] { return player.decodedFrameCount() >= 2 || !player.holdsDecoder(); });
            at[1] = sample();
            if (!waitFor([&] { return !player.holdsDecoder(); })) {
                std::fprintf(stderr, "the paused player kept its decoder\n");
                return 1;
            }
            at[2] = sample();
            if (!seek(player, 41.3)) {
                std::fprintf(stderr, "the seek did not land\n");
                return 1;
            }
            waitFor([&] { return player.decodedFrameCount() >= 2 || !player.holdsDecoder(); });
            at[3] = sample();
        }
        for (int i = 0; i < 4; ++i) {
            heap[i].push_back(at[i].heap - at[0].heap);
            footprint[i].push_back(at[i].footprint);
        }
    }
    QDir(folder).removeRecursively();
    const char* names[4] = {"no player", "paused on the picture, decoder open", "left alone, decoder let go",
                            "after the next seek (decoder open again)"};
    std::printf("A paused player on a 60 s 1080p25 H.264 take, BGRA output; median of %d rounds, MB:\n", rounds);
    std::printf("  %-42s %18s %10s\n", "", "heap above none", "footprint");
    for (int i = 0; i < 4; ++i)
        std::printf("  %-42s %18.1f %10.1f\n", names[i], median(heap[i]), median(footprint[i]));
    return 0;
}
