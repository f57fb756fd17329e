// The track processing chain (gate, compressor, 50 Hz and 60 Hz notches) on
// ten minutes of 48 kHz mono audio, against FFmpeg's agate, acompressor and
// two bandreject filters on the very same samples.
//
// The audio: a programme of three tones with a slow level swell, 50 Hz hum
// 26 dB down, and every fifth second near-silence (so the gate closes and
// opens). Ours runs in 1024-frame buffers as a capture would deliver them;
// FFmpeg reads the samples as raw f32 from a file and writes raw f32 to
// another. FFmpeg's own cost (start-up, reading, writing) is measured with
// the `anull` filter on the same file and taken off, so "filters" compares
// the processing alone; "whole run" includes it.
#include "audio/AudioDSPProcessor.h"
#include "foundation/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using namespace corvallet;

namespace {

constexpr double kRate = 48000;
constexpr int kSeconds = 600;
constexpr std::size_t kBuffer = 1024;

struct Figures {
    double seconds = 0;
    double wholeSeconds = 0;
};
Figures g_ours;
Figures g_ffmpeg;
Figures g_ffmpegNull;

const std::vector<float>& audio()
{
    static const std::vector<float> samples = [] {
        std::vector<float> out(std::size_t(kRate) * kSeconds);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = double(i) / kRate;
            const double swell = 0.25 + 0.2 * std::sin(2 * std::numbers::pi * t / 7.0);
            double programme = swell * (std::sin(2 * std::numbers::pi * 220 * t) + 0.5 * std::sin(2 * std::numbers::pi * 1000 * t)
                                        + 0.25 * std::sin(2 * std::numbers::pi * 3100 * t)) / 1.75;
            if (int(t) % 5 == 4)
                programme *= 0.001;  // near silence: the gate closes
            out[i] = float(programme + 0.05 * std::sin(2 * std::numbers::pi * 50 * t));
        }
        return out;
    }();
    return samples;
}

AudioDSPFilters chainFilters()
{
    AudioDSPFilters f;
    f.gateEnabled = true;
    f.gateThresholdDB = -40;
    f.compressorEnabled = true;
    f.compressorThresholdDB = -20;
    f.compressorRatio = 4;
    f.compressorAttackMs = 5;
    f.compressorReleaseMs = 100;
    f.notch50HzEnabled = true;
    f.notch60HzEnabled = true;
    return f;
}

void OurChain(benchmark::State& state)
{
    const auto& samples = audio();
    std::vector<float> work(samples.size());
    for (auto _ : state) {
        std::copy(samples.begin(), samples.end(), work.begin());
        AudioDSPProcessor dsp;
        const AudioDSPFilters filters = chainFilters();
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < work.size(); at += kBuffer)
            dsp.processInPlace(std::span<float>(work.data() + at, std::min(kBuffer, work.size() - at)), filters, kRate);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(work.data());
        state.SetIterationTime(seconds);
        if (g_ours.seconds == 0 || seconds < g_ours.seconds)
            g_ours = {seconds, seconds};
    }
    state.counters["Msamples_per_s"] = double(samples.size()) / g_ours.seconds / 1e6;
}

// One FFmpeg run over the file; the wall time of the child, start to end.
double runFFmpeg(const QString& input, const QString& output, const QString& filters)
{
    ChildProcessRequest request;
    request.program = QStringLiteral("ffmpeg");
    request.arguments = {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                         QStringLiteral("error"), QStringLiteral("-threads"), QStringLiteral("1"),
                         QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"), QStringLiteral("48000"),
                         QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-i"), input,
                         QStringLiteral("-af"), filters, QStringLiteral("-f"), QStringLiteral("f32le"),
                         QStringLiteral("-y"), output};
    const auto start = std::chrono::steady_clock::now();
    const ChildProcessResult result = ChildProcess::run(request);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.succeeded()) {
        std::fprintf(stderr, "ffmpeg failed: %s %s\n", qPrintable(result.summary()), result.standardError.constData());
        return -1;
    }
    return seconds;
}

void FFmpegChain(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("programme.f32"));
    const QString output = folder.filePath(QStringLiteral("processed.f32"));
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the input file");
            return;
        }
        const auto& samples = audio();
        file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    }
    // The same settings: gate threshold -40 dBFS, compressor -20 dBFS 4:1
    // with 5 ms attack and 100 ms release, notches of quality 20.
    const QString chain = QStringLiteral(
        "agate=threshold=0.01:range=0:attack=0.01:release=0.01,"
        "acompressor=threshold=0.1:ratio=4:attack=5:release=100:knee=1:detection=peak,"
        "bandreject=f=50:width_type=q:w=20,bandreject=f=60:width_type=q:w=20");
    for (auto _ : state) {
        const double nothing = runFFmpeg(input, output, QStringLiteral("anull"));
        const double whole = runFFmpeg(input, output, chain);
        if (nothing < 0 || whole < 0) {
            state.SkipWithError("ffmpeg did not run");
            return;
        }
        const double filters = std::max(whole - nothing, 1e-6);
        state.SetIterationTime(filters);
        if (g_ffmpeg.seconds == 0 || filters < g_ffmpeg.seconds) {
            g_ffmpeg = {filters, whole};
            g_ffmpegNull = {nothing, nothing};
        }
    }
    state.counters["Msamples_per_s"] = double(audio().size()) / g_ffmpeg.seconds / 1e6;
}

}  // namespace

BENCHMARK(OurChain)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(FFmpegChain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double samples = double(audio().size());
    std::printf("\nGate + compressor + 50/60 Hz notches, %d s of 48 kHz mono, best run\n", kSeconds);
    if (g_ours.seconds > 0)
        std::printf("  AudioDSPProcessor   %8.1f Msamples/s (%6.0fx real time)\n", samples / g_ours.seconds / 1e6,
                    kSeconds / g_ours.seconds);
    if (g_ffmpeg.seconds > 0) {
        std::printf("  FFmpeg filters      %8.1f Msamples/s (%6.0fx real time)\n", samples / g_ffmpeg.seconds / 1e6,
                    kSeconds / g_ffmpeg.seconds);
        std::printf("  FFmpeg whole run    %8.1f Msamples/s (anull alone %.3f s)\n", samples / g_ffmpeg.wholeSeconds / 1e6,
                    g_ffmpegNull.seconds);
        if (g_ours.seconds > 0)
            std::printf("  ours / FFmpeg filters throughput: %.2f\n", g_ffmpeg.seconds / g_ours.seconds);
    }
    return 0;
}
