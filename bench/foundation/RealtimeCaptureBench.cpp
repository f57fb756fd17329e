// Pictures kept by a capture and writer pair with the machine loaded on
// purpose (two busy processes per core by default), with the threads at normal
// scheduling and with what RealtimeThreadPriority asks for. The capture
// thread makes a picture every 40 ms (25 fps) and hands it to the writer
// through a queue of eight, as the capture path does, dropping it when the
// queue is full or the capture thread itself woke a frame late; the writer
// spends `work` ms of processor time on each (an encoder's stand-in).
//
//   bench_foundation_realtime_capture [seconds=20] [busy per core=2] [work ms=8]
#include "foundation/RealtimeThreadPriority.h"
#include "support/BusyLoad.h"

#include <QCoreApplication>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvallet;
using Clock = std::chrono::steady_clock;

namespace {

struct Outcome {
    int made = 0;
    int kept = 0;
    int gapsOver50ms = 0;
    double longestGapMs = 0;
    bool granted = false;
};

void spin(std::chrono::microseconds cpu)
{
    const auto until = Clock::now() + cpu;
    volatile unsigned x = 0;
    while (Clock::now() < until)
        x = x + 1;
}

Outcome run(bool realtime, int seconds, int workMs)
{
    RealtimeThreadPriority priority;
    priority.setLogSink([](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); });
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Clock::time_point> queue;
    bool done = false;
    Outcome outcome;
    std::vector<Clock::time_point> written;
    std::atomic<bool> granted{false};

    std::thread writer([&] {
        if (realtime && priority.applyToCurrentThread(RealtimeThreadPriority::Role::writer))
            granted = true;
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return done || !queue.empty(); });
            if (queue.empty())
                return;
            const Clock::time_point stamp = queue.front();
            queue.pop_front();
            guard.unlock();
            spin(std::chrono::milliseconds(workMs));
            guard.lock();
            written.push_back(stamp);
        }
    });
    std::thread capture([&] {
        if (realtime && !priority.applyToCurrentThread(RealtimeThreadPriority::Role::capture))
            granted = false;
        const auto frame = std::chrono::milliseconds(40);
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        auto next = Clock::now() + frame;
        while (next < end) {
            std::this_thread::sleep_until(next);
            const auto now = Clock::now();
            // Every frame time that passed is one picture the device made.
            while (next <= now) {
                ++outcome.made;
                const bool onTime = now - next < frame;
                std::lock_guard guard(lock);
                if (onTime && queue.size() < 8) {
                    queue.push_back(next);
                    changed.notify_one();
                }
                next += frame;
            }
        }
        std::lock_guard guard(lock);
        done = true;
        changed.notify_one();
    });
    capture.join();
    writer.join();
    outcome.kept = int(written.size());
    for (std::size_t i = 1; i < written.size(); ++i) {
        const double gap = std::chrono::duration<double, std::milli>(written[i] - written[i - 1]).count();
        outcome.longestGapMs = std::max(outcome.longestGapMs, gap);
        if (gap > 50)
            ++outcome.gapsOver50ms;
    }
    outcome.granted = granted.load();
    return outcome;
}


}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int perCore = argc > 2 ? std::atoi(argv[2]) : 2;
    const int workMs = argc > 3 ? std::atoi(argv[3]) : 8;
    std::printf("%d s at 25 fps, %d busy processes per core, %d ms of work per picture\n", seconds, perCore, workMs);
    auto load = std::make_unique<corvallet::test::BusyLoad>(perCore);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (const bool realtime : {false, true}) {
        const Outcome o = run(realtime, seconds, workMs);
        std::printf("%-22s made %4d  kept %4d (%5.1f %%)  gaps over 50 ms %3d  longest gap %7.1f ms%s\n",
                    realtime ? "real-time asked" : "normal scheduling", o.made, o.kept,
                    o.made ? 100.0 * o.kept / o.made : 0.0, o.gapsOver50ms, o.longestGapMs,
                    realtime && !o.granted ? "  (not granted)" : "");
    }
    load.reset();
    return 0;
}
