// The rest of the application while a take's encoder cannot keep up, on
// purpose: a Test Pattern take at 4K in HEVC at a high bit rate (by default;
// a codec setting this machine cannot encode in real time), through the whole
// application (the test harness's WiredApp with its main window shown). The
// same figures are taken first with the Test Pattern on show and no take (what
// the machine gives without an encoder), then while the encoder is saturated:
//
//   cue stamps: Eos cue packets sent on 127.0.0.1 at known instants
//     (CLOCK_MONOTONIC), each CueEvent's video time against the take time of
//     its send instant (the take's clock), and how long after the send the
//     cue reached the cue list on the main thread;
//   repaints: the interval between paints of the main window, which asks for
//     one every 20 ms;
//   a server: the notes server's /api/state, asked every 250 ms from a thread
//     of this program, the time to its whole answer;
//   the recorder: whether it says the take is losing pictures (its log line
//     and its picture-loss summary), and the frames it wrote.
//
// Each figure is printed with the bound it should keep (a frame, 100 ms,
// 1 s); the program exits 1 when one is not kept or the encoder was not
// saturated after all (no picture lost: choose a heavier setting).
//
//   bench_app_saturated_encoder [seconds=20] [codec=hevc|h264|prores] [Mbps=400]
//
// The machine may be shared: the figures hold for the load it had.
#include "app/managers/AppManagers.h"
#include "app/WiredApp.h"
#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "recorder/RecordingManager.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "video/CameraManager.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvallet;

namespace {

using namespace std::chrono_literals;

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, std::size_t(std::ceil(p * double(values.size()))) - (p > 0 ? 1 : 0));
    return values[index];
}

int freePort()
{
    test::UdpTestSocket held("0.0.0.0");
    return held.port();
}

// Paints of one widget, by host time.
class PaintLog : public QObject {
public:
    std::vector<double> gapsMs;
    bool recording = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && recording) {
            const double now = Clock::toSeconds(monotonicNow());
            if (m_last > 0)
                gapsMs.push_back((now - m_last) * 1e3);
            m_last = now;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    double m_last = 0;
};

// One whole HTTP answer from 127.0.0.1:port, in milliseconds; negative when
// none came within the socket's 5 s limit.
// One GET /api/state: the milliseconds to the whole answer, or why there was
// none (the reason is printed, so a lost request says whose fault it is).
struct StateAnswer {
    double ms = -1;
    QByteArray failure;  // empty when answered
};

StateAnswer askState(int port)
{
    const auto start = monotonicNow();
    StateAnswer result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        result.failure = QByteArrayLiteral("no socket: ") + std::strerror(errno);
        return result;
    }
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char request[] = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        result.failure = QByteArrayLiteral("connect failed: ") + std::strerror(errno);
    } else if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != ssize_t(sizeof request - 1)) {
        result.failure = QByteArrayLiteral("send failed: ") + std::strerror(errno);
    } else {
        QByteArray answer;
        char buffer[4096];
        QByteArray ended;
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                answer.append(buffer, qsizetype(got));
                continue;
            }
            if (got < 0)
                ended = errno == EAGAIN || errno == EWOULDBLOCK ? QByteArrayLiteral("timed out after 5 s")
                                                                : QByteArrayLiteral("read failed: ") + std::strerror(errno);
            break;
        }
        const double ms = Clock::toSeconds(monotonicNow() - start) * 1e3;
        const QByteArray status = answer.left(answer.indexOf('\r'));
        if (!ended.isEmpty())
            result.failure = ended + " with " + QByteArray::number(answer.size()) + " bytes";
        else if (answer.isEmpty())
            result.failure = QByteArrayLiteral("closed with no answer");
        else if (!answer.startsWith("HTTP/1.1 200"))
            result.failure = QByteArrayLiteral("not 200: ") + status;
        else if (!answer.contains("showName"))
            result.failure = QByteArrayLiteral("short answer: ") + QByteArray::number(answer.size()) + " bytes";
        else
            result.ms = ms;
        if (!result.failure.isEmpty())
            result.failure += " (" + QByteArray::number(ms, 'f', 0) + " ms)";
    }
    ::close(fd);
    return result;
}

struct Options {
    double seconds = 20;
    VideoCodec codec = VideoCodec::hevc;
    int mbps = 400;
};

// What the rest of the application did over one stretch of time.
struct Phase {
    int cuesSent = 0, cuesArrived = 0;
    double arrivalP50 = 0, arrivalP99 = 0, arrivalMax = 0;
    int paints = 0;
    double paintP50 = 0, paintP99 = 0, paintMax = 0;
    int asked = 0, answered = 0;
    std::vector<QByteArray> failures;  // why each unanswered request had no answer
    double answerP50 = 0, answerP99 = 0, answerMax = 0;
    // Cue index to its send instant.
    std::vector<std::chrono::nanoseconds> sendTimes;
};

struct Figures {
    double period = 0.04;
    Phase idle, take;
    int framesWritten = 0;
    int cuesStamped = 0;
    double stampP50 = 0, stampP99 = 0, stampMax = 0;
    bool lossLogged = false;
    bool lossShown = false;
    double lostSeconds = 0;
};

// Cue packets every 250 ms (numbered from `firstCue`), the notes server asked
// every 250 ms and the main window asked to paint every 20 ms, for `seconds`.
Phase measure(test::WiredApp& app, int cuePort, int serverPort, double seconds, int firstCue)
{
    Phase phase;
    CueManager& cues = app.managers->cueManager();
    PaintLog paints;
    app.window->installEventFilter(&paints);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, app.window.get(), [&] { app.window->update(); });
    repaint.start(20);
    paints.recording = true;

    const int cueCount = int(seconds * 4);
    phase.cuesSent = cueCount;
    phase.sendTimes.assign(std::size_t(cueCount), std::chrono::nanoseconds(-1));
    std::vector<double> arrivals(std::size_t(cueCount), -1);
    std::mutex sendLock;
    const auto seen = [&] {
        const auto now = monotonicNow();
        std::lock_guard guard(sendLock);
        for (const CueEvent& cue : cues.liveCues()) {
            const auto index = std::size_t(std::llround(cue.cueNumber)) - std::size_t(firstCue);
            if (index < arrivals.size() && arrivals[index] < 0 && phase.sendTimes[index].count() >= 0)
                arrivals[index] = Clock::toSeconds(now - phase.sendTimes[index]) * 1e3;
        }
    };
    // Outside a take a cue is the current lighting cue only.
    const QMetaObject::Connection inTake = QObject::connect(&cues, &CueManager::cuesChanged, seen);
    const QMetaObject::Connection current =
        QObject::connect(&app.managers->appState(), &AppState::lightingCueChanged, [&] {
            const std::optional<LXCue> cue = app.managers->appState().lightingCue();
            if (!cue)
                return;
            const auto now = monotonicNow();
            std::lock_guard guard(sendLock);
            const auto index = std::size_t(std::llround(cue->cueNumber)) - std::size_t(firstCue);
            if (index < arrivals.size() && arrivals[index] < 0 && phase.sendTimes[index].count() >= 0)
                arrivals[index] = Clock::toSeconds(now - phase.sendTimes[index]) * 1e3;
        });
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        const test::UdpTestSocket cueSender;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < cueCount; ++i) {
            const QByteArray packet = OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(firstCue + i),
                                                {OSCArgument::string(QStringLiteral("Cue %1").arg(firstCue + i))}}
                                          .encoded();
            std::this_thread::sleep_until(start + i * 250ms);
            {
                std::lock_guard guard(sendLock);
                phase.sendTimes[std::size_t(i)] = monotonicNow();
            }
            cueSender.sendTo(packet, std::uint16_t(cuePort));
        }
        sent = true;
    });
    std::mutex answerLock;
    std::vector<StateAnswer> answers;
    std::atomic<bool> asking{true};
    std::thread client([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; !sent.load(); ++i) {
            std::this_thread::sleep_until(start + i * 250ms);
            StateAnswer answer = askState(serverPort);
            std::lock_guard guard(answerLock);
            answers.push_back(std::move(answer));
        }
        asking = false;
    });
    // The server answers on the main thread: it keeps turning its event loop
    // until the client's last request is answered or has timed out, and joins
    // the threads only once neither needs it.
    test::waitUntil([&] { return sent.load(); }, std::chrono::seconds(int(seconds) + 60));
    test::waitUntil([&] {
        std::lock_guard guard(sendLock);
        return std::count_if(arrivals.begin(), arrivals.end(), [](double a) { return a >= 0; }) >= cueCount;
    }, 5s);
    test::waitUntil([&] { return !asking.load(); }, 30s);
    sender.join();
    client.join();
    QObject::disconnect(inTake);
    QObject::disconnect(current);
    paints.recording = false;
    repaint.stop();
    app.window->removeEventFilter(&paints);

    std::vector<double> arrived;
    for (double a : arrivals)
        if (a >= 0)
            arrived.push_back(a);
    phase.cuesArrived = int(arrived.size());
    phase.arrivalP50 = percentile(arrived, 0.5);
    phase.arrivalP99 = percentile(arrived, 0.99);
    phase.arrivalMax = percentile(arrived, 1.0);
    phase.paints = int(paints.gapsMs.size());
    phase.paintP50 = percentile(paints.gapsMs, 0.5);
    phase.paintP99 = percentile(paints.gapsMs, 0.99);
    phase.paintMax = percentile(paints.gapsMs, 1.0);
    std::vector<double> good;
    for (const StateAnswer& a : answers) {
        if (a.failure.isEmpty())
            good.push_back(a.ms);
        else
            phase.failures.push_back(a.failure);
    }
    phase.asked = int(answers.size());
    phase.answered = int(good.size());
    phase.answerP50 = percentile(good, 0.5);
    phase.answerP99 = percentile(good, 0.99);
    phase.answerMax = percentile(good, 1.0);
    return phase;
}

bool run(const Options& options, Figures& figures)
{
    const int cuePort = freePort();
    test::WiredApp app(
        [cuePort](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
        },
        test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    OSCManager& osc = m.oscManager();
    CameraManager& camera = m.cameraManager();
    RecordingManager& recorder = m.recordingManager();
    CueManager& cues = m.cueManager();
    AppState& state = m.appState();
    NotesServer& server = m.notesServer();
    state.setShowName(QStringLiteral("Hamlet"));
    server.setPort(0);
    server.setEnabled(true);
    if (!test::waitUntil([&] { return osc.isCueInputListening() && server.isListening(); })
        || !test::waitUntil([&] { return camera.selectedCamera() != nullptr; })) {
        std::fprintf(stderr, "the cue input, the notes server or the camera did not come up\n");
        return false;
    }
    const int serverPort = int(server.boundPort());
    camera.setVideoQuality(CameraManager::VideoQuality::uhd4K);
    camera.requestRebuild(QStringLiteral("saturated encoder bench"));
    camera.startSession();
    if (!test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, 30s)) {
        std::fprintf(stderr, "the Test Pattern did not start\n");
        camera.stopSession();
        return false;
    }

    // The same Test Pattern on show without a take: the figures without an encoder.
    test::waitUntil([] { return false; }, 2s);
    figures.idle = measure(app, cuePort, serverPort, std::min(10.0, options.seconds), 1);

    std::atomic<int> written{0};
    recorder.setOnCompositedPixelBuffer(
        [&written, next = recorder.compositedPixelBufferHandler()](const VideoFrame& picture, MediaTime time) {
            ++written;
            if (next)
                next(picture, time);
        });

    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QStringLiteral("/Saturated.mp4");
    take.codec = options.codec;
    take.quality = VideoQuality::custom;
    take.customBitrateMbps = options.mbps;
    figures.period = 1.0 / take.frameRate;
    recorder.start(take);
    SidecarData fresh;
    fresh.recordingDate = QDateTime::currentDateTimeUtc();
    cues.beginTake(fresh, app.folder + QStringLiteral("/Saturated.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(true);
    if (!test::waitUntil([&] { return recorder.takeClock() && recorder.takeClock()->secondsAt(monotonicNow()); },
                         60s)) {
        std::fprintf(stderr, "the take did not start\n");
        camera.stopSession();
        return false;
    }
    const std::shared_ptr<const TakeClock> clock = recorder.takeClock();

    // Give the encoder's queue time to fill before measuring.
    test::waitUntil([] { return false; }, 3s);
    figures.take = measure(app, cuePort, serverPort, options.seconds, 1001);

    std::vector<double> stamps;
    for (const CueEvent& cue : cues.liveCues()) {
        const auto index = std::size_t(std::llround(cue.cueNumber)) - 1001;
        if (index >= figures.take.sendTimes.size())
            continue;
        if (const std::optional<double> truth = clock->secondsAt(figures.take.sendTimes[index]))
            stamps.push_back(std::abs(cue.videoTimestamp - *truth) * 1e3);
    }
    figures.cuesStamped = int(stamps.size());
    figures.stampP50 = percentile(stamps, 0.5);
    figures.stampP99 = percentile(stamps, 0.99);
    figures.stampMax = percentile(stamps, 1.0);
    for (AppLogManager* log : {&app.log, &AppLogManager::shared()}) {
        log->flush();
        figures.lossLogged = figures.lossLogged
                             || log->recentEntriesText(2000, 2000000).contains(QStringLiteral("Picture is being lost"));
    }
    figures.lossShown = recorder.pictureLoss().any();
    figures.lostSeconds = recorder.pictureLoss().seconds;
    figures.framesWritten = written.load();

    state.setRecording(false);
    bool finished = false;
    recorder.stop([&](std::optional<QString>) { finished = true; });
    test::waitUntil([&] { return finished; }, 120s);
    camera.stopSession();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (argc > 1)
        options.seconds = std::max(5.0, std::atof(argv[1]));
    if (argc > 2) {
        const QByteArray codec(argv[2]);
        options.codec = codec == "h264" ? VideoCodec::h264 : codec == "prores" ? VideoCodec::proResLT : VideoCodec::hevc;
    }
    if (argc > 3)
        options.mbps = std::max(1, std::atoi(argv[3]));
    test::isolateEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Figures f;
    bool ran = false;
    {
        int qtArgc = 1;
        QApplication application(qtArgc, argv);
        application.setOrganizationName(QStringLiteral("Corvallet"));
        application.setApplicationName(QStringLiteral("Corvallet"));
        ran = run(options, f);
    }
    test::removeIsolatedRoot();
    if (!ran)
        return 1;

    const double frameMs = f.period * 1e3;
    const bool said = f.lossLogged && f.lossShown;
    const bool stampsKept = f.cuesStamped == f.take.cuesSent && f.stampP99 <= frameMs;
    const bool paintsKept = f.take.paints > 0 && f.take.paintMax <= 100;
    const bool serverKept = f.take.answered == f.take.asked && f.take.asked > 0 && f.take.answerMax <= 1000;
    std::printf("\nA take whose encoder cannot keep up (%.0f s measured; the same Test Pattern without a take first)\n",
                options.seconds);
    std::printf("  recorder: %s in its log, %s on screen; %.1f s of picture lost, %d pictures composited\n",
                f.lossLogged ? "says it loses pictures" : "SAYS NOTHING", f.lossShown ? "shows the loss" : "SHOWS NOTHING",
                f.lostSeconds, f.framesWritten);
    std::printf("  cue stamps: %d/%d, |stamp - take time of send| p50 %.2f ms p99 %.2f ms max %.2f ms (bound: a frame, "
                "%.0f ms) %s\n",
                f.cuesStamped, f.take.cuesSent, f.stampP50, f.stampP99, f.stampMax, frameMs,
                stampsKept ? "kept" : "NOT KEPT");
    for (const auto& [name, phase] : {std::pair<const char*, const Phase*>{"no take", &f.idle}, {"saturated take", &f.take}}) {
        std::printf("  %s:\n", name);
        std::printf("    cues reaching the main thread: %d/%d, p50 %.1f ms p99 %.1f ms max %.1f ms\n", phase->cuesArrived,
                    phase->cuesSent, phase->arrivalP50, phase->arrivalP99, phase->arrivalMax);
        std::printf("    main window paints: %d, interval p50 %.1f ms p99 %.1f ms max %.1f ms (bound: 100 ms)\n",
                    phase->paints, phase->paintP50, phase->paintP99, phase->paintMax);
        std::printf("    notes server: %d/%d answered, p50 %.1f ms p99 %.1f ms max %.1f ms (bound: 1 s)\n",
                    phase->answered, phase->asked, phase->answerP50, phase->answerP99, phase->answerMax);
        for (const QByteArray& failure : phase->failures)
            std::printf("      unanswered: %s\n", failure.constData());
    }
    std::printf("  during the take: repaints %s, server %s\n", paintsKept ? "kept" : "NOT KEPT",
                serverKept ? "kept" : "NOT KEPT");
    if (!f.lossShown)
        std::printf("  the encoder kept up: choose a heavier setting (codec, Mbps) to saturate it\n");
    return stampsKept && paintsKept && serverKept && said ? 0 : 1;
}
