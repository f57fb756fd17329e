// Live streaming of the programme at 1080p: the RTMP manager's own path
// (BGRA frames converted to NV12 on the frame thread, encoded by libx264
// veryfast / zerolatency without B-frames, AAC, FLV to the server) against
// the ffmpeg command a user would run for the same stream,
//   ffmpeg -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i - -f lavfi -i anullsrc
//          -c:v libx264 -preset veryfast -tune zerolatency -bf 0 -b:v 4M -g 60
//          -c:a aac -f flv rtmp://127.0.0.1:<port>/live/<key>
// both publishing to the same kind of private nginx (its RTMP module,
// recording every stream) on 127.0.0.1; and a 1080p25 take recorded while
// nothing, RTMP, or RTMP and SRT (srt-live-transmit as the caller) stream
// the same frames.
//
// Reported:
//   cpu_pct          CPU time over wall time, in per cent of one core (ours:
//                    the whole process, feed loop included; ffmpeg: the
//                    child's own time from wait4)
//   fed, received    frames handed over, and the frames the server recorded
//                    (ffprobe on its FLV)
//   received_fps     received frames per second of feeding (with frames
//                    offered at 120 per second: the encoder's ceiling)
//   take_refused     frames the take's writer would have dropped (its input
//                    was full when the frame came)
//   take_frames      frames in the take (ffprobe)
//
// Needs nginx with libnginx-mod-rtmp, ffmpeg, ffprobe and srt-live-transmit
// (scripts/debian-packages.txt); runs without them are skipped with a reason.
//
// On a loaded machine the take alone may not keep up, so the figures are the
// loaded machine's; run at real-time priority (chrt -f 20; the children
// inherit it) to keep other processes from preempting either side.
#include "recorder/TakeWriterConfiguration.h"
#include "streaming/RTMPStreamingManager.h"
#include "streaming/SRTStreamingManager.h"

#include "../recorder/TakeBenchSupport.h"
#include "support/StreamingPeers.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>


#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace corvallet;

namespace {

using bench::framesIn;
using bench::processCPUSeconds;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
const QString kKey = QStringLiteral("bench-key");

using Pictures = bench::GradientPictures;

const Pictures& pictures()
{
    return bench::gradientPictures();
}

// The video packets of an MPEG-TS recording: ffprobe names the stream once
// per program as well, so only its first line counts.
int tsFramesIn(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                              "stream=nb_read_packets", "-of", "csv=p=0", path});
    if (!process.waitForFinished(120000))
        return -1;
    return process.readAllStandardOutput().trimmed().split('\n').value(0).trimmed().toInt();
}

AudioBuffer tone(int index, int samples)
{
    std::vector<float> wave(std::size_t(samples), 0.0f);
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = 0.2f * float(std::sin(2 * M_PI * 440 * double(std::int64_t(index) * samples + std::int64_t(i)) / 48'000));
    return AudioBuffer::mono(wave, 48'000);
}

// Waits, spinning the event loop, until the recording stops growing.
void settle(const QString& path)
{
    qint64 last = -1;
    test::waitUntil(
        [&] {
            const qint64 size = QFileInfo(path).size();
            const bool still = size > 0 && size == last;
            last = size;
            test::processEvents(5);
            return still;
        },
        std::chrono::seconds(30));
}

bool peersMissing(benchmark::State& state, bool srt = false)
{
    if (!test::NginxRTMPServer::available() || !test::hasTool(QStringLiteral("ffmpeg")) || !test::hasTool(QStringLiteral("ffprobe"))) {
        state.SkipWithError("nginx with libnginx-mod-rtmp, ffmpeg and ffprobe are needed");
        return true;
    }
    if (srt && !test::hasTool(QStringLiteral("srt-live-transmit"))) {
        state.SkipWithError("srt-live-transmit is needed");
        return true;
    }
    return false;
}

// rate: frames offered per second (30: real time; 120: more than the
// encoder takes, so what arrives is its ceiling). Ten seconds at 30, five at 120.
void ourRTMP(benchmark::State& state)
{
    if (peersMissing(state))
        return;
    const int rate = int(state.range(0));
    const int frames = rate == 30 ? 300 : 600;
    const Pictures& feed = pictures();
    for (auto _ : state) {
        test::NginxRTMPServer server(kKey);
        if (!server.isRunning()) {
            state.SkipWithError("nginx did not start");
            return;
        }
        RTMPStreamingManager manager;
        manager.start(server.url(), kKey);
        if (!test::waitUntil([&] { return manager.isStreaming() || manager.streamError(); }, std::chrono::seconds(30))
            || !manager.isStreaming()) {
            state.SkipWithError("the stream did not start");
            return;
        }
        const double cpuBefore = processCPUSeconds();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < frames; ++i) {
            manager.appendVideoFrame(feed.frames[std::size_t(i % 10)], MediaTime{i, rate});
            manager.appendAudio(tone(i, 48'000 / rate));
            const qint64 due = qint64(i + 1) * 1'000'000'000 / rate;
            while (clock.nsecsElapsed() < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        const double cpu = processCPUSeconds() - cpuBefore;
        manager.stop();
        const QString recording = server.recording(kKey);
        settle(recording);
        server.kill();
        const int received = framesIn(recording);
        state.SetIterationTime(wall);
        state.counters["cpu_pct"] = cpu / wall * 100;
        state.counters["fed"] = frames;
        state.counters["received"] = received;
        state.counters["received_fps"] = received / wall;
    }
}

// The same stream made by the ffmpeg tool, its raw frames written to its
// input at `rate` per second.
void ffmpegRTMP(benchmark::State& state)
{
    if (peersMissing(state))
        return;
    const int rate = int(state.range(0));
    const int frames = rate == 30 ? 300 : 600;
    const Pictures& feed = pictures();
    const RTMPVideoConfig config = RTMPStreamingManager::defaultVideoConfig();
    for (auto _ : state) {
        test::NginxRTMPServer server(kKey);
        if (!server.isRunning()) {
            state.SkipWithError("nginx did not start");
            return;
        }
        std::vector<std::string> args{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                      "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                      std::to_string(kWidth) + "x" + std::to_string(kHeight), "-r", std::to_string(rate),
                                      "-i", "-", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo",
                                      "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-bf", "0",
                                      "-b:v", std::to_string(config.bitrate),
                                      "-g", std::to_string(config.keyframeInterval * rate), "-pix_fmt", "yuv420p",
                                      "-c:a", "aac", "-b:a", "128k", "-shortest", "-f", "flv",
                                      (server.url() + QLatin1Char('/') + kKey).toStdString()};
        bench::PipedChild ffmpeg(args);
        if (!ffmpeg.started()) {
            state.SkipWithError("ffmpeg did not start");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        bool fed = true;
        for (int i = 0; i < frames && fed; ++i) {
            fed = ffmpeg.write(feed.packed[std::size_t(i % 10)]);
            const qint64 due = qint64(i + 1) * 1'000'000'000 / rate;
            while (clock.nsecsElapsed() < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        double cpu = 0;
        if (!ffmpeg.finish(&cpu) || !fed) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const QString recording = server.recording(kKey);
        settle(recording);
        server.kill();
        const int received = framesIn(recording);
        state.SetIterationTime(wall);
        state.counters["cpu_pct"] = cpu / wall * 100;
        state.counters["fed"] = frames;
        state.counters["received"] = received;
        state.counters["received_fps"] = received / wall;
    }
}

// A 1080p25 H.264 take of 10 s, its writer set up as a take's is, fed in
// real time while streams: 0 none, 1 RTMP, 2 RTMP and SRT carry the same
// frames.
void takeWhileStreaming(benchmark::State& state)
{
    const int streams = int(state.range(0));
    if (streams > 0 && peersMissing(state, streams > 1))
        return;
    constexpr int kFrames = 250;
    const Pictures& feed = pictures();
    const QString folder = test::makeTempDir(QStringLiteral("stream-take-bench"));
    TakeWriterConfiguration::Request request;
    request.path = folder + QStringLiteral("/take.mp4");
    request.width = kWidth;
    request.height = kHeight;
    request.codec = VideoCodec::h264;
    request.bitrateMbps = TakeWriterConfiguration::bitrateMbps(VideoQuality::medium, 25, kWidth, kHeight);
    request.frameRate = 25;
    for (auto _ : state) {
        std::optional<test::NginxRTMPServer> server;
        RTMPStreamingManager rtmp;
        SRTStreamingManager srt;
        std::unique_ptr<QProcess> caller;
        const QString srtFile = folder + QStringLiteral("/srt.ts");
        if (streams >= 1) {
            server.emplace(kKey);
            rtmp.start(server->url(), kKey);
            if (!server->isRunning()
                || !test::waitUntil([&] { return rtmp.isStreaming() || rtmp.streamError(); }, std::chrono::seconds(30))
                || !rtmp.isStreaming()) {
                state.SkipWithError("the RTMP stream did not start");
                return;
            }
        }
        if (streams >= 2) {
            const int port = test::freeLocalPort();
            srt.startListening(port);
            caller = std::make_unique<QProcess>();
            caller->setStandardOutputFile(srtFile);
            caller->setStandardErrorFile(QProcess::nullDevice());
            caller->start(QStringLiteral("srt-live-transmit"),
                          {QStringLiteral("-a:no"), QStringLiteral("-q"),
                           QStringLiteral("srt://127.0.0.1:%1?mode=caller").arg(port), QStringLiteral("file://con")});
            if (!test::waitUntil([&] { return srt.state() == SRTStreamingManager::State::streaming; }, std::chrono::seconds(30))) {
                state.SkipWithError("the SRT caller did not connect");
                return;
            }
        }
        QFile::remove(request.path);
        auto created = MovieWriter::create(request.path, TakeWriterConfiguration::fileType(request.codec));
        if (!created) {
            state.SkipWithError(created.error().message.toStdString().c_str());
            return;
        }
        std::unique_ptr<MovieWriter> writer = std::move(*created);
        writer->setMovieFragmentInterval(TakeWriterConfiguration::kFragmentIntervalSeconds);
        writer->setEncodesOnOwnThread(TakeWriterConfiguration::kInputQueueDepth);
        auto input = writer->addVideoInput(TakeWriterConfiguration::videoSettings(request), QStringLiteral("Video"));
        if (!input || !writer->startWriting()) {
            state.SkipWithError("the writer did not start");
            return;
        }
        writer->startSession(MediaTime{0, 600});
        const double cpuBefore = processCPUSeconds();
        QElapsedTimer clock;
        clock.start();
        int refused = 0;
        for (int i = 0; i < kFrames; ++i) {
            const VideoFrame& frame = feed.frames[std::size_t(i % 10)];
            if (!writer->isReadyForMoreMediaData(*input))
                ++refused;
            else
                (void)writer->appendVideo(*input, frame, MediaTime{i * 24, 600});
            if (streams >= 1) {
                rtmp.appendVideoFrame(frame, MediaTime{i, 25});
                rtmp.appendAudio(tone(i, 1920));
            }
            if (streams >= 2) {
                srt.appendVideoFrame(frame, MediaTime{i, 25});
                srt.appendAudio(tone(i, 1920));
            }
            const qint64 due = qint64(i + 1) * 40'000'000;
            while (clock.nsecsElapsed() < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        const double cpu = processCPUSeconds() - cpuBefore;
        if (auto finished = writer->finishWriting(); !finished) {
            state.SkipWithError(finished.error().message.toStdString().c_str());
            return;
        }
        state.SetIterationTime(wall);
        state.counters["cpu_pct"] = cpu / wall * 100;
        state.counters["take_refused"] = refused;
        state.counters["take_frames"] = framesIn(request.path);
        if (streams >= 1) {
            rtmp.stop();
            settle(server->recording(kKey));
            server->kill();
            state.counters["rtmp_received"] = framesIn(server->recording(kKey));
        }
        if (streams >= 2) {
            srt.stop();
            settle(srtFile);
            caller->terminate();
            caller->waitForFinished(10'000);
            state.counters["srt_received"] = tsFramesIn(srtFile);
            state.counters["srt_MB"] = double(QFileInfo(srtFile).size()) / 1e6;
        }
    }
}

}  // namespace

BENCHMARK(ourRTMP)->ArgName("rate")->Arg(30)->Arg(120)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();
BENCHMARK(ffmpegRTMP)->ArgName("rate")->Arg(30)->Arg(120)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();
BENCHMARK(takeWhileStreaming)->ArgName("streams")->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();
