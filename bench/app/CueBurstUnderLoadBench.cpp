// A burst of Eos cues at a fixed rate (1,000 a second by default) into the
// running application's cue input while it records a Test Pattern take and
// the machine is loaded on purpose (two busy processes per core by default),
// received as a normal user's process receives it: the bench drops
// CAP_NET_ADMIN before anything starts (so the socket's receive queue cannot
// be forced past the system's limit) and then cuts the cue socket's queue to
// what a stock kernel's limit (net.core.rmem_max, 212,992 bytes) gives. It
// reports how many cues the take holds and how many the kernel dropped at
// the cue socket, read two ways: the kernel's own drop count for the socket
// (/proc/net/udp, whatever the application does) and the count the cue input
// reports; beside the input's log lines about the loss. Then the same burst
// under the same load into a liblo server thread whose socket gets the same
// receive queue, so both readers are compared with the same buffer, and
// whose thread runs at the scheduling the application's cue input gets
// (RealtimeThreadPriority's input role, within the same budget; the line
// says which it got).
//
//   bench_app_cue_burst [cues=10000] [per second=1000] [busy per core=2] [receive queue bytes=212992]
//
// A receive queue of 0 leaves the socket as the application opened it.
#include "app/managers/AppManagers.h"
#include "app/WiredApp.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/RealtimeThreadPriority.h"
#include "log/AppLogManager.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "recorder/RecordingManager.h"
#include "support/BusyLoad.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "support/UnprivilegedReceive.h"
#include "video/CameraManager.h"

#include <lo/lo.h>

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace corvallet;

namespace {

using SteadyClock = std::chrono::steady_clock;

// The kernel's drop count of the UDP socket bound to `port` (any address).
std::optional<quint64> kernelDrops(int port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray wanted = QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 13 || !fields.at(1).endsWith(wanted))
            continue;
        bool ok = false;
        const quint64 drops = fields.last().toULongLong(&ok);
        if (ok)
            return drops;
    }
    return std::nullopt;
}

std::vector<QByteArray> cuePackets(int count)
{
    std::vector<QByteArray> packets;
    for (int n = 1; n <= count; ++n)
        packets.push_back(OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n),
                                    {OSCArgument::string(QStringLiteral("Scene %1").arg(n))}}
                              .encoded());
    return packets;
}

// Sends the packets to 127.0.0.1:port at `perSecond`; returns the seconds taken.
double sendPaced(const std::vector<QByteArray>& packets, int port, double perSecond)
{
    const test::UdpTestSocket cueSender;
    const auto start = SteadyClock::now();
    for (std::size_t i = 0; i < packets.size(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::duration_cast<SteadyClock::duration>(
                                                  std::chrono::duration<double>(double(i) / perSecond)));
        cueSender.sendTo(packets[i], std::uint16_t(port));
    }
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

int libloHandler(const char*, const char*, lo_arg**, int, lo_message, void* user)
{
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
    // Within the budget the application's input threads keep.
    RealtimeThreadPriority::shared().noteInputWork();
    return 0;
}

// The scheduling liblo's server thread got: its policy and priority.
std::atomic<int> g_libloPolicy{-1};
std::atomic<int> g_libloPriority{0};

// liblo's server thread at the scheduling of the application's cue path
// (RealtimeThreadPriority's input role), as the cue latency bench runs it.
int libloThreadStarts(lo_server_thread, void*)
{
    (void)RealtimeThreadPriority::shared().raiseCurrentInputThread();
    sched_param param{};
    int policy = 0;
    if (::pthread_getschedparam(::pthread_self(), &policy, &param) == 0) {
        g_libloPriority = param.sched_priority;
        g_libloPolicy = policy;
    }
    return 0;
}

const char* policyName(int policy)
{
    // The raise asks for its policy reset on fork.
    switch (policy & ~SCHED_RESET_ON_FORK) {
    case SCHED_RR:
        return "SCHED_RR";
    case SCHED_FIFO:
        return "SCHED_FIFO";
    case SCHED_OTHER:
        return "normal scheduling";
    default:
        return "unknown scheduling";
    }
}

// The same burst into a liblo server thread with the same receive queue.
void runLiblo(int count, double perSecond, int perCore, int queueBytes)
{
    std::atomic<int> received{0};
    lo_server_thread server = lo_server_thread_new_with_proto(nullptr, LO_UDP, nullptr);
    if (!server) {
        std::fprintf(stderr, "liblo could not open a port\n");
        return;
    }
    lo_server_thread_add_method(server, nullptr, nullptr, libloHandler, &received);
    lo_server_thread_set_callbacks(server, libloThreadStarts, nullptr, nullptr);
    const int port = lo_server_thread_get_port(server);
    const int fd = lo_server_get_socket_fd(lo_server_thread_get_server(server));
    if (queueBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &queueBytes, sizeof queueBytes);
    int reported = 0;
    socklen_t length = sizeof reported;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &reported, &length);
    lo_server_thread_start(server);
    const auto packets = cuePackets(count);
    const quint64 kernelBefore = kernelDrops(port).value_or(0);
    double seconds = 0;
    {
        const test::BusyLoad load(perCore);
        seconds = sendPaced(packets, port, perSecond);
        const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
        while (quint64(received.load()) + kernelDrops(port).value_or(0) - kernelBefore < quint64(count)
               && SteadyClock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const quint64 kernel = kernelDrops(port).value_or(0) - kernelBefore;
    lo_server_thread_stop(server);
    lo_server_thread_free(server);
    std::printf("liblo server thread at %s %d (the cue input's role), the same burst (sent in %.2f s), receive "
                "queue %d KB\n",
                policyName(g_libloPolicy.load()), g_libloPriority.load(), seconds, reported / 2 / 1024);
    std::printf("  cues received: %d of %d\n", received.load(), count);
    std::printf("  dropped by the kernel at its socket: %llu\n", static_cast<unsigned long long>(kernel));
}

int run(int count, double perSecond, int perCore, int queueBytes)
{
    const int port = [] {
        test::UdpTestSocket held("0.0.0.0");
        return int(held.port());
    }();
    test::WiredApp app([port](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.cue.port"), port);
    });
    AppManagers& m = *app.managers;
    OSCManager& osc = m.oscManager();
    CameraManager& camera = m.cameraManager();
    if (!test::waitUntil([&] { return osc.isCueInputListening(); })
        || !test::waitUntil([&] { return camera.selectedCamera() != nullptr; })) {
        std::fprintf(stderr, "cue input or camera not ready\n");
        return 1;
    }
    int granted = 0;
    if (queueBytes > 0) {
        const auto cut = test::capReceiveQueue(osc.boundPort(OSCManager::ListenerKind::cue), queueBytes);
        if (!cut) {
            std::fprintf(stderr, "the cue socket was not found\n");
            return 1;
        }
        granted = *cut;
    }
    QStringList lossLines;
    QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, [&](const AppLogEntry& e) {
        if (e.category == QLatin1String("osc") && e.message.startsWith(QStringLiteral("cue input: the system")))
            lossLines.append(e.message);
    });
    camera.startSession();
    if (!test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "the Test Pattern did not start\n");
        return 1;
    }
    RecordingManager& recorder = m.recordingManager();
    recorder.setZoom(4.0, QPointF(0.5, 0.5));
    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QStringLiteral("/Burst.mp4");
    take.codec = VideoCodec::h264;
    take.quality = VideoQuality::low;
    recorder.start(take);
    SidecarData fresh;
    fresh.recordingDate = QDateTime::currentDateTimeUtc();
    CueManager& cues = m.cueManager();
    cues.beginTake(fresh, app.folder + QStringLiteral("/Burst.recovery.json"), QStringLiteral("01:00:00:00"));
    AppState& state = m.appState();
    state.setRecording(true);
    if (!test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "the take did not start\n");
        return 1;
    }

    const std::vector<QByteArray> packets = cuePackets(count);
    const quint64 kernelBefore = kernelDrops(port).value_or(0);
    const quint64 inputBefore = osc.droppedDatagrams(OSCManager::ListenerKind::cue);
    std::atomic<bool> sent{false};
    double seconds = 0;
    {
        const test::BusyLoad load(perCore);
        std::thread sender([&] {
            seconds = sendPaced(packets, port, perSecond);
            sent = true;
        });
        const auto accounted = [&] {
            const quint64 dropped = osc.droppedDatagrams(OSCManager::ListenerKind::cue) - inputBefore;
            return sent.load() && quint64(cues.liveCues().size()) + dropped >= quint64(count);
        };
        test::waitUntil(accounted, std::chrono::milliseconds(qint64((double(count) / perSecond + 30) * 1000)));
        sender.join();
    }
    test::processEvents(10);
    AppLogManager::shared().flush();
    test::processEvents(10);
    const quint64 kernel = kernelDrops(port).value_or(0) - kernelBefore;
    const quint64 input = osc.droppedDatagrams(OSCManager::ListenerKind::cue) - inputBefore;
    const qsizetype kept = cues.liveCues().size();
    std::printf("%d cues at %.0f a second (sent in %.2f s), %d busy processes per core, CAP_NET_ADMIN %s\n", count,
                perSecond, seconds, perCore, test::hasNetAdmin() ? "held" : "dropped");
    std::printf("the application, receive queue %d KB%s\n", (granted > 0 ? granted : 0) / 1024,
                granted > 0 ? " (cut to the stock limit)" : " (as opened)");
    std::printf("  cues in the take: %lld of %d\n", static_cast<long long>(kept), count);
    std::printf("  dropped by the kernel at the cue socket: %llu (its own count), %llu (as the cue input reports)\n",
                static_cast<unsigned long long>(kernel), static_cast<unsigned long long>(input));
    std::printf("  loss lines in the log: %lld\n", static_cast<long long>(lossLines.size()));
    for (const QString& line : lossLines)
        std::printf("    %s\n", qPrintable(line));
    state.setRecording(false);
    bool finished = false;
    recorder.stop([&](std::optional<QString>) { finished = true; });
    test::waitUntil([&] { return finished; }, std::chrono::seconds(30));
    camera.stopSession();
    runLiblo(count, perSecond, perCore, queueBytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any thread starts, so every thread of the process goes without.
    test::dropNetAdmin();
    test::isolateEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    application.setOrganizationName(QStringLiteral("Corvallet"));
    application.setApplicationName(QStringLiteral("Corvallet"));
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const double perSecond = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 1000;
    const int perCore = argc > 3 ? std::max(0, std::atoi(argv[3])) : 2;
    const int queueBytes = argc > 4 ? std::max(0, std::atoi(argv[4])) : test::kStockReceiveQueueLimit;
    return run(count, perSecond, perCore, queueBytes);
}
