// The cost of the backup mirror: a take at 1080p25 fed in real time (one
// frame every 40 ms, as a camera delivers them) through the master writer
// alone, and through the master plus the mirror, both as the recorder builds
// them (same codec, bitrate and track layout: two recording tracks and LTC,
// 48 kHz audio in 40 ms buffers). Reported per take: the process's CPU
// seconds per take-minute (all threads, from getrusage), and the frames each
// file holds (the mirror drops what its encoder cannot take at once).
#include "recorder/MirrorWriter.h"
#include "recorder/TakeWriterConfiguration.h"

#include "TakeBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QUuid>

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace corvallet;

namespace {

using bench::framesIn;
using bench::processCPUSeconds;

constexpr int kFrames = 250;  // 10 s of take
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A moving picture, so the encoder has real work: a gradient that scrolls.
VideoFrame movingPicture(int index)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = frame.mutableData(0) + std::size_t(y) * frame.bytesPerLine(0);
        for (int x = 0; x < kWidth; ++x) {
            row[4 * x + 0] = std::uint8_t(x + index * 4);
            row[4 * x + 1] = std::uint8_t(y + index * 2);
            row[4 * x + 2] = std::uint8_t((x ^ y) + index);
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

void takeWithOrWithoutMirror(benchmark::State& state)
{
    const auto codec = static_cast<VideoCodec>(state.range(0));
    const bool withMirror = state.range(1) != 0;
    const QString root = QDir::temp().filePath(QStringLiteral("mirror-bench-") + QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(root + QStringLiteral("/master"));
    QDir().mkpath(root + QStringLiteral("/mirror"));
    const QString name = codec == VideoCodec::proResLT ? QStringLiteral("take.mov") : QStringLiteral("take.mp4");

    // Made before timing: the feed's pictures (ten, reused) and audio.
    std::vector<VideoFrame> pictures;
    for (int i = 0; i < 10; ++i)
        pictures.push_back(movingPicture(i));
    const std::vector<float> tone(1920, 0.25f);

    RecordingTrack left;
    left.name = QStringLiteral("Stage Left");
    RecordingTrack right;
    right.name = QStringLiteral("Stage Right");
    TakeWriterConfiguration::Request request;
    request.path = root + QStringLiteral("/master/") + name;
    request.width = kWidth;
    request.height = kHeight;
    request.tracks = {left, right};
    request.codec = codec;
    request.bitrateMbps = TakeWriterConfiguration::bitrateMbps(VideoQuality::medium, 25, kWidth, kHeight);

    double cpuPerMinute = 0;
    int masterFrames = 0;
    int mirrorFrames = 0;
    for (auto _ : state) {
        QFile::remove(request.path);
        const double cpuBefore = processCPUSeconds();
        auto made = TakeWriterConfiguration::makeWriter(request);
        if (!made) {
            state.SkipWithError(made.error().message.toStdString().c_str());
            return;
        }
        TakeWriterConfiguration::Writer master = std::move(*made);
        auto mirror = std::make_unique<MirrorWriter>(MirrorWriter::StatusHandler{});
        if (withMirror) {
            mirror->prepare({true, false, root + QStringLiteral("/mirror")}, request.path, 1);
            mirror->create(request);
        }
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            const MediaTime at{i * 24, 600};
            const AudioBuffer audio = AudioBuffer::mono(tone, 48000, MediaTime{std::int64_t(i) * 1920, 48000});
            if (master.writer->isReadyForMoreMediaData(master.videoInput))
                (void)master.writer->appendVideo(master.videoInput, pictures[std::size_t(i % 10)], at);
            for (int t = 0; t < 2; ++t) {
                (void)master.writer->appendAudio(master.trackInputs[std::size_t(t)], audio);
                mirror->appendAudio(t, audio);
            }
            (void)master.writer->appendAudio(master.ltcInput, audio);
            mirror->appendLTC(audio);
            mirror->appendVideo(pictures[std::size_t(i % 10)], at);
            next += std::chrono::milliseconds(40);
            std::this_thread::sleep_until(next);
        }
        (void)master.writer->finishWriting();
        mirror->finish();
        mirror.reset();  // waits for the mirror's file to be finished
        const double cpu = processCPUSeconds() - cpuBefore;
        cpuPerMinute = cpu / (kFrames / 25.0) * 60.0;
        masterFrames = framesIn(request.path);
        mirrorFrames = withMirror ? framesIn(root + QStringLiteral("/mirror/") + name) : 0;
    }
    state.counters["cpu_s_per_take_min"] = cpuPerMinute;
    state.counters["master_frames"] = masterFrames;
    state.counters["mirror_frames"] = mirrorFrames;
    state.counters["frames_fed"] = kFrames;
    QDir(root).removeRecursively();
}

}  // namespace

// codec: 0 ProRes LT (QuickTime movie), 1 H.264 (MPEG-4); mirror: 0 off, 1 on.
BENCHMARK(takeWithOrWithoutMirror)
    ->ArgNames({"codec", "mirror"})
    ->Args({int(VideoCodec::h264), 0})
    ->Args({int(VideoCodec::h264), 1})
    ->Args({int(VideoCodec::proResLT), 0})
    ->Args({int(VideoCodec::proResLT), 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
