// LTC decoding of one hour of 48 kHz audio: this project's decoder against
// libltc on the very same samples. The hour is generated minute by minute
// (25 fps LTC at -20 dBFS with a slow wobble of speed, as off a tape), so
// memory stays small; only the decoding calls are timed.
#include "timecode/LTCDecoder.h"
#include "timecode/LTCSynth.h"

#include <benchmark/benchmark.h>
#include <ltc.h>

#include <QString>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace corvallet;

namespace {

constexpr double kSampleRate = 48000;
constexpr int kMinutes = 60;

struct Totals {
    double seconds = 0;
    long long frames = 0;
};
Totals g_ours;
Totals g_libltc;

// The hour as one continuous signal, handed out a minute at a time:
// synthesised LTC resampled by a slow ±1 % wobble of speed.
class HourOfLTC {
public:
    HourOfLTC()
    {
        LTCSection section;
        section.startTime = 0;
        section.endTime = 4000;
        section.startLTC = QStringLiteral("10:00:00:00");
        m_synth = LTCSynth::create({section}, 25);
    }

    std::vector<float> nextMinute()
    {
        const auto count = static_cast<std::size_t>(kSampleRate * 60);
        std::vector<float> out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i, ++m_outSamples) {
            const auto at = static_cast<std::size_t>(m_position);
            while (at + 1 >= m_raw.size()) {
                const auto more = m_synth->render(48000, static_cast<double>(m_rawEnd) / kSampleRate);
                m_rawEnd += static_cast<std::int64_t>(more.size());
                m_raw.insert(m_raw.end(), more.begin(), more.end());
            }
            const double fraction = m_position - static_cast<double>(at);
            out.push_back(0.2f * static_cast<float>(m_raw[at] * (1 - fraction) + m_raw[at + 1] * fraction));
            m_position += 1.0 + 0.01 * std::sin(static_cast<double>(m_outSamples) / kSampleRate / 7.0);
        }
        // Keep only what the next minute still needs.
        const auto used = static_cast<std::size_t>(m_position);
        m_raw.erase(m_raw.begin(), m_raw.begin() + static_cast<std::ptrdiff_t>(used));
        m_position -= static_cast<double>(used);
        return out;
    }

private:
    std::unique_ptr<LTCSynth> m_synth;
    std::vector<float> m_raw;
    std::int64_t m_rawEnd = 0;
    double m_position = 0;
    std::int64_t m_outSamples = 0;
};

void DecodeHour(benchmark::State& state, bool libltc)
{
    for (auto _ : state) {
        Totals totals;
        auto ours = corvallet::LTCDecoder::create(corvallet::LTCDecoder::Settings{}, nullptr);
        ours->onTimecodeSync = [&totals](const QString&, LTCStatus, std::optional<double>) { ++totals.frames; };
        ::LTCDecoder* peer = ltc_decoder_create(1920, 32);
        LTCFrameExt frame;
        HourOfLTC hour;
        for (int m = 0; m < kMinutes; ++m) {
            std::vector<float> samples = hour.nextMinute();
            const auto start = std::chrono::steady_clock::now();
            if (libltc) {
                for (std::size_t at = 0; at < samples.size(); at += 1024) {
                    const auto n = std::min<std::size_t>(1024, samples.size() - at);
                    ltc_decoder_write_float(peer, samples.data() + at, n, 0);
                    while (ltc_decoder_read(peer, &frame))
                        ++totals.frames;
                }
            } else {
                for (std::size_t at = 0; at < samples.size(); at += 1024) {
                    const auto n = std::min<std::size_t>(1024, samples.size() - at);
                    ours->process(std::span<const float>(samples.data() + at, n), kSampleRate);
                }
            }
            totals.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        ltc_decoder_free(peer);
        state.SetIterationTime(totals.seconds);
        state.counters["frames"] = static_cast<double>(totals.frames);
        state.counters["x_realtime"] = kMinutes * 60.0 / totals.seconds;
        (libltc ? g_libltc : g_ours) = totals;
    }
}

}  // namespace

BENCHMARK_CAPTURE(DecodeHour, corvallet, false)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHour, libltc, true)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ours.seconds > 0 && g_libltc.seconds > 0) {
        const double audio = kMinutes * 60.0 * kSampleRate;
        std::printf("LTC decoding of one hour at 48 kHz\n");
        std::printf("  corvallet: %.1f Msamples/s (%.0fx real time), %lld frames\n", audio / g_ours.seconds / 1e6,
                    kMinutes * 60.0 / g_ours.seconds, g_ours.frames);
        std::printf("  libltc:    %.1f Msamples/s (%.0fx real time), %lld frames\n", audio / g_libltc.seconds / 1e6,
                    kMinutes * 60.0 / g_libltc.seconds, g_libltc.frames);
        std::printf("  ratio corvallet / libltc throughput: %.2f\n", g_libltc.seconds / g_ours.seconds);
    }
    return 0;
}
