// Cue latency through the running application: from an Eos cue packet leaving
// a UDP socket on 127.0.0.1 to the CueEvent stamped against the take's clock
// and handed to the live take's journal, against a plain liblo server thread
// receiving the very same packets. The application is the one main() builds
// (the test harness WiredApp: every manager and the delegate's wiring),
// recording a real take of the Test Pattern camera, so the cue crosses the
// port hub's reader, the OSC cue input's own thread (its reading, the stamp,
// the repeat check and the hand-over to the journal) exactly as during a show;
// the main thread gets each cue afterwards only to show it, and the time it
// appeared in the take's list there is given too.
//
// Like with like: liblo's server thread runs at the scheduling the
// application's cue path gets (RealtimeThreadPriority's input role, within
// the same budget), and its socket asks the kernel for the receive queue the
// application's port hub asks for. A cue lost counts as later than any that
// arrived, for both, so a loss shows in the percentiles as well as in the
// count.
//
// Three loads: idle (10 cues a second), 1,000 and 10,000 cues a second (the
// last for 10 s), each cue sent at a point drawn within its slot (the same
// points for every receiver), so no receiver's run keeps one phase against
// the kernel's tick. Each reports the p50, p99 and maximum latency in
// microseconds, the cues lost, and for the application the stamp's error
// against the picture clock: the cue's video time minus the take's time at
// the moment its packet was sent. The take's time at any instant is read off
// the recorder's own publications (each accepted frame's take time, as it
// reaches the main thread), taking the publication that arrived soonest after
// its frame as the clock's offset; the error thus holds the frame
// quantisation (up to one frame, 40 ms at 25 fps) plus the delay of the
// published time. For the application it also shows where the time goes:
// packet sent to the kernel's arrival stamp, that arrival to the cue in the
// journal's hands, and from there to the cue shown in the take's list on the
// main thread.
//
// CORVALLET_BENCH_BUSY_PER_CORE=<n> runs every load beside n busy processes
// per processor (programs of their own, not forks of this one, whose pages
// would be copied under the application for the whole run: the machine a
// show computer becomes when something else is busy). The machine may be
// shared: give its load average with the figures, and pin the bench
// (taskset) to compare runs.
//
// Three receivers, run one after another at each load so they meet the same
// machine: the application; liblo's server alone; and "liblo+take", liblo's
// server beside the application recording the same take with its event loop
// running (its capture, writer and encoder threads run above the cue path),
// like with like for the busy runs. The sender stands for the console, which
// nothing on this computer holds off: it runs at the top real-time priority
// (the line says when that was refused).
//
// Also printed per run: where lost cues went (the kernel's drops at the
// socket, the port hub's for a host over its share); "behind the sender",
// the cues taken while the receiver was behind and the time from one cue in
// hand to the next there; the processor time per cue of the port's reader
// and of the take journal's queue (their threads' schedstat); the stamped
// rate and the p50 of each half of the run.
#include "app/delegate/AppDelegate.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/HeapPolicy.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "recorder/RecordingManager.h"
#include "foundation/RealtimeThreadPriority.h"
#include "cues/LiveCueLane.h"
#include "platform/net/UdpPortHub.h"
#include "platform/net/SocketDrops.h"
#include "support/BusyLoad.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "video/CameraManager.h"
#include "app/WiredApp.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace corvallet;

namespace {

// The application's heap settings, as its main makes them before any thread.
[[maybe_unused]] const bool kHeapPolicy = HeapPolicy::applyAtStart();

// Busy processes per processor beside every run (CORVALLET_BENCH_BUSY_PER_CORE).
int busyPerCore()
{
    const char* value = std::getenv("CORVALLET_BENCH_BUSY_PER_CORE");
    return value ? std::max(0, std::atoi(value)) : 0;
}

// A cue lost: later than any that arrived.
constexpr double kLost = std::numeric_limits<double>::infinity();

using SteadyClock = std::chrono::steady_clock;

double steadySeconds()
{
    return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
}

enum class Load { idle, thousandPerSecond, tenThousandPerSecond };
constexpr int kLoads = 3;
// liblo's server alone, as the application would be without a take, and
// beside the application recording a take (its capture, writer and
// encoder threads, of higher priority than the cue path, busy as during
// the application's own run): like with like for the busy runs.
enum class Receiver { corvallet, liblo, libloBesideTake };
constexpr int kReceivers = 3;
const char* receiverName(int r)
{
    switch (Receiver(r)) {
    case Receiver::corvallet:
        return "corvallet";
    case Receiver::liblo:
        return "liblo";
    case Receiver::libloBesideTake:
        return "liblo+take";
    }
    return "";
}

struct LoadPlan {
    const char* name;
    int cues;
    double interval;  // seconds between packets
};
constexpr LoadPlan kPlans[] = {
    {"idle (10 cues/s)", 200, 0.1}, {"1000 cues/s", 5000, 0.001}, {"10000 cues/s", 100000, 0.0001}};

struct Figures {
    int sent = 0;
    int received = 0;
    double p50 = 0, p99 = 0, max = 0;                 // latency, microseconds
    bool hasStamp = false;
    double throughput = 0;  // cues stamped per second, first send to last stamp
    double firstHalfP50 = 0, secondHalfP50 = 0;  // latency, microseconds
    double worstAt = 0;  // seconds from the first send to the send of the latest cue
    double stampP50 = 0, stampP99 = 0, stampMin = 0, stampMax = 0;  // milliseconds
    // Where the time goes (application), microseconds p50 / p99: packet sent
    // to the kernel's arrival stamp, that arrival to the cue in the journal's
    // hands, and from there to the cue shown in the take's list.
    bool hasStages = false;
    double kernelP50 = 0, kernelP99 = 0, hopP50 = 0, hopP99 = 0, takeP50 = 0, takeP99 = 0;
    double shownP50 = 0, shownP99 = 0;  // packet sent to the cue shown, microseconds
    // Processor time per cue sent, microseconds, of the port's reader (where
    // the cue input reads and stamps) and of the take journal's queue.
    double readerCpuPerCue = -1, journalCpuPerCue = -1;
    // While the receiver is behind (a cue sent before the one ahead of it
    // was in hand): the time from one cue in hand to the next, microseconds
    // p50 / p99, and how many cues were taken so. What the receiver needs
    // a cue when a held-off sender sends what it owes back to back; -1:
    // none were.
    double behindP50 = -1, behindP99 = -1;
    int behindCues = 0;
    // Where the lost ones went: dropped by the kernel at the socket (its
    // receive queue full), or by the port hub as over the sender's share of
    // the reader's time; none known: -1.
    long long kernelDropped = -1, shareDropped = -1;
};
Figures g_figures[kLoads][kReceivers];

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - (p > 0 ? 1 : 0));
    return values[index];
}

// The receiver's time per cue while it is behind: for each cue sent before
// the one ahead of it was in hand, the time from that one in hand to this
// one (in seconds, both by the steady clock; 0: not in hand).
void noteBehind(const std::vector<double>& sent, const std::vector<double>& inHand, Figures& figures)
{
    std::vector<double> steps;
    for (size_t i = 1; i < sent.size() && i < inHand.size(); ++i)
        if (inHand[i] > 0 && inHand[i - 1] > 0 && sent[i] < inHand[i - 1] && inHand[i] >= inHand[i - 1])
            steps.push_back((inHand[i] - inHand[i - 1]) * 1e6);
    figures.behindCues = int(steps.size());
    figures.behindP50 = steps.empty() ? -1 : percentile(steps, 0.5);
    figures.behindP99 = steps.empty() ? -1 : percentile(steps, 0.99);
}

std::vector<QByteArray> cuePackets(int count)
{
    std::vector<QByteArray> packets;
    packets.reserve(size_t(count));
    for (int n = 1; n <= count; ++n)
        packets.push_back(OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n),
                                    {OSCArgument::string(QStringLiteral("Scene %1").arg(n))}}
                              .encoded());
    return packets;
}

// Whether the last sender ran at real-time priority (see PacedSender).
std::atomic<bool> g_senderRealtime{false};

// Sends every packet on its schedule from a thread of its own, keeping each
// packet's send time (steady clock, taken just before the send call).
//
// The sender stands for the console, another computer on the network, which
// nothing on this one holds off: it runs at the top real-time priority, so
// each packet leaves on its schedule whatever the receivers and the busy
// processes do. At normal scheduling beside busy processes it was held off
// for milliseconds at a time by whatever ran at real time in the receiver's
// process (the application's take, its main thread showing the cues) and
// then sent what it owed back to back, so the figures measured how the
// sender was starved more than how the receiver keeps up. A send takes a
// few microseconds, the same for every receiver. Where real-time
// scheduling is refused it stays at normal scheduling, and the figures say
// so.
class PacedSender {
public:
    PacedSender(int port, const std::vector<QByteArray>& packets, double interval)
        : m_sendTimes(packets.size(), 0.0)
    {
        m_thread = std::thread([this, port, &packets, interval] {
            sched_param top{};
            top.sched_priority = sched_get_priority_max(SCHED_FIFO);
            g_senderRealtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &top) == 0;
            const test::UdpTestSocket cueSender;
            // Each packet at a point of its own slot, the same points for
            // every receiver: a sender on an exact grid keeps one phase
            // against the kernel's tick (4 ms here) for the whole run, and
            // whichever receiver's run happened to line its wake-ups up with
            // the tick lost some 15 us on every fourth cue at 1,000 cues/s.
            std::mt19937 spread(2027);
            std::uniform_real_distribution<double> withinSlot(0.0, 1.0);
            const auto start = SteadyClock::now();
            for (size_t i = 0; i < packets.size(); ++i) {
                const double slot = double(i) + withinSlot(spread);
                std::this_thread::sleep_until(start + std::chrono::duration_cast<SteadyClock::duration>(
                                                          std::chrono::duration<double>(interval * slot)));
                m_sendTimes[i] = steadySeconds();
                cueSender.sendTo(packets[i], std::uint16_t(port));
            }
            m_done = true;
        });
    }
    ~PacedSender() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool done() const { return m_done; }
    const std::vector<double>& sendTimes() const { return m_sendTimes; }

private:
    std::vector<double> m_sendTimes;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The processor time so far of this process's threads named `name`
// (/proc's schedstat, nanoseconds); none when no thread has that name.
std::optional<double> threadCpuSeconds(const std::string& name)
{
    std::optional<double> total;
    const std::filesystem::path tasks("/proc/self/task");
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string each;
        if (!std::getline(comm, each) || each != name)
            continue;
        std::ifstream stat(task.path() / "schedstat");
        double nanoseconds = 0;
        if (stat >> nanoseconds)
            total = total.value_or(0) + nanoseconds * 1e-9;
    }
    return total;
}

int freePort()
{
    test::UdpTestSocket held("0.0.0.0");
    return held.port();
}

// ---- The application ----

struct RunningTake {
    int cuePort = freePort();
    test::WiredApp app{[this](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
    }};
    // Take time as each frame's publication reached the main thread.
    double clockOffset = -1e300;  // take time - steady time, the largest seen
    double lastPublishedSeconds = 0;
    // By cue index: when the cue input's thread had it stamped and in the
    // journal's hands (written there), when the main thread showed it in the
    // take's list, and the kernel's arrival stamp of its datagram.
    std::unique_ptr<std::atomic<double>[]> journaledSteady;
    std::atomic<size_t> journaledSize{0};
    std::vector<double> shownSteady;
    std::vector<double> arrivalSteady;
    int takeNumber = 0;
    double takeStartSteady = 0, firstFrameSteady = 0;
    std::vector<double> firstFrameDelays;  // seconds, take start to its first published time
    bool ready = false;

    RunningTake()
    {
        OSCManager& osc = app.managers->oscManager();
        CameraManager& camera = app.managers->cameraManager();
        RecordingManager& recorder = app.managers->recordingManager();
        if (!test::waitUntil([&] { return osc.isCueInputListening(); })
            || !test::waitUntil([&] { return camera.selectedCamera() != nullptr; })) {
            std::fprintf(stderr, "cue input or camera not ready: %s\n", qPrintable(osc.cueInputStatusMessage()));
            return;
        }
        camera.startSession();
        if (!test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20)))
            return;
        // The recorder's publication of each frame's take time feeds the
        // application; watching it here leaves that path as it is.
        QObject::connect(&recorder, &RecordingManager::timestampAccepted, [this](double seconds) {
            const double now = steadySeconds();
            clockOffset = std::max(clockOffset, seconds - now);
            if (lastPublishedSeconds < 0)
                firstFrameSteady = now;
            lastPublishedSeconds = seconds;
        });
        QObject::connect(&app.managers->cueManager(), &CueManager::cuesChanged, [this] { noteStamps(); });
        // On the cue input's thread, as each cue is in the journal's hands.
        app.managers->cueManager().liveCueLane()->setRecordedObserver([this](const CueEvent& cue) {
            const double now = steadySeconds();
            const auto index = size_t(std::llround(cue.cueNumber)) - 1;
            if (index < journaledSize.load() && journaledSteady[index].load() == 0)
                journaledSteady[index].store(now);
        });
        // Sees each message as the main thread routes it: its datagram's
        // arrival.
        osc.setMessageHandler([this, &osc](OSCManager::ListenerKind, const OSCPacket& message, const QString&) {
            const QString prefix = QStringLiteral("/eos/out/event/cue/1/");
            if (!message.address.startsWith(prefix))
                return;
            const auto index = size_t(message.address.mid(prefix.size()).section(QLatin1Char('/'), 0, 0).toLong()) - 1;
            if (index >= arrivalSteady.size())
                return;
            if (const auto arrived = osc.messageArrival())
                arrivalSteady[index] = std::chrono::duration<double>(*arrived).count();
        });
        ready = true;
    }

    // Only the cues stamped since the last call are looked at: the watch
    // must not cost more per cue as the take grows.
    qsizetype seenCues = 0;

    void noteStamps()
    {
        const double now = steadySeconds();
        const QList<CueEvent>& cues = app.managers->cueManager().liveCues();
        if (cues.size() < seenCues)
            seenCues = 0;
        for (qsizetype i = std::exchange(seenCues, cues.size()); i < cues.size(); ++i) {
            const CueEvent& cue = cues[i];
            const auto index = size_t(std::llround(cue.cueNumber)) - 1;
            if (index < shownSteady.size() && shownSteady[index] == 0)
                shownSteady[index] = now;
        }
    }

    bool beginTake()
    {
        AppState& state = app.managers->appState();
        CueManager& cues = app.managers->cueManager();
        RecordingManager& recorder = app.managers->recordingManager();
        ++takeNumber;
        seenCues = 0;
        lastPublishedSeconds = -1;
        clockOffset = -1e300;
        recorder.setZoom(4.0, QPointF(0.5, 0.5));
        RecordingManager::TakeSettings take;
        take.outputPath = app.folder + QStringLiteral("/Bench_%1.mp4").arg(takeNumber);
        take.codec = VideoCodec::h264;
        take.quality = VideoQuality::low;
        takeStartSteady = steadySeconds();
        recorder.start(take);
        SidecarData fresh;
        fresh.recordingDate = QDateTime::currentDateTimeUtc();
        cues.beginTake(fresh, app.folder + QStringLiteral("/Bench_%1.recovery.json").arg(takeNumber),
                       QStringLiteral("01:00:00:00"));
        state.setRecording(true);
        // The application's recording time keeps the previous take's last
        // value until this take's first frame is published: wait for this
        // take's own time.
        const bool started = test::waitUntil(
            [&] { return lastPublishedSeconds > 1.0 && state.recordingTimestamp > 1.0; }, std::chrono::seconds(30));
        if (started)
            firstFrameDelays.push_back(firstFrameSteady - takeStartSteady);
        return started;
    }

    void endTake()
    {
        app.managers->appState().setRecording(false);
        bool finished = false;
        app.managers->recordingManager().stop([&](std::optional<QString>) { finished = true; });
        test::waitUntil([&] { return finished; }, std::chrono::seconds(30));
    }
};

std::unique_ptr<RunningTake> g_take;

void runEventLoopUntil(const std::function<bool()>& done, double limitSeconds)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(int(limitSeconds * 1000), &loop, &QEventLoop::quit);
    check.start(50);
    loop.exec();
}

void runApplication(benchmark::State& state, const LoadPlan& plan, Figures& figures)
{
    if (!g_take || !g_take->ready) {
        state.SkipWithError("the application's cue input or camera did not start");
        return;
    }
    for (auto _ : state) {
        if (!g_take->beginTake()) {
            state.SkipWithError("the take did not start");
            return;
        }
        const auto packets = cuePackets(plan.cues);
        RunningTake& take = *g_take;
        take.journaledSize.store(0);
        take.journaledSteady = std::make_unique<std::atomic<double>[]>(packets.size());
        for (size_t i = 0; i < packets.size(); ++i)
            take.journaledSteady[i].store(0);
        take.journaledSize.store(packets.size());
        take.shownSteady.assign(packets.size(), 0.0);
        take.arrivalSteady.assign(packets.size(), 0.0);
        CueManager& cues = take.app.managers->cueManager();
        const std::string readerName = "udp-" + std::to_string(take.cuePort);
        const std::string journalName = "let.cue-journal";
        OSCManager& osc = take.app.managers->oscManager();
        const quint64 kernelBefore = osc.droppedDatagrams(OSCManager::ListenerKind::cue);
        const quint64 shareBefore = osc.floodDroppedDatagrams(OSCManager::ListenerKind::cue);
        const auto readerBefore = threadCpuSeconds(readerName);
        const auto journalBefore = threadCpuSeconds(journalName);
        {
            const test::BusyLoad load(busyPerCore());
            PacedSender sender(take.cuePort, packets, plan.interval);
            // The main thread blocks in its event loop as the application's does
            // (the test harness's polling wait would add its own sleeps).
            runEventLoopUntil([&] { return sender.done() && size_t(cues.liveCues().size()) >= packets.size(); },
                              plan.cues * plan.interval + 10);
            test::processEvents(10);
            sender.join();
            if (const auto after = threadCpuSeconds(readerName); after && readerBefore)
                figures.readerCpuPerCue = (*after - *readerBefore) * 1e6 / double(packets.size());
            if (const auto after = threadCpuSeconds(journalName); after && journalBefore)
                figures.journalCpuPerCue = (*after - *journalBefore) * 1e6 / double(packets.size());
            figures.kernelDropped = (long long)(osc.droppedDatagrams(OSCManager::ListenerKind::cue) - kernelBefore);
            figures.shareDropped = (long long)(osc.floodDroppedDatagrams(OSCManager::ListenerKind::cue) - shareBefore);
            std::vector<double> latencies, shown, errors, kernel, hop, toShown;
            std::vector<double> inOrder;  // by cue, as sent
            figures.max = 0;
            std::vector<const CueEvent*> byIndex(packets.size(), nullptr);
            for (const CueEvent& cue : cues.liveCues()) {
                const auto index = size_t(std::llround(cue.cueNumber)) - 1;
                if (index < packets.size())
                    byIndex[index] = &cue;
            }
            int received = 0;
            double lastStamp = 0;
            for (size_t index = 0; index < packets.size(); ++index) {
                const double sent = sender.sendTimes()[index];
                const double journaled = take.journaledSteady[index].load();
                if (journaled == 0) {
                    latencies.push_back(kLost);
                    inOrder.push_back(kLost);
                    continue;
                }
                ++received;
                lastStamp = std::max(lastStamp, journaled);
                latencies.push_back((journaled - sent) * 1e6);
                inOrder.push_back(latencies.back());
                if (latencies.back() >= figures.max) {
                    figures.max = latencies.back();
                    figures.worstAt = sent - sender.sendTimes().front();
                }
                shown.push_back(take.shownSteady[index] > 0 ? (take.shownSteady[index] - sent) * 1e6 : kLost);
                if (take.arrivalSteady[index] > 0) {
                    kernel.push_back((take.arrivalSteady[index] - sent) * 1e6);
                    hop.push_back((journaled - take.arrivalSteady[index]) * 1e6);
                    if (take.shownSteady[index] > 0)
                        toShown.push_back((take.shownSteady[index] - journaled) * 1e6);
                }
                if (byIndex[index])
                    errors.push_back((byIndex[index]->videoTimestamp - (sent + take.clockOffset)) * 1e3);
            }
            {
                std::vector<double> inHand(packets.size());
                for (size_t i = 0; i < packets.size(); ++i)
                    inHand[i] = take.journaledSteady[i].load();
                noteBehind(sender.sendTimes(), inHand, figures);
            }
            figures.sent = int(packets.size());
            figures.received = received;
            figures.p50 = percentile(latencies, 0.5);
            figures.p99 = percentile(latencies, 0.99);
            figures.shownP50 = percentile(shown, 0.5);
            figures.shownP99 = percentile(shown, 0.99);
            figures.hasStamp = true;
            figures.hasStages = !kernel.empty();
            figures.kernelP50 = percentile(kernel, 0.5);
            figures.kernelP99 = percentile(kernel, 0.99);
            figures.hopP50 = percentile(hop, 0.5);
            figures.hopP99 = percentile(hop, 0.99);
            figures.takeP50 = percentile(toShown, 0.5);
            figures.takeP99 = percentile(toShown, 0.99);
            if (lastStamp > sender.sendTimes().front())
                figures.throughput = double(received) / (lastStamp - sender.sendTimes().front());
            const size_t half = inOrder.size() / 2;
            figures.firstHalfP50 = percentile(std::vector<double>(inOrder.begin(), inOrder.begin() + long(half)), 0.5);
            figures.secondHalfP50 = percentile(std::vector<double>(inOrder.begin() + long(half), inOrder.end()), 0.5);
            figures.stampP50 = percentile(errors, 0.5);
            figures.stampP99 = percentile(errors, 0.99);
            figures.stampMin = percentile(errors, 0.0);
            figures.stampMax = percentile(errors, 1.0);
            state.SetIterationTime(double(plan.cues) * plan.interval);
        }
        g_take->endTake();
    }
}

// ---- liblo ----

struct LibloCapture {
    std::vector<double>* received = nullptr;
    std::atomic<int> count{0};
};

int libloCueHandler(const char* path, const char*, lo_arg**, int, lo_message, void* user)
{
    const double now = steadySeconds();
    auto* capture = static_cast<LibloCapture*>(user);
    // "/eos/out/event/cue/1/<n>/fire": the cue number names the packet.
    const char* number = path + sizeof("/eos/out/event/cue/1/") - 1;
    const long n = std::strtol(number, nullptr, 10);
    if (n >= 1 && size_t(n) <= capture->received->size())
        (*capture->received)[size_t(n) - 1] = now;
    capture->count.fetch_add(1);
    // Within the budget the application's input threads keep.
    RealtimeThreadPriority::shared().noteInputWork();
    return 0;
}

// liblo's server thread at the scheduling of the application's cue path.
int libloThreadStarts(lo_server_thread, void*)
{
    (void)RealtimeThreadPriority::shared().raiseCurrentInputThread();
    return 0;
}

// The receive queue the application's port hub asks for.
void askHubsReceiveQueue(int fd)
{
    int bytes = UdpPortHub::socketReceiveBufferBytes;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}


void runLiblo(benchmark::State& state, const LoadPlan& plan, Figures& figures, bool besideTake)
{
    for (auto _ : state) {
        if (besideTake && (!g_take || !g_take->ready || !g_take->beginTake())) {
            state.SkipWithError("the application's take did not start");
            return;
        }
        const auto packets = cuePackets(plan.cues);
        std::vector<double> received(packets.size(), 0.0);
        LibloCapture capture;
        capture.received = &received;
        lo_server_thread server = lo_server_thread_new_with_proto(nullptr, LO_UDP, nullptr);
        if (!server) {
            state.SkipWithError("liblo could not open a port");
            return;
        }
        // liblo's patterns match one path element per wildcard.
        lo_server_thread_add_method(server, nullptr, nullptr, libloCueHandler, &capture);
        lo_server_thread_set_callbacks(server, libloThreadStarts, nullptr, nullptr);
        askHubsReceiveQueue(lo_server_get_socket_fd(lo_server_thread_get_server(server)));
        lo_server_thread_start(server);
        const int port = lo_server_thread_get_port(server);
        {
            const test::BusyLoad load(busyPerCore());
            PacedSender sender(port, packets, plan.interval);
            if (besideTake) {
                // The take's main-thread work goes on as in the
                // application's run: its event loop runs meanwhile.
                runEventLoopUntil([&] { return sender.done() && capture.count.load() >= plan.cues; },
                                  plan.cues * plan.interval + 2);
            }
            sender.join();
            const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
            while (capture.count.load() < plan.cues && SteadyClock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lo_server_thread_stop(server);
            if (const auto drops = socketDropCount(lo_server_get_socket_fd(lo_server_thread_get_server(server))))
                figures.kernelDropped = *drops;
            std::vector<double> latencies;
            int arrived = 0;
            for (size_t i = 0; i < packets.size(); ++i) {
                if (received[i] == 0) {
                    latencies.push_back(kLost);
                    continue;
                }
                ++arrived;
                latencies.push_back((received[i] - sender.sendTimes()[i]) * 1e6);
            }
            noteBehind(sender.sendTimes(), received, figures);
            figures.sent = int(packets.size());
            figures.received = arrived;
            figures.p50 = percentile(latencies, 0.5);
            figures.p99 = percentile(latencies, 0.99);
            std::erase(latencies, kLost);
            figures.max = percentile(latencies, 1.0);
        }
        lo_server_thread_free(server);
        if (besideTake)
            g_take->endTake();
        state.SetIterationTime(double(plan.cues) * plan.interval);
    }
}

void registerAll()
{
    for (int l = 0; l < kLoads; ++l) {
        for (int r = 0; r < kReceivers; ++r) {
            const LoadPlan& plan = kPlans[l];
            Figures& figures = g_figures[l][r];
            const std::string name = std::string("CueLatency/") + receiverName(r) + "/" + plan.name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [r, &plan, &figures](benchmark::State& s) {
                                             if (r == 0)
                                                 runApplication(s, plan, figures);
                                             else
                                                 runLiblo(s, plan, figures, Receiver(r) == Receiver::libloBesideTake);
                                             s.counters["p50_us"] = figures.p50;
                                             s.counters["p99_us"] = figures.p99;
                                             s.counters["max_us"] = figures.max;
                                             s.counters["lost"] = figures.sent - figures.received;
                                             s.counters["kernel_dropped"] = double(figures.kernelDropped);
                                             s.counters["share_dropped"] = double(figures.shareDropped);
                                         })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
}

}  // namespace

[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({
    .isolatedHome = true,
    .beforeRuns = [] {
        QCoreApplication::setOrganizationName(QStringLiteral("Corvallet"));
        QCoreApplication::setApplicationName(QStringLiteral("Corvallet"));
        registerAll();
        g_take = std::make_unique<RunningTake>();
        return true;
    },
    .afterRuns = [] {
        if (g_take) {
            // Until a take's first frame is published, the application's
            // recording time is still the previous take's last.
            for (const double delay : g_take->firstFrameDelays)
                std::printf("take start to its first published frame time: %.1f ms\n", delay * 1e3);
            g_take->app.managers->cameraManager().stopSession();
            g_take.reset();
        }
        std::printf("\nCue latency, packet sent -> received (liblo) / CueEvent stamped and handed to the live take's "
                    "journal (corvallet); %d busy processes per processor; the sender at %s\n",
                    busyPerCore(), g_senderRealtime ? "the top real-time priority" : "normal scheduling (real time refused)");
        for (int l = 0; l < kLoads; ++l) {
            for (int r = 0; r < kReceivers; ++r) {
                const Figures& f = g_figures[l][r];
                if (f.sent == 0)
                    continue;
                std::printf("  %-18s %-10s p50 %8.1f us  p99 %8.1f us  max %9.1f us  (%d/%d cues, %d lost)\n",
                            kPlans[l].name, receiverName(r), f.p50, f.p99, f.max, f.received, f.sent,
                            f.sent - f.received);
                if (f.sent != f.received && f.kernelDropped >= 0)
                    std::printf("  %-18s %-10s lost: %lld dropped by the kernel at the socket%s\n", "", "",
                                f.kernelDropped,
                                f.shareDropped >= 0 ? qPrintable(QStringLiteral(", %1 by the port hub as over the "
                                                                                "sender's share")
                                                                     .arg(f.shareDropped))
                                                    : "");
                if (f.behindCues > 0)
                    std::printf("  %-18s %-10s behind the sender: %d cues, in hand one after another p50 %.1f / p99 "
                                "%.1f us\n",
                                "", "", f.behindCues, f.behindP50, f.behindP99);
                if (f.hasStamp)
                    std::printf("  %-18s %-10s shown in the take's list (main thread): p50 %.1f us, p99 %.1f us\n", "",
                                "", f.shownP50, f.shownP99);
                if (f.hasStamp)
                    std::printf("  %-18s %-10s stamp - picture clock at send: p50 %+7.1f ms  p99 %+7.1f ms  range [%+.1f, %+.1f] ms\n",
                                "", "", f.stampP50, f.stampP99, f.stampMin, f.stampMax);
                if (f.hasStages)
                    std::printf("  %-18s %-10s sent -> kernel arrival p50 %.1f / p99 %.1f us; arrival -> in the journal's "
                                "hands p50 %.1f / p99 %.1f us; journal -> shown p50 %.1f / p99 %.1f us\n",
                                "", "", f.kernelP50, f.kernelP99, f.hopP50, f.hopP99, f.takeP50, f.takeP99);
                if (f.readerCpuPerCue >= 0)
                    std::printf("  %-18s %-10s processor time per cue: port reader %.1f us, take journal %.1f us\n", "",
                                "", f.readerCpuPerCue, f.journalCpuPerCue);
                if (f.hasStamp)
                    std::printf("  %-18s %-10s %.0f cues/s stamped; p50 latency first half %.1f us, second half %.1f us; "
                                "the latest cue sent %.2f s into the run\n",
                                "", "", f.throughput, f.firstHalfP50, f.secondHalfP50, f.worstAt);
            }
        }
    },
});
