// Main-thread CPU of the bottom status bar's refresh: the CPU figure every
// 2 s and the disk strip every 5 s, on a scheduler moved in 100 ms steps
// through one simulated minute (so the figure does not depend on the
// machine's load). The disk read itself runs on the strip's queue and is not
// counted; its hand-back and the repaints are. Reported: main-thread CPU
// microseconds per simulated minute, and repaints of the CPU figure.

#include "foundation/Clock.h"
#include "ui/mainwindow/ConnectivityStrip.h"
#include "ui/kit/Ticker.h"
#include "ui/mainwindow/CpuReadout.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QWidget>

#include "MainThreadCpu.h"

#include <benchmark/benchmark.h>


using namespace corvallet;
using namespace std::chrono_literals;

namespace {

void BM_BottomBarRefreshPerMinute(benchmark::State& state)
{
    ManualScheduler scheduler;
    QWidget bar;
    bar.setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* row = new QHBoxLayout(&bar);
    double load = 10;
    auto* cpu = new CpuReadout([&] { return load; }, &scheduler, &bar);
    qint64 free = 512'000'000'000;
    auto* strip = new ConnectivityStrip(
        [&free]() -> ConnectivityStrip::DiskRead {
            const qint64 now = free;
            return [now] { return ConnectivityStrip::DiskReading{now, double(now) / 1.5e6}; };
        },
        {}, &scheduler, &bar);
    row->addWidget(strip);
    row->addWidget(cpu);
    bar.resize(1380, 24);
    bar.show();
    QApplication::processEvents();
    double cpuSeconds = 0;
    double minutes = 0;
    for (auto _ : state) {
        const double start = bench::mainThreadCpuSeconds();
        for (int step = 0; step < 600; ++step) {
            // A figure that changes on most ticks, as a busy machine's does.
            load = 10 + (step % 70);
            free -= 25'000'000;
            scheduler.advance(100ms);
            QApplication::processEvents();
        }
        cpuSeconds += bench::mainThreadCpuSeconds() - start;
        minutes += 1;
    }
    state.counters["main_cpu_us_per_min"] = cpuSeconds / minutes * 1e6;
    state.counters["cpu_ticks_per_min"] = double(cpu->ticker().tickCount()) / minutes;
}
BENCHMARK(BM_BottomBarRefreshPerMinute)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
