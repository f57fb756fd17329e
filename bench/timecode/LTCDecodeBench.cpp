// LTC decoding of one hour of 48 kHz audio: this project's frame decoder,
// its input wrapper (LTCDecoder) and libltc on the very same samples. Two
// hours of 25 fps LTC are played: a good one (-20 dBFS, speed wobbling a slow
// ±1 %) and a worn tape (-10 dBFS off centre by 0.2, white noise 20 dB down,
// speed wobbling ±10 %). Each is generated minute by minute, so memory stays
// small; only the decoding calls are timed. "frames" counts what each decoder
// read (the wrapper counts only labels that follow their predecessor).
// Then frames read per impairment, this project's frame decoder against
// libltc, on libltc's own LTC impaired as the table test impairs it.
#include "timecode/LTCDecoder.h"
#include "timecode/LTCFrameDecoder.h"
#include "timecode/LTCSynth.h"

#include "timecode/LTCPeerSignals.h"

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
constexpr std::size_t kChunk = 1024;

enum class Decoder { frameDecoder, input, libltc };
enum class Tape { good, worn };

struct Totals {
    double seconds = 0;
    long long frames = 0;
};
Totals g_totals[3][2];

// The hour as one continuous signal, handed out a minute at a time:
// synthesised LTC resampled at a slowly wobbling speed, then level, offset
// and noise.
class HourOfLTC {
public:
    explicit HourOfLTC(Tape tape)
        : m_tape(tape)
    {
        LTCSection section;
        section.startTime = 0;
        section.endTime = 4000;
        section.startLTC = QStringLiteral("10:00:00:00");
        m_synth = LTCSynth::create({section}, 25);
    }

    std::vector<float> nextMinute()
    {
        const bool worn = m_tape == Tape::worn;
        const double wobble = worn ? 0.1 : 0.01;
        const float gain = worn ? 0.63f : 0.2f;  // the synthesiser swings ±0.5
        const float offset = worn ? 0.2f : 0.0f;
        const float noise = worn ? 0.1f * gain * 0.5f : 0.0f;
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
            const auto sample = static_cast<float>(m_raw[at] * (1 - fraction) + m_raw[at + 1] * fraction);
            out.push_back(gain * sample + offset + noise * gaussian());
            m_position += 1.0 + wobble * std::sin(static_cast<double>(m_outSamples) / kSampleRate / 7.0);
        }
        // Keep only what the next minute still needs.
        const auto used = static_cast<std::size_t>(m_position);
        m_raw.erase(m_raw.begin(), m_raw.begin() + static_cast<std::ptrdiff_t>(used));
        m_position -= static_cast<double>(used);
        return out;
    }

private:
    // Near enough to Gaussian with unit variance: the sum of four uniforms.
    float gaussian()
    {
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
            m_seed = m_seed * 1664525u + 1013904223u;
            sum += static_cast<float>(m_seed >> 8) / static_cast<float>(1u << 24);
        }
        return (sum - 2.0f) * 1.7320508f;
    }

    Tape m_tape;
    std::unique_ptr<LTCSynth> m_synth;
    std::vector<float> m_raw;
    std::int64_t m_rawEnd = 0;
    double m_position = 0;
    std::int64_t m_outSamples = 0;
    std::uint32_t m_seed = 12345;
};

void DecodeHour(benchmark::State& state, Decoder which, Tape tape)
{
    for (auto _ : state) {
        Totals totals;
        LTCFrameDecoder frameDecoder(kSampleRate);
        std::vector<LTCFrameDecoder::Frame> frames;
        auto input = corvallet::LTCDecoder::create(corvallet::LTCDecoder::Settings{}, nullptr);
        input->setOnTimecodeSync([&totals](const QString&, LTCStatus, std::optional<double>) { ++totals.frames; });
        ::LTCDecoder* peer = ltc_decoder_create(1920, 32);
        LTCFrameExt frame;
        HourOfLTC hour(tape);
        for (int m = 0; m < kMinutes; ++m) {
            std::vector<float> samples = hour.nextMinute();
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < samples.size(); at += kChunk) {
                const auto n = std::min(kChunk, samples.size() - at);
                switch (which) {
                case Decoder::frameDecoder:
                    frames.clear();
                    frameDecoder.process(std::span<const float>(samples.data() + at, n), frames);
                    totals.frames += static_cast<long long>(frames.size());
                    break;
                case Decoder::input:
                    input->process(std::span<const float>(samples.data() + at, n), kSampleRate);
                    break;
                case Decoder::libltc:
                    ltc_decoder_write_float(peer, samples.data() + at, n, 0);
                    while (ltc_decoder_read(peer, &frame))
                        ++totals.frames;
                    break;
                }
            }
            totals.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        ltc_decoder_free(peer);
        state.SetIterationTime(totals.seconds);
        state.counters["frames"] = static_cast<double>(totals.frames);
        state.counters["x_realtime"] = kMinutes * 60.0 / totals.seconds;
        g_totals[static_cast<int>(which)][static_cast<int>(tape)] = totals;
    }
}

}  // namespace

BENCHMARK_CAPTURE(DecodeHour, frameDecoder_good, Decoder::frameDecoder, Tape::good)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHour, input_good, Decoder::input, Tape::good)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHour, libltc_good, Decoder::libltc, Tape::good)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHour, frameDecoder_worn, Decoder::frameDecoder, Tape::worn)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHour, input_worn, Decoder::input, Tape::worn)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHour, libltc_worn, Decoder::libltc, Tape::worn)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

namespace {

// Ten seconds at each rate (24, 25, 29.97 drop-frame, 30) per impairment:
// frames written, read right and reported (continuous) here, reported with
// a label never written, and read right by libltc.
void printImpairments()
{
    struct Row {
        const char* name;
        corvallet::test::Playback playback;
    };
    const Row rows[] = {
        {"clean", {}},
        {"noise 20 dB", {.snrDb = 20}},
        {"noise 16 dB", {.snrDb = 16}},
        {"noise 14 dB", {.snrDb = 14}},
        {"noise 12 dB", {.snrDb = 12}},
        {"noise 11 dB", {.snrDb = 11}},
        {"noise 10 dB", {.snrDb = 10}},
        {"noise 9 dB", {.snrDb = 9}},
        {"noise 8 dB", {.snrDb = 8}},
        {"noise 7 dB", {.snrDb = 7}},
        {"speed 0.8", {.speed = 0.8}},
        {"speed 0.9", {.speed = 0.9}},
        {"speed 1.1", {.speed = 1.1}},
        {"speed 1.2", {.speed = 1.2}},
        {"speed 0.9, noise 12 dB", {.speed = 0.9, .snrDb = 12}},
        {"speed 1.1, noise 12 dB", {.speed = 1.1, .snrDb = 12}},
        {"-40 dBFS", {.dBFS = -40}},
        {"offset 0.3, -10 dBFS", {.dBFS = -10, .offset = 0.3f}},
        {"reverse", {.reverse = true}},
    };
    std::printf("Frames read per impairment (4 rates x 10 s): written, ours reported (wrong), libltc\n");
    for (const Row& row : rows) {
        long long written = 0, ours = 0, wrong = 0, peer = 0;
        for (const auto& rate : corvallet::test::kPeerRates) {
            const int count = static_cast<int>(std::lround(rate.fps * 10));
            auto signal = corvallet::test::libltcSignal(rate, count, row.playback);
            signal.samples.insert(signal.samples.end(), 4800, 0.0f);
            written += count;
            LTCFrameDecoder decoder(kSampleRate);
            std::vector<LTCFrameDecoder::Frame> frames;
            for (std::size_t at = 0; at < signal.samples.size(); at += kChunk) {
                const auto n = std::min(kChunk, signal.samples.size() - at);
                decoder.process(std::span<const float>(signal.samples.data() + at, n), frames);
            }
            for (const auto& frame : frames) {
                if (!frame.continuous)
                    continue;
                ++(signal.labels.contains(frame.label.description()) ? ours : wrong);
            }
            for (const auto& reading : corvallet::test::libltcDecoded(signal.samples, rate))
                peer += signal.labels.contains(reading.label) ? 1 : 0;
        }
        std::printf("  %-24s %5lld  ours %5lld (%lld)  libltc %5lld\n", row.name, written, ours, wrong, peer);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char* decoders[] = {"frame decoder", "LTCDecoder   ", "libltc       "};
    const char* tapes[] = {"good tape", "worn tape"};
    const double audio = kMinutes * 60.0 * kSampleRate;
    for (int t = 0; t < 2; ++t) {
        std::printf("LTC decoding of one hour at 48 kHz, %s (90000 frames played)\n", tapes[t]);
        for (int d = 0; d < 3; ++d) {
            const Totals& totals = g_totals[d][t];
            if (totals.seconds > 0)
                std::printf("  %s %7.1f Msamples/s (%5.0fx real time), %lld frames\n", decoders[d],
                            audio / totals.seconds / 1e6, kMinutes * 60.0 / totals.seconds, totals.frames);
        }
        const Totals& libltc = g_totals[2][t];
        for (int d = 0; d < 2; ++d) {
            if (g_totals[d][t].seconds > 0 && libltc.seconds > 0)
                std::printf("  %s / libltc throughput: %.2f\n", decoders[d], libltc.seconds / g_totals[d][t].seconds);
        }
    }
    printImpairments();
    return 0;
}
