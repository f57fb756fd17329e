// The take's picture encoder against the ffmpeg command-line tool: 1080p25
// frames (32-bit BGRA) through MovieWriter, set up as a take's writer sets it
// up (fragmented movie, encoder thread with its input queue, H.264 without
// B-frames at the take's bitrate or ProRes LT), and the same frames piped to
// `ffmpeg` as raw bgra video, encoded with the same settings into the same
// kind of file.
//
// Reported per run:
//   cpu_s_per_take_min  CPU seconds (all threads) per minute of take
//   realtime_factor     take seconds encoded per wall-clock second, frames
//                       fed as fast as the encoder takes them (the headroom:
//                       below 1 a live take would drop frames)
//   latency_p50_ms/p99  MovieWriter, frames fed in real time (one every
//                       40 ms): from appendVideo to the packet handed to the
//                       muxer (a take's writer encodes with zero-latency
//                       tuning, so this is the conversion and one picture's
//                       encoding; without it libx264's look-ahead and frame
//                       threads held frames back for most of a second)
//   refused             frames a live take would have dropped (input full)
//   frames, MB          what the file holds (ffprobe), its size
//   realtime_threads    threads of the encoding process at real-time
//                       scheduling halfway through the take (0: all normal)
// Both sides run at normal scheduling on every processor: a take's writer
// runs its encoder at real-time priority on all processors but one, which
// would let ours take the machine from ffmpeg (and from everything else a
// busy machine runs) while ffmpeg shares it, so the bench tells the writer's
// priorities that the sound server's clients run at normal scheduling, which
// holds every take thread at normal scheduling, on every processor, as
// ffmpeg runs. The machine's load average is reported before and after each
// run.
// The ffmpeg runs count the child's own CPU time (wait4); ours counts the
// whole process, the feed loop included. MovieWriter leaves libx264 its own
// thread count and runs prores_ks on one thread (libavcodec's default);
// ffmpeg runs with its own default (threads for both) and with one thread,
// and for H.264 also tuned as the take's writer is (-tune zerolatency).
#include "foundation/RealtimeThreadPriority.h"
#include "recorder/TakeWriterConfiguration.h"

#include "TakeBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

using namespace corvallet;

namespace {

using bench::framesIn;
using bench::processCPUSeconds;

constexpr int kFrames = 250;  // 10 s of take
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFps = 25;
using Clock = std::chrono::steady_clock;

using Pictures = bench::GradientPictures;

const Pictures& pictures()
{
    return bench::gradientPictures();
}

TakeWriterConfiguration::Request takeRequest(VideoCodec codec, const QString& path)
{
    TakeWriterConfiguration::Request request;
    request.path = path;
    request.width = kWidth;
    request.height = kHeight;
    request.codec = codec;
    request.bitrateMbps = TakeWriterConfiguration::bitrateMbps(VideoQuality::medium, 25, kWidth, kHeight);
    request.frameRate = kFps;
    return request;
}

QString fileName(VideoCodec codec)
{
    return codec == VideoCodec::proResLT ? QStringLiteral("take.mov") : QStringLiteral("take.mp4");
}

class BenchFolder {
public:
    BenchFolder() : m_path(QDir::temp().filePath(QStringLiteral("take-encode-bench-") + QUuid::createUuid().toString(QUuid::Id128)))
    {
        QDir().mkpath(m_path);
    }
    ~BenchFolder() { QDir(m_path).removeRecursively(); }
    QString file(const QString& name) const { return QDir(m_path).filePath(name); }

private:
    QString m_path;
};

void reportFile(benchmark::State& state, const QString& path)
{
    state.counters["frames"] = framesIn(path);
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}

// The threads of process `pid` (0: this one) at real-time scheduling.
int realtimeThreads(pid_t pid)
{
    const QDir tasks(pid > 0 ? QStringLiteral("/proc/%1/task").arg(pid) : QStringLiteral("/proc/self/task"));
    int count = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The fields after the name in parentheses; the policy is the 41st field.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const int policy = fields.size() > 38 ? fields[38].toInt() : 0;
        count += policy == SCHED_FIFO || policy == SCHED_RR ? 1 : 0;
    }
    return count;
}

double loadAverage()
{
    double load[3] = {0, 0, 0};
    return ::getloadavg(load, 3) > 0 ? load[0] : 0;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::size_t(std::clamp(p * double(values.size() - 1), 0.0, double(values.size() - 1)) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// codec; realTime: one frame every 40 ms (else as fast as the input takes them).
void movieWriter(benchmark::State& state)
{
    const auto codec = static_cast<VideoCodec>(state.range(0));
    const bool realTime = state.range(1) != 0;
    const Pictures& feed = pictures();
    BenchFolder folder;
    const TakeWriterConfiguration::Request request = takeRequest(codec, folder.file(fileName(codec)));

    std::vector<Clock::time_point> appended(kFrames);
    std::vector<Clock::time_point> muxed(kFrames);
    for (auto _ : state) {
        QFile::remove(request.path);
        auto created = MovieWriter::create(request.path, TakeWriterConfiguration::fileType(codec));
        if (!created) {
            state.SkipWithError(created.error().message.toStdString().c_str());
            return;
        }
        std::unique_ptr<MovieWriter> writer = std::move(*created);
        writer->setMovieFragmentInterval(TakeWriterConfiguration::kFragmentIntervalSeconds);
        writer->setEncodesOnOwnThread(TakeWriterConfiguration::kInputQueueDepth);
        // A writer with one picture input and no B-frames hands the muxer one
        // packet per frame, in order: the n-th write is the n-th frame's.
        std::atomic<int> writes = 0;
        writer->setFaultInjector([&](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
            if (point == MovieWriter::FaultPoint::write) {
                const int n = writes++;
                if (n < kFrames)
                    muxed[std::size_t(n)] = Clock::now();
            }
            return std::nullopt;
        });
        auto input = writer->addVideoInput(TakeWriterConfiguration::videoSettings(request), QStringLiteral("Video"));
        if (!input || !writer->startWriting()) {
            state.SkipWithError("the writer did not start");
            return;
        }
        writer->startSession(MediaTime{0, 600});

        const double cpuBefore = processCPUSeconds();
        state.counters["load_before"] = loadAverage();
        const Clock::time_point started = Clock::now();
        Clock::time_point next = started;
        int refused = 0;
        for (int i = 0; i < kFrames; ++i) {
            if (i == kFrames / 2)
                state.counters["realtime_threads"] = realtimeThreads(0);
            if (realTime) {
                if (!writer->isReadyForMoreMediaData(*input)) {
                    ++refused;  // a live take drops this frame
                    appended[std::size_t(i)] = {};
                } else {
                    appended[std::size_t(i)] = Clock::now();
                    (void)writer->appendVideo(*input, feed.frames[std::size_t(i % 10)], MediaTime{i * 24, 600});
                }
                next += std::chrono::microseconds(40000);
                std::this_thread::sleep_until(next);
            } else {
                while (!writer->isReadyForMoreMediaData(*input))
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                appended[std::size_t(i)] = Clock::now();
                (void)writer->appendVideo(*input, feed.frames[std::size_t(i % 10)], MediaTime{i * 24, 600});
            }
        }
        if (auto finished = writer->finishWriting(); !finished) {
            state.SkipWithError(finished.error().message.toStdString().c_str());
            return;
        }
        const double wall = std::chrono::duration<double>(Clock::now() - started).count();
        const double cpu = processCPUSeconds() - cpuBefore;
        state.counters["load_after"] = loadAverage();
        state.SetIterationTime(wall);
        const double takeSeconds = kFrames / kFps;
        state.counters["cpu_s_per_take_min"] = cpu / takeSeconds * 60.0;
        state.counters["refused"] = refused;
        if (realTime) {
            std::vector<double> latencies;
            int frame = 0;
            for (int i = 0; i < kFrames && frame < std::min(writes.load(), kFrames); ++i) {
                if (appended[std::size_t(i)] == Clock::time_point{})
                    continue;
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(muxed[std::size_t(frame++)] - appended[std::size_t(i)])
                        .count());
            }
            state.counters["latency_p50_ms"] = percentile(latencies, 0.50);
            state.counters["latency_p99_ms"] = percentile(latencies, 0.99);
        } else {
            state.counters["realtime_factor"] = takeSeconds / wall;
        }
        reportFile(state, request.path);
    }
}

// The ffmpeg tool reading the same frames from a pipe: its own CPU time
// (wait4) and its wall time from start to exit. oneThread: 0 ffmpeg's
// default thread count, 1 one encoder thread. tuned: H.264 with the take
// writer's zero-latency tuning.
void ffmpegCLI(benchmark::State& state)
{
    const auto codec = static_cast<VideoCodec>(state.range(0));
    const bool oneThread = state.range(1) != 0;
    const bool tuned = state.range(2) != 0;
    const Pictures& feed = pictures();
    BenchFolder folder;
    const TakeWriterConfiguration::Request request = takeRequest(codec, folder.file(fileName(codec)));
    const MovieWriter::VideoSettings video = TakeWriterConfiguration::videoSettings(request);
    const std::string gop = std::to_string(std::lround(video.keyFrameInterval * video.nominalFrameRate));
    const std::string fragment = std::to_string(std::llround(TakeWriterConfiguration::kFragmentIntervalSeconds * 1e6));

    std::vector<std::string> args{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                  "-f", "rawvideo", "-pix_fmt", "bgra", "-video_size",
                                  std::to_string(kWidth) + "x" + std::to_string(kHeight), "-framerate", "25", "-i",
                                  "-",
                                  // BT.709 limited range, bicubic, as MovieWriter converts
                                  "-vf", "scale=flags=bicubic:out_color_matrix=bt709:out_range=tv",
                                  "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                                  "-color_range", "tv"};
    if (codec == VideoCodec::proResLT) {
        args.insert(args.end(), {"-c:v", "prores_ks", "-profile:v", "lt", "-vendor", "apl0", "-qscale:v",
                                 std::to_string(video.proResQualityScale), "-pix_fmt", "yuv422p10le"});
    } else {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-sc_threshold", "0", "-g", gop,
                                 "-b:v", std::to_string(video.averageBitRate), "-pix_fmt", "yuv420p"});
        if (tuned)
            args.insert(args.end(), {"-tune", "zerolatency"});
    }
    if (oneThread)
        args.insert(args.end(), {"-threads", "1"});
    // The fragmented layout MovieWriter writes.
    args.insert(args.end(), {"-movflags", "frag_keyframe+empty_moov+default_base_moof+frag_discont", "-use_editlist",
                             "0", "-frag_duration", fragment, "-flush_packets", "1", request.path.toStdString()});

    for (auto _ : state) {
        QFile::remove(request.path);
        state.counters["load_before"] = loadAverage();
        const Clock::time_point started = Clock::now();
        bench::PipedChild ffmpeg(args);
        if (!ffmpeg.started()) {
            state.SkipWithError("ffmpeg did not start");
            return;
        }
        bool fed = true;
        for (int i = 0; i < kFrames && fed; ++i) {
            if (i == kFrames / 2)
                state.counters["realtime_threads"] = realtimeThreads(ffmpeg.pid());
            fed = ffmpeg.write(feed.packed[std::size_t(i % 10)]);
        }
        double cpu = 0;
        const bool succeeded = ffmpeg.finish(&cpu);
        const double wall = std::chrono::duration<double>(Clock::now() - started).count();
        if (!fed || !succeeded) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.counters["load_after"] = loadAverage();
        state.SetIterationTime(wall);
        const double takeSeconds = kFrames / kFps;
        state.counters["cpu_s_per_take_min"] = cpu / takeSeconds * 60.0;
        state.counters["realtime_factor"] = takeSeconds / wall;
        reportFile(state, request.path);
    }
}

}  // namespace

// codec: 0 ProRes LT (QuickTime movie), 1 H.264 (MPEG-4), as VideoCodec numbers them.
BENCHMARK(movieWriter)
    ->ArgNames({"codec", "realtime"})
    ->Args({int(VideoCodec::h264), 0})
    ->Args({int(VideoCodec::h264), 1})
    ->Args({int(VideoCodec::proResLT), 0})
    ->Args({int(VideoCodec::proResLT), 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

BENCHMARK(ffmpegCLI)
    ->ArgNames({"codec", "one_thread", "tuned"})
    ->Args({int(VideoCodec::h264), 0, 0})
    ->Args({int(VideoCodec::h264), 0, 1})
    ->Args({int(VideoCodec::h264), 1, 0})
    ->Args({int(VideoCodec::proResLT), 0, 0})
    ->Args({int(VideoCodec::proResLT), 1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);  // a failed ffmpeg shows as a failed write, not a dead benchmark
    // Every take thread at normal scheduling, as ffmpeg's (see the top).
    RealtimeThreadPriority::shared().setSoundServerClientPriority(0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
