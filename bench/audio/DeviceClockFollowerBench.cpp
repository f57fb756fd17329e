// The cost a take's sound lane pays to follow its device's clock: ten
// minutes of 48 kHz mono in 10 ms blocks, told after each block how late it
// came as a device 100 ppm slow (and one on time) would make it, through
// DeviceClockFollower: the one on time passes through, the slow one is
// resampled by the windowed-sinc interpolator all the way.
#include "recording/DeviceClockFollower.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using namespace corvallet;

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 600;
constexpr int kBlock = 480;

double g_seconds[2] = {0, 0};

void follow(benchmark::State& state)
{
    const double ppm = double(state.range(0));
    std::vector<float> block(kBlock);
    for (int i = 0; i < kBlock; ++i)
        block[std::size_t(i)] = float(0.5 * std::sin(2 * std::numbers::pi * 1000 * i / kRate));
    std::vector<float> out;
    out.reserve(2 * kBlock);
    for (auto _ : state) {
        DeviceClockFollower follower;
        double laid = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t first = 0; first < std::int64_t(kSeconds) * kRate; first += kBlock) {
            const double captured = double(first) * (1 - ppm * 1e-6);
            follower.observe(first, captured - (laid + follower.pending()));
            out.clear();
            follower.process(block, out);
            laid += double(out.size());
            benchmark::DoNotOptimize(out.data());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        double& best = g_seconds[ppm == 0 ? 0 : 1];
        best = best == 0 ? seconds : std::min(best, seconds);
    }
}

}  // namespace

BENCHMARK(follow)->Arg(0)->Arg(100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nA lane following its device's clock, %d s of 48 kHz mono in 10 ms blocks, best run\n", kSeconds);
    if (g_seconds[0] > 0)
        std::printf("  on time (passes through) %8.1f ms (%7.0fx real time)\n", g_seconds[0] * 1e3, kSeconds / g_seconds[0]);
    if (g_seconds[1] > 0)
        std::printf("  100 ppm slow (resampled) %8.1f ms (%7.0fx real time, %.2f %% of a core)\n", g_seconds[1] * 1e3,
                    kSeconds / g_seconds[1], 100.0 * g_seconds[1] / kSeconds);
    return 0;
}
