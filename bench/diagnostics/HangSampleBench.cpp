// The stall each way of sampling this process' stacks causes in a thread
// that has nothing to do with it: a busy worker notes the time of every turn
// of its loop, and the longest gap between two turns while one sample is
// taken is the stall (a second, paced worker stands in for a 25 fps capture
// and counts the frames it was late for). This process holds `threads` idle
// threads beside them, as the application holds its servers and queues.
//
//   InPipeEuStack: eu-stack run as before, its output read through a pipe by
//     a thread of this process (ChildProcess::run). Only with few threads: past
//     64 KiB of output it never ends (the tool waits on the reader it stopped).
//   InPipeGdb: gdb's "thread apply all bt" the same way (the old fallback);
//     gdb holds every thread stopped from its attach to its detach.
//   FileEuStack, FileGdb: the all-thread sampler as the bug report runs it
//     now, while no take records: the tool under `timeout`, writing into a
//     file.
//   Baseline: no sample at all (the machine's own noise in the figures).
//   MainThreadSignal: the hang watchdog's form, the main thread's stack by a
//     signal to that thread alone.
#include "foundation/ChildProcess.h"
#include "platform/diagnostics/StackSampler.h"
#include "platform/diagnostics/ThreadStack.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace corvallet;
using Clock = std::chrono::steady_clock;

namespace {

struct IdleThreads {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    explicit IdleThreads(int count)
    {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([this] {
                while (!stop.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
        }
    }
    ~IdleThreads()
    {
        stop = true;
        for (std::thread& t : threads)
            t.join();
    }
};

// The busy worker and the paced one, measured over [start, end).
struct Workers {
    std::atomic<bool> measuring{false};
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> longestGapNs{0};
    std::atomic<int> lateFrames{0};
    std::thread busy{[this] {
        auto last = Clock::now();
        while (!stop.load()) {
            const auto now = Clock::now();
            if (measuring.load()) {
                const std::int64_t gap = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
                if (gap > longestGapNs.load())
                    longestGapNs = gap;
            }
            last = now;
        }
    }};
    std::thread paced{[this] {
        const auto frame = std::chrono::milliseconds(40);
        auto next = Clock::now() + frame;
        while (!stop.load()) {
            std::this_thread::sleep_until(next);
            const auto now = Clock::now();
            if (measuring.load() && now - next > frame)
                lateFrames += int((now - next) / frame);
            next += frame;
            if (next < now)
                next = now + frame;
        }
    }};
    ~Workers()
    {
        stop = true;
        busy.join();
        paced.join();
    }
};

template <typename Sample>
void measure(benchmark::State& state, Sample sample)
{
    IdleThreads idle(int(state.range(0)));
    Workers workers;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double longestMs = 0;
    int late = 0;
    int failures = 0;
    for (auto _ : state) {
        workers.longestGapNs = 0;
        workers.lateFrames = 0;
        workers.measuring = true;
        const auto from = Clock::now();
        if (!sample())
            ++failures;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - from).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        workers.measuring = false;
        longestMs = std::max(longestMs, double(workers.longestGapNs.load()) / 1e6);
        late = std::max(late, workers.lateFrames.load());
    }
    state.counters["worker_gap_ms_max"] = longestMs;
    state.counters["late_frames_max"] = late;
    state.counters["failed"] = failures;
}

QString euStack()
{
    return QStandardPaths::findExecutable(QStringLiteral("eu-stack"));
}

QString gdb()
{
    return QStandardPaths::findExecutable(QStringLiteral("gdb"));
}

}  // namespace

static void InPipeEuStack(benchmark::State& state)
{
    if (euStack().isEmpty()) {
        state.SkipWithError("eu-stack is not installed");
        return;
    }
    measure(state, [] {
        ChildProcessRequest request;
        request.program = euStack();
        request.arguments = {QStringLiteral("-p"), QString::number(::getpid())};
        request.timeLimit = std::chrono::seconds(10);
        return ChildProcess::run(request).succeeded();
    });
}
BENCHMARK(InPipeEuStack)->Arg(8)->Arg(24)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

static void InPipeGdb(benchmark::State& state)
{
    if (gdb().isEmpty()) {
        state.SkipWithError("gdb is not installed");
        return;
    }
    measure(state, [] {
        ChildProcessRequest request;
        request.program = gdb();
        request.arguments = {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-p"),
                             QString::number(::getpid()), QStringLiteral("-ex"), QStringLiteral("thread apply all bt")};
        request.timeLimit = std::chrono::seconds(30);
        return ChildProcess::run(request).succeeded();
    });
}
BENCHMARK(InPipeGdb)->Arg(8)->Arg(24)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

static void FileGdb(benchmark::State& state)
{
    StackSampler::Options options;
    options.euStackPath = QStringLiteral("/nonexistent/eu-stack");
    const StackSampler sampler(options);
    if (!sampler.checkAvailable()) {
        state.SkipWithError("gdb or timeout is not installed");
        return;
    }
    QTemporaryDir folder;
    measure(state, [&] { return sampler.sampleToFile(::getpid(), folder.filePath(QStringLiteral("all.txt"))) == 0; });
}
BENCHMARK(FileGdb)->Arg(8)->Arg(24)->Arg(100)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

static void Baseline(benchmark::State& state)
{
    measure(state, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
    });
}
BENCHMARK(Baseline)->Arg(8)->Arg(170)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

static void FileEuStack(benchmark::State& state)
{
    StackSampler::Options options;
    options.gdbPath = QStringLiteral("/nonexistent/gdb");
    const StackSampler sampler(options);
    if (!sampler.checkAvailable()) {
        state.SkipWithError("eu-stack or timeout is not installed");
        return;
    }
    QTemporaryDir folder;
    measure(state, [&] { return sampler.sampleToFile(::getpid(), folder.filePath(QStringLiteral("all.txt"))) == 0; });
}
BENCHMARK(FileEuStack)->Arg(8)->Arg(24)->Arg(100)->Arg(170)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The main thread waits in a loop, as a stalled one would; another thread
// samples it.
static void MainThreadSignal(benchmark::State& state)
{
    if (!ThreadStack::prepare()) {
        state.SkipWithError("no signal for stack requests");
        return;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("hang.txt"));
    measure(state, [&] {
        int status = -1;
        std::thread sampler([&] { status = ThreadStack::writeMainThreadStack(path, std::chrono::seconds(2)); });
        sampler.join();
        return status == 0;
    });
}
BENCHMARK(MainThreadSignal)->Arg(8)->Arg(24)->Arg(100)->Arg(170)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
