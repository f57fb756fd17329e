// LTC decoding of one hour of 48 kHz audio: this project's frame decoder,
// its input wrapper (LTCDecoder) and libltc on the very same samples. Two
// hours of 25 fps LTC are played: a good one (-20 dBFS, speed wobbling a slow
// ±1 %) and a worn tape (-10 dBFS off centre by 0.2, white noise 20 dB down,
// speed wobbling ±10 %). Each is generated minute by minute, so memory stays
// small, and each minute goes through the three side by side; only each
// one's whole decode is timed (in the processor time its thread used), down to the labels it gives out (libltc's
// frames turned into labels as well). "frames" counts what each decoder
// read (the wrapper counts only labels that follow their predecessor),
// "labels in sequence" those one on from the label before, and the digest
// of the frame decoder's frames shows a faster build gives out the same.
// Then frames read per impairment, this project's frame decoder against
// libltc, on libltc's own LTC impaired as the table test impairs it.
#include "model/Timecode.h"
#include "timecode/LTCDecoder.h"
#include "timecode/LTCFrameDecoder.h"
#include "timecode/LTCSynth.h"

#include "timecode/LTCPeerSignals.h"

#include <benchmark/benchmark.h>
#include <ltc.h>

#include <QString>

#include <cmath>
#include <cstdint>
#include <memory>
#include <cstdio>
#include <vector>

#include <time.h>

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
    // Labels one on from the label read before them: the same count for
    // every decoder, from the labels each gives out.
    long long inSequence = 0;
    // Of this project's frames: their labels, ends and flags folded
    // together, to show a faster decoder still gives out the same frames.
    std::uint64_t digest = 14695981039346656037ull;
};

// Counts `frameNumber` (a label as frames since midnight) in sequence when it
// follows the last one.
void countLabel(Totals& totals, long long& last, long long frameNumber)
{
    totals.inSequence += frameNumber == last + 1 ? 1 : 0;
    last = frameNumber;
}

void fold(Totals& totals, std::uint64_t value)
{
    totals.digest = (totals.digest ^ value) * 1099511628211ull;
}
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

// Each decoder's state and what it gave out.
struct Decoders {
    LTCFrameDecoder frameDecoder{kSampleRate};
    std::vector<LTCFrameDecoder::Frame> frames;
    std::shared_ptr<corvallet::LTCDecoder> input = corvallet::LTCDecoder::create(corvallet::LTCDecoder::Settings{}, nullptr);
    ::LTCDecoder* peer = ltc_decoder_create(1920, 32);
    LTCFrameExt peerFrame{};
    long long last[3] = {-2, -2, -2};
    Totals totals[3];

    Decoders()
    {
        input->setOnTimecodeSync([this](const QString& text, LTCStatus, std::optional<double>) {
            Totals& t = totals[static_cast<int>(Decoder::input)];
            ++t.frames;
            if (const auto label = Timecode::parse(text, false, 25))
                countLabel(t, last[static_cast<int>(Decoder::input)], label->totalFrames());
        });
    }
    ~Decoders() { ltc_decoder_free(peer); }
    Decoders(const Decoders&) = delete;
    Decoders& operator=(const Decoders&) = delete;

    // The whole decode of `samples` by one of them, chunk by chunk as an
    // input hands them over, down to the labels it gives out.
    void decode(Decoder which, std::vector<float>& samples)
    {
        const auto d = static_cast<int>(which);
        Totals& t = totals[d];
        for (std::size_t at = 0; at < samples.size(); at += kChunk) {
            const auto n = std::min(kChunk, samples.size() - at);
            switch (which) {
            case Decoder::frameDecoder:
                frames.clear();
                frameDecoder.process(std::span<const float>(samples.data() + at, n), frames);
                t.frames += static_cast<long long>(frames.size());
                for (const auto& f : frames) {
                    countLabel(t, last[d], f.label.totalFrames());
                    fold(t, static_cast<std::uint64_t>(f.label.totalFrames()));
                    fold(t, static_cast<std::uint64_t>(f.endSample));
                    fold(t, (f.continuous ? 1u : 0u) | (f.rateProven ? 2u : 0u));
                }
                break;
            case Decoder::input:
                input->process(std::span<const float>(samples.data() + at, n), kSampleRate);
                break;
            case Decoder::libltc:
                ltc_decoder_write_float(peer, samples.data() + at, n, 0);
                while (ltc_decoder_read(peer, &peerFrame)) {
                    ++t.frames;
                    // The label, as this project's decoder gives it.
                    SMPTETimecode time;
                    ltc_frame_to_time(&time, &peerFrame.ltc, 0);
                    countLabel(t, last[d], Timecode{time.hours, time.mins, time.secs, time.frame, 25, false}.totalFrames());
                }
                break;
            }
        }
    }
};

// The processor time this thread has used: on a loaded machine the time a
// decode is preempted for goes to whichever decoder the scheduler happened
// to stop, so wall time would compare the load, not the decoders.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The three decoders side by side: each minute, once made, goes through each
// of them in turn (the order turning round minute by minute, so none always
// finds the samples freshest in the cache), each timed on its own.
void DecodeHour(benchmark::State& state, Tape tape)
{
    for (auto _ : state) {
        Decoders decoders;
        HourOfLTC hour(tape);
        for (int m = 0; m < kMinutes; ++m) {
            std::vector<float> samples = hour.nextMinute();
            for (int k = 0; k < 3; ++k) {
                const auto which = static_cast<Decoder>((m + k) % 3);
                const double start = threadSeconds();
                decoders.decode(which, samples);
                decoders.totals[static_cast<int>(which)].seconds += threadSeconds() - start;
            }
        }
        double seconds = 0;
        for (int d = 0; d < 3; ++d) {
            g_totals[d][static_cast<int>(tape)] = decoders.totals[d];
            seconds += decoders.totals[d].seconds;
        }
        const Totals& ours = decoders.totals[static_cast<int>(Decoder::frameDecoder)];
        const Totals& peer = decoders.totals[static_cast<int>(Decoder::libltc)];
        state.SetIterationTime(seconds);
        state.counters["frames"] = static_cast<double>(ours.frames);
        state.counters["libltc_frames"] = static_cast<double>(peer.frames);
        state.counters["x_libltc"] = peer.seconds / ours.seconds;
    }
}

}  // namespace

BENCHMARK_CAPTURE(DecodeHour, good, Tape::good)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeHour, worn, Tape::worn)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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
                peer += reading.decimal && signal.labels.contains(reading.label) ? 1 : 0;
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
                std::printf("  %s %7.1f Msamples/s (%5.0fx real time), %lld frames, %lld labels in sequence\n",
                            decoders[d], audio / totals.seconds / 1e6, kMinutes * 60.0 / totals.seconds, totals.frames,
                            totals.inSequence);

        }
        std::printf("  frame decoder's frames digest %016llx\n", static_cast<unsigned long long>(g_totals[0][t].digest));
        const Totals& libltc = g_totals[2][t];
        for (int d = 0; d < 2; ++d) {
            if (g_totals[d][t].seconds > 0 && libltc.seconds > 0)
                std::printf("  %s / libltc throughput: %.2f\n", decoders[d], libltc.seconds / g_totals[d][t].seconds);
        }
    }
    printImpairments();
    return 0;
}
