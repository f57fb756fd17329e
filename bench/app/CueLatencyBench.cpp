// Cue latency through the running application: from an Eos cue packet leaving
// a UDP socket on 127.0.0.1 to the CueEvent stamped in the live take, against
// a plain liblo server thread receiving the very same packets. The application
// is the one main() builds (the test harness WiredApp: every manager and the
// delegate's wiring), recording a real take of the Test Pattern camera, so the
// cue crosses the OSC input's own thread, the delegate's hop onto the main
// thread and CueManager::addCue exactly as during a show.
//
// Three loads: idle (10 cues a second), 1,000 and 10,000 cues a second (the
// last for 10 s). Each reports the
// p50, p99 and maximum latency in microseconds, the cues lost, and for the
// application the stamp's error against the picture clock: the cue's video
// time minus the take's time at the moment its packet was sent. The take's time
// at any instant is read off the recorder's own publications (each accepted
// frame's take time, as it reaches the main thread), taking the publication
// that arrived soonest after its frame as the clock's offset; the error thus
// holds the frame quantisation (up to one frame, 40 ms at 25 fps) plus the
// delay of the published time. For the application it also shows where the
// time goes: packet sent to the kernel's arrival stamp, that arrival to the
// message's routing on the main thread (the reader, the input's queue and
// the hop to the main thread), and the routing to the cue stamped in the
// take. The machine may be shared: run it alone.
//
// Figures on the shared 8-core machine (load average 20-45 from other builds,
// so the tails are noisy: liblo's own idle p99 read 28 ms in one run):
//   before (per-datagram and per-cue hops to the main thread, the cloud state
//   payload of the whole take rebuilt on every lighting cue, every earlier
//   cue read for the repeat check, recovery file encoded and synced on the
//   main thread): 1,000 cues/s: 279 cues/s stamped, p50 6.0 s, p99 12.8 s,
//   growing through the run; idle p50 1.3 ms, p99 9.4 ms.
//   after (messages read on the input queue and handed over per turn, console
//   cues taken in per turn, repeat check through an index, no payload built
//   without a cloud session, recovery writes on the metadata queue, intake
//   lines rate-limited): 1,000 cues/s: every cue stamped at 1,000 cues/s,
//   p50 267 us, p99 10.8 ms (liblo p50 26 us, p99 0.8 ms), flat through the
//   run; 10,000 cues/s for 10 s: not kept up (610 cues/s stamped, 1.5% lost,
//   latency growing; liblo p99 897 us, nothing lost).
//   then (the recent fires of a lighting track pruned from the front instead of
//   rebuilt per cue, a cue stamped a little before the last put in its place
//   instead of rebuilding every derived list, the session's fires appended in
//   place, the cues' and the state's change announcements made once per batch,
//   the OSC manager's last-message announcement once per turn, shared lists
//   let go without reallocating, printable labels copied without a scan),
//   load average 38 to 46 on 15 cores: 10,000 cues/s for 10 s: every cue
//   stamped (10,000 cues/s), p50 414 us flat through the run (389 / 452 us by
//   halves), p99 141 ms (liblo p50 29 us, p99 596 us); 1,000 cues/s: p50 177
//   us, p99 3.05 ms (liblo p50 41 us, p99 1.24 ms); idle: p50 661 us, p99
//   2.7 ms (liblo p99 889 us). Under that load liblo's own p99 misses 1 ms at
//   1,000 cues/s as well.
//   With the machine shared the same way (load average 45 on 15 cores from
//   eight parallel builds), the bench run alone at real-time priority
//   (`chrt -f 20`, its threads inheriting it, so other processes no longer
//   preempt the application: what a show computer with nothing else running
//   gives): 1,000 cues/s: every cue stamped, p50 238 us, p99 527 us, max 2.2 ms
//   (liblo p50 75 us, p99 243 us); 10,000 cues/s for 10 s: every cue stamped
//   (10,000 cues/s), p50 147 us flat (143 / 151 us by halves), p99 90 ms
//   (liblo p50 32 us, p99 72 us); idle: p50 628 us, p99 917 us (liblo p99
//   188 us). The tail at 10,000 cues/s is the main thread's other work (the
//   live picture and the take's publications) holding whole batches.
//   then (a burst's journal records written in one write and answered to the
//   main thread in one call instead of one hop each; a recovery write given
//   only the cues added since the last, so no write in flight shares the
//   growing list and the next cue no longer copies the whole take on the
//   main thread, up to 100,000 cues every 2 s), load average 27-90 on 15
//   cores: 1,000 cues/s p50 164 us, p99 8.3 ms (liblo 29 us, 1.0 ms);
//   10,000 cues/s p50 122 us, p99 72 ms (liblo 19 us, 57 us). At `chrt -f
//   20`: 1,000 cues/s p50 184 us, p99 362 us (liblo 40 / 65 us); 10,000
//   cues/s p50 137 us, p99 61 ms (liblo 20 / 50 us). With 30 busy loops
//   beside it (two per core): 1,000 cues/s p50 1.8 ms, p99 51 ms (liblo 69
//   us, 858 us); 10,000 cues/s p50 27 ms, p99 177 ms (liblo 401 us, 9.7 ms,
//   567 cues lost; none lost here). Nearly all of the tail is the wait
//   for the main thread (arrival to routed), which spends 60-90 us of its
//   own per cue (the OSC routing, the console cue rules and the intake) and
//   so runs near full at 10,000 cues/s, or gets too little of a loaded
//   processor.
//   then (each message's log text, lower-cased address, chatter and note
//   tests and remote-control command read on the input's queue; the intake's
//   rate-limited lines made only when the log takes them; the track names
//   copied only when one changed), against the build before it in
//   interleaved runs: routed to stamped p50 at 10,000 cues/s 125 -> 42 us
//   (54 -> 37 us at `chrt -f 20`). Load average 11-19: 1,000 cues/s p50
//   209 us, p99 719 us (before 232 us, 19 ms; liblo 53 / 124 us); 10,000
//   cues/s p50 110 us, p99 46 ms (before 647 us, 92 ms; liblo 19 / 40 us).
//   At `chrt -f 20`: 1,000 cues/s p99 347 us (before 390 us; liblo 57 us);
//   10,000 cues/s p50 106 us, p99 37 ms (before 126 us, 69 ms; liblo 28 /
//   61 us). With 30 busy loops beside it (load 15-117 with other builds) both
//   builds fall far behind (10,000 cues/s p99 0.5-0.6 s, 1,000 cues/s 14-62
//   ms): the main thread then gets too little of a processor, which only
//   taking the cues in off the main thread mends. Nothing lost in any run.
//   then (the main thread's delayed work under one timer instead of a Qt
//   timer each, cancelled ones included; cue ids from the kernel's random
//   bytes drawn in blocks; the take's list of cues reallocated in place, not
//   copied cue by cue; the bench run with the application's heap settings,
//   both builds), against the build before it, interleaved on 6 processors
//   at load 7-13: 10,000 cues/s p99 71 / 41 / 66 ms -> 5.8 / 7.1 / 11.7 ms,
//   max 103-160 -> 22-27 ms (the longest wait was the list's growth at
//   55,000 cues), the main thread's CPU 7.4-8.5 -> 6.1-7.4 s; 1,000 cues/s
//   p99 3.4 / 1.1 / 2.1 -> 3.2 / 2.1 / 2.0 ms; idle p99 2.8 / 2.1 / 3.6 ->
//   1.2 / 3.8 / 2.6 ms. Nothing lost in any run.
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

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace corvallet;

namespace {

// The application's heap settings, as its main makes them before any thread.
[[maybe_unused]] const bool kHeapPolicy = HeapPolicy::applyAtStart();

using SteadyClock = std::chrono::steady_clock;

double steadySeconds()
{
    return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
}

enum class Load { idle, thousandPerSecond, tenThousandPerSecond };
constexpr int kLoads = 3;
enum class Receiver { corvallet, liblo };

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
    // to the kernel's arrival stamp, that arrival to the message's routing on
    // the main thread, and the routing to the cue stamped in the take.
    bool hasStages = false;
    double kernelP50 = 0, kernelP99 = 0, hopP50 = 0, hopP99 = 0, takeP50 = 0, takeP99 = 0;
};
Figures g_figures[kLoads][2];

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - (p > 0 ? 1 : 0));
    return values[index];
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

// Sends every packet on its schedule from a thread of its own, keeping each
// packet's send time (steady clock, taken just before the send call).
class PacedSender {
public:
    PacedSender(int port, const std::vector<QByteArray>& packets, double interval)
        : m_sendTimes(packets.size(), 0.0)
    {
        m_thread = std::thread([this, port, &packets, interval] {
            const test::UdpTestSocket cueSender;
            const auto start = SteadyClock::now();
            for (size_t i = 0; i < packets.size(); ++i) {
                std::this_thread::sleep_until(start + std::chrono::duration_cast<SteadyClock::duration>(
                                                          std::chrono::duration<double>(interval * double(i))));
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
    std::vector<double> stampSteady;  // by cue index: when the cue was stamped
    std::vector<double> arrivalSteady;  // by cue index: the kernel's arrival stamp
    std::vector<double> routedSteady;   // by cue index: when the main thread routed its message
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
        // Sees each message as the main thread routes it (before the cue
        // intake): when it got there, and its datagram's arrival.
        osc.setMessageHandler([this, &osc](OSCManager::ListenerKind, const OSCPacket& message, const QString&) {
            const double now = steadySeconds();
            const QString prefix = QStringLiteral("/eos/out/event/cue/1/");
            if (!message.address.startsWith(prefix))
                return;
            const auto index = size_t(message.address.mid(prefix.size()).section(QLatin1Char('/'), 0, 0).toLong()) - 1;
            if (index >= routedSteady.size())
                return;
            routedSteady[index] = now;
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
            if (index < stampSteady.size() && stampSteady[index] == 0)
                stampSteady[index] = now;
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
        g_take->stampSteady.assign(packets.size(), 0.0);
        g_take->arrivalSteady.assign(packets.size(), 0.0);
        g_take->routedSteady.assign(packets.size(), 0.0);
        CueManager& cues = g_take->app.managers->cueManager();
        std::vector<CueEvent> stamped;
        {
            PacedSender sender(g_take->cuePort, packets, plan.interval);
            // The main thread blocks in its event loop as the application's does
            // (the test harness's polling wait would add its own sleeps).
            runEventLoopUntil([&] { return sender.done() && size_t(cues.liveCues().size()) >= packets.size(); },
                              plan.cues * plan.interval + 10);
            test::processEvents(10);
            sender.join();
            for (const CueEvent& cue : cues.liveCues())
                stamped.push_back(cue);
            std::vector<double> latencies, errors, kernel, hop, take;
            figures.max = 0;
            for (const CueEvent& cue : stamped) {
                const auto index = size_t(std::llround(cue.cueNumber)) - 1;
                if (index >= packets.size() || g_take->stampSteady[index] == 0)
                    continue;
                const double sent = sender.sendTimes()[index];
                latencies.push_back((g_take->stampSteady[index] - sent) * 1e6);
                if (latencies.back() >= figures.max) {
                    figures.max = latencies.back();
                    figures.worstAt = sent - sender.sendTimes().front();
                }
                if (g_take->arrivalSteady[index] > 0 && g_take->routedSteady[index] > 0) {
                    kernel.push_back((g_take->arrivalSteady[index] - sent) * 1e6);
                    hop.push_back((g_take->routedSteady[index] - g_take->arrivalSteady[index]) * 1e6);
                    take.push_back((g_take->stampSteady[index] - g_take->routedSteady[index]) * 1e6);
                }
                errors.push_back((cue.videoTimestamp - (sent + g_take->clockOffset)) * 1e3);
            }
            figures.sent = int(packets.size());
            figures.received = int(latencies.size());
            figures.p50 = percentile(latencies, 0.5);
            figures.p99 = percentile(latencies, 0.99);
            figures.hasStamp = true;
            figures.hasStages = !kernel.empty();
            figures.kernelP50 = percentile(kernel, 0.5);
            figures.kernelP99 = percentile(kernel, 0.99);
            figures.hopP50 = percentile(hop, 0.5);
            figures.hopP99 = percentile(hop, 0.99);
            figures.takeP50 = percentile(take, 0.5);
            figures.takeP99 = percentile(take, 0.99);
            const double lastStamp = *std::max_element(g_take->stampSteady.begin(), g_take->stampSteady.end());
            if (lastStamp > sender.sendTimes().front())
                figures.throughput = double(latencies.size()) / (lastStamp - sender.sendTimes().front());
            const size_t half = latencies.size() / 2;
            figures.firstHalfP50 = percentile(std::vector<double>(latencies.begin(), latencies.begin() + long(half)), 0.5);
            figures.secondHalfP50 = percentile(std::vector<double>(latencies.begin() + long(half), latencies.end()), 0.5);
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
    return 0;
}

void runLiblo(benchmark::State& state, const LoadPlan& plan, Figures& figures)
{
    for (auto _ : state) {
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
        lo_server_thread_start(server);
        const int port = lo_server_thread_get_port(server);
        {
            PacedSender sender(port, packets, plan.interval);
            sender.join();
            const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
            while (capture.count.load() < plan.cues && SteadyClock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lo_server_thread_stop(server);
            std::vector<double> latencies;
            for (size_t i = 0; i < packets.size(); ++i)
                if (received[i] != 0)
                    latencies.push_back((received[i] - sender.sendTimes()[i]) * 1e6);
            figures.sent = int(packets.size());
            figures.received = int(latencies.size());
            figures.p50 = percentile(latencies, 0.5);
            figures.p99 = percentile(latencies, 0.99);
            figures.max = percentile(latencies, 1.0);
        }
        lo_server_thread_free(server);
        state.SetIterationTime(double(plan.cues) * plan.interval);
    }
}

void registerAll()
{
    for (int l = 0; l < kLoads; ++l) {
        for (int r = 0; r < 2; ++r) {
            const LoadPlan& plan = kPlans[l];
            Figures& figures = g_figures[l][r];
            const std::string name = std::string("CueLatency/") + (r == 0 ? "corvallet/" : "liblo/") + plan.name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [r, &plan, &figures](benchmark::State& s) {
                                             if (r == 0)
                                                 runApplication(s, plan, figures);
                                             else
                                                 runLiblo(s, plan, figures);
                                             s.counters["p50_us"] = figures.p50;
                                             s.counters["p99_us"] = figures.p99;
                                             s.counters["max_us"] = figures.max;
                                             s.counters["lost"] = figures.sent - figures.received;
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
        std::printf("\nCue latency, packet sent -> received (liblo) / CueEvent stamped in the live take (corvallet)\n");
        for (int l = 0; l < kLoads; ++l) {
            for (int r = 0; r < 2; ++r) {
                const Figures& f = g_figures[l][r];
                if (f.sent == 0)
                    continue;
                std::printf("  %-18s %-10s p50 %8.1f us  p99 %8.1f us  max %9.1f us  (%d/%d cues)\n", kPlans[l].name,
                            r == 0 ? "corvallet" : "liblo", f.p50, f.p99, f.max, f.received, f.sent);
                if (f.hasStamp)
                    std::printf("  %-18s %-10s stamp - picture clock at send: p50 %+7.1f ms  p99 %+7.1f ms  range [%+.1f, %+.1f] ms\n",
                                "", "", f.stampP50, f.stampP99, f.stampMin, f.stampMax);
                if (f.hasStages)
                    std::printf("  %-18s %-10s sent -> kernel arrival p50 %.1f / p99 %.1f us; arrival -> routed on the "
                                "main thread p50 %.1f / p99 %.1f us; routed -> stamped p50 %.1f / p99 %.1f us\n",
                                "", "", f.kernelP50, f.kernelP99, f.hopP50, f.hopP99, f.takeP50, f.takeP99);
                if (f.hasStamp)
                    std::printf("  %-18s %-10s %.0f cues/s stamped; p50 latency first half %.1f us, second half %.1f us; "
                                "the latest cue sent %.2f s into the run\n",
                                "", "", f.throughput, f.firstHalfP50, f.secondHalfP50, f.worstAt);
            }
        }
    },
});
