// The stage display server's picture and sound to screens:
//  - one programme frame, 1080p scaled to 720p and encoded to JPEG on the
//    frame thread, against FFmpeg's mjpeg encoder doing the same to raw
//    1080p frames (ffmpeg run as a child; its time per frame);
//  - pictures per second delivered to 1, 8 and 32 readers of /stream.mjpeg
//    while one more reader never reads (frames offered at 60 per second);
//  - show audio from feedShowAudio on an audio thread to the WebSocket
//    message at a reader on this machine, p50 and p99.
// Everything on 127.0.0.1.
#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "osc/PortRegistry.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

using namespace corvallet;

namespace {

struct BenchServer {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    PortRegistry ports;
    std::unique_ptr<CorvalletLiveServer> server;

    BenchServer()
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        CorvalletLiveServer::Options options;
        options.defaults = defaults.get();
        options.mainScheduler = &mainThreadScheduler();
        options.ports = &ports;
        options.limits.maxConnections = 128;
        server = std::make_unique<CorvalletLiveServer>(options);
        server->setHostAddress(QStringLiteral("127.0.0.1"));
        server->setPort(0);
        server->setEnabled(true);
        server->attach();
        waitFor([&] { return server->isListening(); });
    }
    ~BenchServer() { server->stop(); }
    quint16 port() const { return *server->boundPort(); }

    static bool waitFor(const std::function<bool()>& done, int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
};

QImage benchPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(20, 40, 90));
    gradient.setColorAt(1, QColor(200, 120, 40));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(size.height() / 10);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("ACT 1 - SCENE 3"));
    painter.end();
    return image;
}

QTcpSocket* openReader(quint16 port, int readBuffer = 0)
{
    auto* socket = new QTcpSocket;
    if (readBuffer > 0)
        socket->setReadBufferSize(readBuffer);
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    BenchServer::waitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; });
    socket->write("GET /stream.mjpeg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return socket;
}

void BM_LiveEncode1080pTo720p(benchmark::State& state)
{
    BenchServer live;
    std::unique_ptr<QTcpSocket> reader(openReader(live.port()));
    BenchServer::waitFor([&] { return live.server->pictureStreamCount() == 1; });
    const QImage frame = benchPicture(QSize(1920, 1080));
    std::int64_t now = 1'000'000'000;
    for (auto _ : state) {
        now += 1'000'000'000;
        live.server->previewFrame(frame, std::chrono::nanoseconds(now));
        state.PauseTiming();
        QCoreApplication::processEvents();
        reader->readAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LiveEncode1080pTo720p)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// FFmpeg's mjpeg encoder on the same picture: 120 raw 1080p frames scaled to
// 720 lines and encoded, the child's wall time divided by the frames.
void BM_FFmpegMJPEG1080pTo720p(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frames.bgra"));
    const int frames = 120;
    {
        const QImage frame = benchPicture(QSize(1920, 1080)).convertToFormat(QImage::Format_ARGB32);
        QFile file(raw);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < frames; ++i)
            file.write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
    }
    double perFrame = 0;
    for (auto _ : state) {
        QProcess ffmpeg;
        QElapsedTimer timer;
        timer.start();
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("-s"), QStringLiteral("1920x1080"),
                      QStringLiteral("-i"), raw, QStringLiteral("-vf"), QStringLiteral("scale=-2:720:flags=bicubic"),
                      QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-q:v"), QStringLiteral("5"),
                      QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("null"),
                      QStringLiteral("-")});
        ffmpeg.waitForFinished(120000);
        perFrame = double(timer.nsecsElapsed()) / 1e6 / frames;
        state.SetIterationTime(perFrame / 1000.0);
    }
    state.counters["ms_per_frame"] = perFrame;
}
BENCHMARK(BM_FFmpegMJPEG1080pTo720p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Frames offered at 60 a second for 3 s to `readers` readers plus one that
// never reads; the pictures each reading reader received per second.
void BM_PictureFanOut(benchmark::State& state)
{
    const int readers = int(state.range(0));
    BenchServer live;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < readers; ++i)
        sockets.emplace_back(openReader(live.port()));
    std::unique_ptr<QTcpSocket> stalled(openReader(live.port(), 1024));
    BenchServer::waitFor([&] { return live.server->pictureStreamCount() == readers + 1; });
    const QImage frame = benchPicture(QSize(1280, 720));

    double minFps = 0, meanFps = 0;
    for (auto _ : state) {
        std::vector<QByteArray> got(readers);
        std::vector<int> parts(readers, 0);
        QElapsedTimer timer;
        timer.start();
        std::int64_t nextFrame = 0;
        const std::int64_t span = 3'000'000'000;
        while (timer.nsecsElapsed() < span) {
            const std::int64_t now = timer.nsecsElapsed();
            if (now >= nextFrame) {
                live.server->previewFrame(frame, std::chrono::nanoseconds(now + 1'000'000'000'000));
                nextFrame += 16'666'667;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            for (int i = 0; i < readers; ++i) {
                got[i] += sockets[i]->readAll();
                int at = 0;
                while ((at = got[i].indexOf("--frame\r\n")) >= 0) {
                    ++parts[i];
                    got[i].remove(0, at + 9);
                }
            }
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        minFps = *std::min_element(parts.begin(), parts.end()) / seconds;
        meanFps = std::accumulate(parts.begin(), parts.end(), 0.0) / readers / seconds;
    }
    state.counters["min_fps"] = minFps;
    state.counters["mean_fps"] = meanFps;
    state.counters["streams_left"] = live.server->pictureStreamCount();
}
BENCHMARK(BM_PictureFanOut)->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);

// 512-sample stereo buffers at 48 kHz from an audio thread; the time from
// feedShowAudio to the reader's binary message, p50 and p99.
void BM_ShowAudioLatency(benchmark::State& state)
{
    BenchServer live;
    QWebSocket socket;
    std::mutex lock;
    std::deque<std::int64_t> sent;
    std::vector<double> latencies;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray&) {
        const std::int64_t at = clock.nsecsElapsed();
        std::lock_guard guard(lock);
        if (!sent.empty()) {
            latencies.push_back(double(at - sent.front()) / 1e6);
            sent.pop_front();
        }
    });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/audio.ws").arg(live.port())));
    BenchServer::waitFor([&] { return live.server->audioClientCount() == 1; });

    const QList<QList<float>> buffer{QList<float>(512, 0.25f), QList<float>(512, -0.25f)};
    for (auto _ : state) {
        latencies.clear();
        std::atomic<bool> done{false};
        std::thread audio([&] {
            for (int i = 0; i < 1000; ++i) {
                {
                    std::lock_guard guard(lock);
                    sent.push_back(clock.nsecsElapsed());
                }
                live.server->feedShowAudio(buffer, 48000);
                std::this_thread::sleep_for(std::chrono::microseconds(10667));
            }
            done = true;
        });
        BenchServer::waitFor([&] {
            std::lock_guard guard(lock);
            return done.load() && (sent.empty() || latencies.size() >= 1000);
        }, 30000);
        audio.join();
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_ms"] = latencies[latencies.size() / 2];
        state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        state.counters["messages"] = double(latencies.size());
    }
}
BENCHMARK(BM_ShowAudioLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
