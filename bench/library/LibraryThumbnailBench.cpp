// 100 uncached library thumbnails against the ffmpeg tool making the same
// pictures. The take is made once by the ffmpeg tool as a camera take looks:
// 1080p25 H.264 with a key frame every 2 s, 10 minutes, with AAC programme
// sound. "Ours" is LibraryThumbnailCache::grabThumbnail (open, load the
// duration, grab at a quarter within 1 s, scale into 480 x 270, JPEG 0.8:
// the work behind every cache miss), on 100 fresh opens; the reference is
// `ffmpeg -ss T -i take -frames:v 1 -s 480x270 -q:v 3 out.jpg` as a child
// process, 100 times. A second pair makes 100 frames at 100 different times
// through one opened grabber (the hover path, 320 x 180 within 0.5 s) against
// the tool at the same times.
#include "library/FrameGrabber.h"
#include "library/LibraryThumbnailCache.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace corvallet;

namespace {

constexpr int kSeconds = 600;
constexpr int kPictures = 100;

enum class Work { oursQuarter, ffmpegQuarter, oursSpread, ffmpegSpread };
double g_seconds[4] = {};
QString g_folder;

QString takePath()
{
    return g_folder + QStringLiteral("/camera.mp4");
}

bool runFfmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool makeTake()
{
    if (QFile::exists(takePath()))
        return true;
    const QString duration = QString::number(kSeconds);
    return runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=" + duration, "-f", "lavfi", "-i",
                      "sine=f=440:r=48000:d=" + duration, "-c:v", "libx264", "-preset", "ultrafast", "-g", "50",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", takePath()});
}

// The times of the spread: across the take, none on a key frame.
double spreadTime(int i)
{
    return 3.3 + i * (kSeconds - 10.0) / kPictures;
}

bool runWork(Work work)
{
    const QString path = takePath();
    const QString out = g_folder + QStringLiteral("/out.jpg");
    for (int i = 0; i < kPictures; ++i) {
        switch (work) {
        case Work::oursQuarter:
            if (!LibraryThumbnailCache::grabThumbnail(path))
                return false;
            break;
        case Work::ffmpegQuarter:
            if (!runFfmpeg({"-ss", QString::number(kSeconds / 4.0), "-i", path, "-frames:v", "1", "-s", "480x270",
                            "-q:v", "3", out}))
                return false;
            break;
        case Work::oursSpread:
            break;  // below, through one grabber
        case Work::ffmpegSpread:
            if (!runFfmpeg({"-ss", QString::number(spreadTime(i)), "-i", path, "-frames:v", "1", "-s", "320x180",
                            out}))
                return false;
            break;
        }
    }
    if (work == Work::oursSpread) {
        FrameGrabber grabber(path, FrameGrabber::hoverSettings());
        for (int i = 0; i < kPictures; ++i) {
            if (!grabber.image(spreadTime(i)))
                return false;
        }
    }
    return true;
}

void Thumbnails(benchmark::State& state, Work work)
{
    if (!makeTake()) {
        state.SkipWithError("the take could not be made");
        return;
    }
    runWork(work);  // warm the page cache
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool made = runWork(work);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!made) {
            state.SkipWithError("a picture failed");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["ms_per_picture"] = seconds * 1000 / kPictures;
        g_seconds[static_cast<int>(work)] = seconds;
    }
}

}  // namespace

BENCHMARK_CAPTURE(Thumbnails, quarter_ours, Work::oursQuarter)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Thumbnails, quarter_ffmpeg, Work::ffmpegQuarter)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Thumbnails, spread_ours_hover, Work::oursSpread)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Thumbnails, spread_ffmpeg, Work::ffmpegSpread)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_folder = QDir::tempPath() + QStringLiteral("/corvallet-thumbnail-bench-")
               + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(g_folder);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(g_folder).removeRecursively();
    if (g_seconds[0] > 0 && g_seconds[1] > 0) {
        std::printf("100 uncached thumbnails of a 10-minute 1080p25 H.264 take (at a quarter, 480 x 270 JPEG):\n");
        std::printf("  ours   %7.1f ms a picture\n", g_seconds[0] * 1000 / kPictures);
        std::printf("  ffmpeg %7.1f ms a picture (child process each)\n", g_seconds[1] * 1000 / kPictures);
    }
    if (g_seconds[2] > 0 && g_seconds[3] > 0) {
        std::printf("100 frames at 100 times (320 x 180):\n");
        std::printf("  ours, one grabber within 0.5 s %7.1f ms a picture\n", g_seconds[2] * 1000 / kPictures);
        std::printf("  ffmpeg exact, child each       %7.1f ms a picture\n", g_seconds[3] * 1000 / kPictures);
    }
    return 0;
}
