// The stage display server's two streams under load, over real loopback
// sockets read by plain blocking readers on threads of their own:
// - the show-audio relay: from feeding a 10 ms buffer to a reader holding its
//   whole WebSocket frame, p50 and p99 over 1,000 buffers, for 1 and 8
//   listening screens;
// - the programme picture: 720p frames offered for 3 seconds, the parts per
//   second each of 1, 8 and 32 readers gets while one more reader never
//   reads (the slowest reader's figure is reported);
// each reader from a loopback address of its own (127.0.0.2, ...), as the
// screens of a venue are, so that no cap per address stands in for the
// server's work; a reader the server refuses fails the run;
// - one 1080p programme frame made into the stream's 720p JPEG on the frame
//   thread, against FFmpeg's mjpeg encoder scaling the same frames to 720p
//   (per frame, from a raw file of 60 frames; needs ffmpeg).

#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace corvallet;

namespace {

using Clock = std::chrono::steady_clock;

struct StageFixture {
    QString root = test::makeTempDir(QStringLiteral("stagebench"));
    UserDefaults defaults{root + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    std::unique_ptr<CorvalletLiveServer> server;

    StageFixture()
    {
        CorvalletLiveServer::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &scheduler;
        options.limits.maxConnections = 128;
        server = std::make_unique<CorvalletLiveServer>(options);
        server->setPort(0);
        server->setEnabled(true);
        test::waitUntil([this] { return server->isListening(); }, std::chrono::seconds(10));
    }
    quint16 port() const { return server->boundPort().value_or(0); }
};

// The loopback address of reader `i`: every screen a host of its own.
in_addr_t readerAddress(int i)
{
    return htonl(INADDR_LOOPBACK + 1 + std::uint32_t(i));
}

int stageConnect(quint16 port, const char* request, in_addr_t from, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = from;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::send(fd, request, std::strlen(request), 0);
    return fd;
}

// How a reader's stream was answered: its status line once it came.
struct Answered {
    std::atomic<bool> known{false};
    std::atomic<bool> accepted{false};
    QByteArray statusLine;

    // From the bytes so far; true once the head's first line is in.
    bool take(const QByteArray& in, const char* expected)
    {
        const qsizetype end = in.indexOf("\r\n");
        if (end < 0)
            return false;
        statusLine = in.left(end);
        accepted = statusLine.startsWith(expected);
        known = true;
        return true;
    }
};

// Every reader's stream was accepted; else the error that names the first
// refused, for the run to fail with.
template <typename Readers>
std::optional<std::string> refusedReader(const Readers& readers)
{
    test::waitUntil([&] {
        return std::all_of(readers.begin(), readers.end(), [](const auto& r) { return r->answered.known.load(); });
    }, std::chrono::seconds(10));
    for (std::size_t i = 0; i < readers.size(); ++i) {
        const Answered& a = readers[i]->answered;
        if (!a.known || !a.accepted)
            return "reader " + std::to_string(i + 1) + " of " + std::to_string(readers.size()) + " was refused: "
                   + (a.statusLine.isEmpty() ? std::string("no answer") : a.statusLine.toStdString());
    }
    return std::nullopt;
}

// Reads relay frames; the first sample of each buffer carries its number.
struct AudioReader {
    std::thread thread;
    Answered answered;
    std::atomic<bool> upgraded{false};
    std::vector<Clock::time_point> arrived = std::vector<Clock::time_point>(1000);
    std::atomic<int> count{0};

    void run(quint16 port, in_addr_t from)
    {
        thread = std::thread([this, port, from] {
            const int fd = stageConnect(port, "GET /audio.ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                              "Sec-WebSocket-Version: 13\r\n\r\n", from);
            if (fd < 0) {
                answered.known = true;
                return;
            }
            QByteArray in;
            char buffer[65536];
            while (count < 1000) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                in.append(buffer, qsizetype(n));
                if (!answered.known && answered.take(in, "HTTP/1.1 101") && !answered.accepted)
                    break;
                if (!upgraded) {
                    const qsizetype end = in.indexOf("\r\n\r\n");
                    if (end < 0)
                        continue;
                    in.remove(0, end + 4);
                    upgraded = true;
                }
                while (in.size() >= 4) {
                    qsizetype length = quint8(in[1]) & 0x7f;
                    qsizetype head = 2;
                    if (length == 126) {
                        length = (qsizetype(quint8(in[2])) << 8) | quint8(in[3]);
                        head = 4;
                    }
                    if (in.size() < head + length)
                        break;
                    const auto low = static_cast<quint16>(quint8(in[head + 4]));
                    const auto high = static_cast<quint16>(quint8(in[head + 5]));
                    const int index = static_cast<qint16>(static_cast<quint16>(low | high << 8));
                    if (index >= 0 && index < 1000)
                        arrived[std::size_t(index)] = Clock::now();
                    ++count;
                    in.remove(0, head + length);
                }
            }
            answered.known = true;
            ::close(fd);
        });
    }
};

void BM_StageAudioRelayLatency(benchmark::State& bench)
{
    const int screens = int(bench.range(0));
    StageFixture fixture;
    std::vector<std::unique_ptr<AudioReader>> readers;
    for (int i = 0; i < screens; ++i) {
        readers.push_back(std::make_unique<AudioReader>());
        readers.back()->run(fixture.port(), readerAddress(i + 1));
    }
    if (const auto refused = refusedReader(readers)) {
        fixture.server->setEnabled(false);
        for (auto& r : readers)
            r->thread.join();
        bench.SkipWithError(refused->c_str());
        return;
    }
    test::waitUntil([&] { return fixture.server->audioClientCount() == screens; }, std::chrono::seconds(10));
    std::vector<Clock::time_point> fed(1000);
    QList<float> samples(480, 0.25f);
    for (int k = 0; k < 1000; ++k) {
        // Truncation toward zero brings (k + 0.5) / 32767 back to k.
        samples[0] = float((k + 0.5) / 32767.0);
        fed[std::size_t(k)] = Clock::now();
        fixture.server->feedShowAudio({samples}, 48000.0);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    test::waitUntil([&] {
        for (const auto& r : readers)
            if (r->count < 1000)
                return false;
        return true;
    }, std::chrono::seconds(10));
    std::vector<double> latencies;
    for (const auto& r : readers)
        for (int k = 0; k < 1000; ++k)
            if (r->arrived[std::size_t(k)] != Clock::time_point{})
                latencies.push_back(std::chrono::duration<double, std::micro>(r->arrived[std::size_t(k)] - fed[std::size_t(k)]).count());
    fixture.server->setEnabled(false);
    for (auto& r : readers)
        r->thread.join();
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies.empty() ? 0.0 : latencies[std::size_t(q * double(latencies.size() - 1))]; };
    for (auto _ : bench)
        bench.SetIterationTime(at(0.5) / 1e6);
    bench.counters["p50_us"] = at(0.5);
    bench.counters["p99_us"] = at(0.99);
    bench.counters["frames"] = double(latencies.size());
}

// Counts the picture parts it receives.
struct PictureReader {
    std::thread thread;
    Answered answered;
    std::atomic<int> parts{0};
    std::atomic<bool> stop{false};

    void run(quint16 port, in_addr_t from)
    {
        thread = std::thread([this, port, from] {
            const int fd = stageConnect(port, "GET /stream.mjpeg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", from);
            if (fd < 0) {
                answered.known = true;
                return;
            }
            timeval timeout{0, 200000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            QByteArray tail;
            char buffer[65536];
            while (!stop) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n == 0)
                    break;
                if (n < 0)
                    continue;
                tail.append(buffer, qsizetype(n));
                if (!answered.known && !answered.take(tail, "HTTP/1.1 200"))
                    continue;
                if (!answered.accepted)
                    break;
                qsizetype at = 0;
                while ((at = tail.indexOf("--frame\r\n")) >= 0) {
                    ++parts;
                    tail.remove(0, at + 9);
                }
                if (tail.size() > 16)
                    tail.remove(0, tail.size() - 16);
            }
            answered.known = true;
            ::close(fd);
        });
    }
};

void BM_StagePictureToReaders(benchmark::State& bench)
{
    const int readersWanted = int(bench.range(0));
    StageFixture fixture;
    // One screen that never reads, with a small receive buffer.
    const int stalled = stageConnect(fixture.port(), "GET /stream.mjpeg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                     readerAddress(0), 4096);
    std::vector<std::unique_ptr<PictureReader>> readers;
    for (int i = 0; i < readersWanted; ++i) {
        readers.push_back(std::make_unique<PictureReader>());
        readers.back()->run(fixture.port(), readerAddress(i + 1));
    }
    const auto stopReaders = [&] {
        for (auto& r : readers)
            r->stop = true;
        fixture.server->setEnabled(false);
        for (auto& r : readers)
            r->thread.join();
        if (stalled >= 0)
            ::close(stalled);
    };
    if (const auto refused = refusedReader(readers)) {
        stopReaders();
        bench.SkipWithError(refused->c_str());
        return;
    }
    test::waitUntil([&] { return fixture.server->pictureStreamCount() == readersWanted + 1; }, std::chrono::seconds(10));
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(QColor(40, 80, 120));
    const auto start = Clock::now();
    std::vector<int> before;
    for (const auto& r : readers)
        before.push_back(r->parts);
    int offered = 0;
    while (Clock::now() - start < std::chrono::seconds(3)) {
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
        if (fixture.server->wantsPreviewFrame(now)) {
            // A moving bar, so no two frames encode alike.
            frame.fill(QColor(40, 80, 120));
            for (int y = 0; y < 720; y += 2)
                frame.setPixel((offered * 16) % 1280, y, 0xffffffff);
            fixture.server->previewFrame(frame, now);
            ++offered;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double slowest = 1e9;
    for (std::size_t i = 0; i < readers.size(); ++i)
        slowest = std::min(slowest, double(readers[i]->parts - before[i]) / seconds);
    stopReaders();
    for (auto _ : bench)
        bench.SetIterationTime(seconds);
    bench.counters["slowest_reader_fps"] = slowest;
    bench.counters["offered_fps"] = double(offered) / seconds;
}

QImage stageTestFrame(int index)
{
    QImage frame(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < 1080; ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < 1920; ++x)
            line[x] = qRgb((x + index * 7) & 0xff, (y * 3) & 0xff, ((x ^ y) + index) & 0xff);
    }
    return frame;
}

void BM_StageEncode1080pTo720p(benchmark::State& bench)
{
    StageFixture fixture;
    std::vector<QImage> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(stageTestFrame(i));
    // A listening server keeps the picture warm: one encode per 1.5 s, so
    // each call here is 2 s after the one before.
    std::int64_t clock = 0;
    int i = 0;
    for (auto _ : bench) {
        clock += 2'000'000'000;
        fixture.server->previewFrame(frames[std::size_t(i++ % 8)], std::chrono::nanoseconds(clock));
    }
}

void BM_FFmpegMJPEG1080pTo720p(benchmark::State& bench)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        bench.SkipWithError("ffmpeg is not installed");
        return;
    }
    const QString root = test::makeTempDir(QStringLiteral("stagebench-ffmpeg"));
    const QString raw = root + QStringLiteral("/frames.bgra");
    {
        QFile file(raw);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < 60; ++i) {
            const QImage frame = stageTestFrame(i % 8);
            file.write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
        }
    }
    double seconds = 0;
    for (auto _ : bench) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                               QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("-s"), QStringLiteral("1920x1080"),
                               QStringLiteral("-i"), raw, QStringLiteral("-vf"), QStringLiteral("scale=-2:720"),
                               QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-q:v"), QStringLiteral("5"),
                               QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("null"),
                               QStringLiteral("-")});
        process.waitForFinished(120000);
        seconds = double(timer.nsecsElapsed()) / 1e9;
        bench.SetIterationTime(seconds / 60.0);
    }
    bench.counters["ms_per_frame"] = seconds / 60.0 * 1000.0;
}

}  // namespace

BENCHMARK(BM_StageEncode1080pTo720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFmpegMJPEG1080pTo720p)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageAudioRelayLatency)->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StagePictureToReaders)->Arg(1)->Arg(8)->Arg(32)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// HOME and the XDG folders in a private folder, as in the test programs.
[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({.isolatedHome = true});
