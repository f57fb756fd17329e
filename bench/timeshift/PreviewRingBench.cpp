// The time-shift ring's writer: full-HD programme frames in, 1280x720 H.264
// segments of 4 s out (a key frame a second, no B-frames), on the writer's
// own queue. Per frame: from enqueue to the frame's encode being done, one
// frame at a time (p50 and p99 in the counters), and the CPU time per frame
// of the whole process. Against the ffmpeg tool making the same ring shape
// from its own test source (`-vf scale=1280:720 -c:v libx264 -b:v 2M -g 30
// -bf 0 -f segment -segment_time 4`), which pays its own 1080p source
// generation and a process start, so its figure is an upper bound.
#include "foundation/Clock.h"
#include "platform/media/VideoFrame.h"
#include "timeshift/PreviewSegmentWriter.h"
#include "foundation/SerialQueue.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <sys/resource.h>

using namespace corvallet;

namespace {

constexpr int kFrames = 150;  // 5 s at 30 frames a second

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A moving diagonal gradient with a bright block: the encoder has motion
// and edges to work on, as with a stage picture.
VideoFrame benchFrame(int index)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        std::uint8_t* row = frame.mutableData(0) + std::ptrdiff_t(y) * frame.bytesPerLine(0);
        for (int x = 0; x < 1920; ++x) {
            const auto v = std::uint8_t((x + y + index * 8) & 0xff);
            row[x * 4 + 0] = v;
            row[x * 4 + 1] = std::uint8_t(255 - v);
            row[x * 4 + 2] = std::uint8_t((x * 3 + index) & 0xff);
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

void RingWriter(benchmark::State& state)
{
    std::vector<VideoFrame> frames;
    for (int i = 0; i < 30; ++i)
        frames.push_back(benchFrame(i));
    std::vector<double> perFrameMs;
    double cpu = 0;
    for (auto _ : state) {
        QTemporaryDir temp;
        ManualClock clock;
        PreviewSegmentWriter writer(clock, temp.path());
        PreviewSegmentWriter::Config config;
        writer.start(config);
        writer.queue().sync([] { return 0; });
        QCoreApplication::processEvents();
        const double cpuBefore = cpuSeconds();
        for (int i = 0; i < kFrames; ++i) {
            const auto start = std::chrono::steady_clock::now();
            writer.enqueueFrame(frames[std::size_t(i % 30)], MediaTime{i, 30});
            writer.queue().sync([] { return 0; });
            perFrameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            clock.advance(std::chrono::nanoseconds(33'333'333));
            QCoreApplication::processEvents();
        }
        cpu += cpuSeconds() - cpuBefore;
        writer.stop();
        writer.queue().sync([] { return 0; });
        QCoreApplication::processEvents();
    }
    state.counters["p50_ms"] = percentile(perFrameMs, 0.5);
    state.counters["p99_ms"] = percentile(perFrameMs, 0.99);
    state.counters["cpu_ms_per_frame"] = 1000 * cpu / double(state.iterations() * kFrames);
}

void FfmpegSegmentRing(benchmark::State& state)
{
    double cpu = 0;
    double wallMs = 0;
    for (auto _ : state) {
        QTemporaryDir temp;
        const auto start = std::chrono::steady_clock::now();
        const double before = childCpuSeconds();
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc2=1920x1080:30"), "-frames:v", QString::number(kFrames), "-vf",
                      "scale=1280:720", "-c:v", "libx264", "-b:v", "2M", "-g", "30", "-bf", "0", "-f", "segment",
                      "-segment_time", "4", temp.filePath(QStringLiteral("seg-%03d.mp4"))});
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        cpu += childCpuSeconds() - before;
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["cpu_ms_per_frame"] = 1000 * cpu / double(state.iterations() * kFrames);
    state.counters["ms_per_frame"] = wallMs / double(state.iterations() * kFrames);
}

}  // namespace

BENCHMARK(RingWriter)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(FfmpegSegmentRing)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
