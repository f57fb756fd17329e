// The QLab link on the main thread: reply routing per second (timing replies,
// events and noise, as a connected workspace sends them), the cost of one
// poll tick against the number of running cues, and the latency from a liblo
// sender's cue-start datagram on the reply port to the delegate's call
// (p50/p99), idle and under a stream of timing replies from a second sender. The link runs as in the
// application, with its send connection open to a UDP sink on 127.0.0.1, so a
// tick includes handing every request to the send queue. Replies are made
// with liblo.

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "links/QLabManager.h"
#include "platform/secrets/SecretStore.h"

#include <benchmark/benchmark.h>
#include <lo/lo.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

QByteArray qlabBenchMessage(const std::string& address, const std::vector<std::string>& strings)
{
    lo_message message = lo_message_new();
    for (const auto& text : strings)
        lo_message_add_string(message, text.c_str());
    std::size_t size = 0;
    void* bytes = lo_message_serialise(message, address.c_str(), nullptr, &size);
    QByteArray copy(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
    std::free(bytes);
    lo_message_free(message);
    return copy;
}

std::string qlabBenchOk(const std::string& data)
{
    return "{\"status\":\"ok\",\"data\":" + data + "}";
}

// A UDP socket on 127.0.0.1 that takes whatever the link sends.
struct QLabBenchSink {
    QLabBenchSink()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int size = 8 * 1024 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~QLabBenchSink() { ::close(fd); }
    void drain() const
    {
        char buffer[2048];
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    int fd = -1;
    std::uint16_t port = 0;
};

std::uint16_t qlabBenchFreePort()
{
    QLabBenchSink probe;
    return probe.port;
}

// A connected main link with `cues` running cues numbered 1 … cues.
struct QLabBenchLink {
    explicit QLabBenchLink(int cues)
        : defaults(folder.path() + QStringLiteral("/defaults.json"))
    {
        link = std::make_unique<QLabManager>(defaults, secrets, scheduler);
        link->setEnabled(true);
        link->setHost(QStringLiteral("127.0.0.1"));
        link->setQLabPort(sink.port);
        link->setReplyPort(qlabBenchFreePort());
        link->connectLink();
        QElapsedTimer waited;
        waited.start();
        while (link->handshakeAttempts() < 1 && !waited.hasExpired(5000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        link->routeReply(qlabBenchMessage("/reply/workspaces", {qlabBenchOk("[{\"uniqueID\":\"WS1\",\"displayName\":\"Main\"}]")}));
        link->routeReply(qlabBenchMessage("/reply/workspace/WS1/connect", {qlabBenchOk("\"full\"")}));
        for (int i = 1; i <= cues; ++i)
            link->routeReply(qlabBenchMessage("/qlab/event/cue/start",
                                              {std::to_string(i), "Cue " + std::to_string(i), "ID-" + std::to_string(i), "Audio"}));
        refresh(cues);
    }
    ~QLabBenchLink()
    {
        link->disconnectLink();
        link.reset();
        QCoreApplication::processEvents();
    }
    // Timing for every cue, so none goes stale.
    void refresh(int cues)
    {
        for (int i = 1; i <= cues; ++i)
            link->routeReply(qlabBenchMessage("/reply/workspace/WS1/cue/" + std::to_string(i) + "/actionElapsed", {qlabBenchOk("1.5")}));
        sink.drain();
    }

    QTemporaryDir folder;
    UserDefaults defaults;
    SecretStore secrets;
    ManualScheduler scheduler;
    QLabBenchSink sink;
    std::unique_ptr<QLabManager> link;
};

void QLabReplyRouting(benchmark::State& state)
{
    const int cues = static_cast<int>(state.range(0));
    QLabBenchLink bench(cues);
    // A connected workspace's traffic: timing replies for its running cues,
    // a repeated start event, a stop of an unknown cue, and noise.
    std::vector<QByteArray> traffic;
    for (int i = 1; i <= std::min(cues, 64); ++i) {
        const std::string base = "/reply/workspace/WS1/cue/" + std::to_string(i);
        traffic.push_back(qlabBenchMessage(base + "/actionElapsed", {qlabBenchOk("2.25")}));
        traffic.push_back(qlabBenchMessage(base + "/percentActionElapsed", {qlabBenchOk("0.4")}));
    }
    traffic.push_back(qlabBenchMessage("/qlab/event/cue/start", {"1", "Cue 1", "ID-1", "Audio"}));
    traffic.push_back(qlabBenchMessage("/qlab/event/cue/stop", {"none-such", "x", "ID-none"}));
    traffic.push_back(QByteArray("\x01\x02\x03\x04", 4));
    std::size_t next = 0;
    for (auto _ : state) {
        bench.link->routeReply(traffic[next]);
        next = next + 1 == traffic.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["running"] = static_cast<double>(bench.link->runningCues().size());
}

void QLabPollTick(benchmark::State& state)
{
    const int cues = static_cast<int>(state.range(0));
    QLabBenchLink bench(cues);
    int ticks = 0;
    for (auto _ : state) {
        // One 0.18 s step of the manual clock runs exactly one poll tick.
        bench.scheduler.advance(QLabManager::pollInterval);
        if (++ticks % 30 == 0) {
            state.PauseTiming();
            bench.refresh(cues);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["running"] = static_cast<double>(bench.link->runningCues().size());
    // Requests handed to the send queue per tick: three per cue (no duration
    // known yet), plus the running-cues request every fifth tick.
    state.counters["requests_per_tick"] = 3.0 * cues + 0.2;
}

// Stamps each cue start the link reports.
class QLabBenchDelegate : public QLabEventHandling {
public:
    void qlabCueStarted(const QLabRunningCue&) override
    {
        stamp = std::chrono::steady_clock::now();
        ++starts;
    }
    void qlabCueStopped(const QString&) override {}
    void qlabCueNameResolved(const QString&, const QString&, const QString&) override {}

    std::chrono::steady_clock::time_point stamp;
    int starts = 0;
};

void QLabEventLatency(benchmark::State& state)
{
    const bool loaded = state.range(0) != 0;
    QLabBenchLink bench(1);
    auto delegate = std::make_shared<QLabBenchDelegate>();
    bench.link->setDelegate(delegate);
    QElapsedTimer waited;
    waited.start();
    while (bench.link->listeningReplyPort() == 0 && !waited.hasExpired(5000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const std::string port = std::to_string(bench.link->listeningReplyPort());

    // The load: timing replies for the running cue, about 10,000 a second.
    std::atomic<bool> stop{false};
    std::thread load;
    if (loaded) {
        load = std::thread([&stop, port] {
            lo_address target = lo_address_new("127.0.0.1", port.c_str());
            const std::string reply = qlabBenchOk("2.5");
            while (!stop.load()) {
                for (int i = 0; i < 50; ++i)
                    lo_send(target, "/reply/workspace/WS1/cue/1/actionElapsed", "s", reply.c_str());
                std::this_thread::sleep_for(5ms);
            }
            lo_address_free(target);
        });
    }
    lo_address target = lo_address_new("127.0.0.1", port.c_str());
    std::vector<double> samples;
    int sequence = 0;
    for (auto _ : state) {
        const std::string id = "L-" + std::to_string(++sequence);
        const int before = delegate->starts;
        const auto sent = std::chrono::steady_clock::now();
        lo_send(target, "/qlab/event/cue/start", "sss", "9", "Latency", id.c_str());
        QElapsedTimer limit;
        limit.start();
        while (delegate->starts == before && !limit.hasExpired(2000))
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double seconds = std::chrono::duration<double>(delegate->stamp - sent).count();
        state.SetIterationTime(std::max(seconds, 0.0));
        samples.push_back(seconds);
        // Keep the list at one running cue besides the loaded one.
        bench.link->routeReply(qlabBenchMessage("/qlab/event/cue/stop", {id}));
    }
    stop.store(true);
    if (load.joinable())
        load.join();
    lo_address_free(target);
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["p50_us"] = samples[samples.size() / 2] * 1e6;
        state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] * 1e6;
    }
}

}  // namespace

BENCHMARK(QLabEventLatency)->Arg(0)->Arg(1)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(QLabReplyRouting)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(QLabPollTick)->Arg(1)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);
