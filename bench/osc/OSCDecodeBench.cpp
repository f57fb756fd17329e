// OSC message decoding: this project's codec against liblo's on the very same
// datagrams (console cue messages, text commands, mixed arguments, blobs).
// Both sides read every argument, so neither wins by decoding lazily.
#include "osc/OSCPacket.h"

#include <benchmark/benchmark.h>
#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace corvallet;

namespace {

constexpr int kRounds = 200000;

struct Totals {
    double seconds = 0;
    long long arguments = 0;
};
Totals g_ours;
Totals g_liblo;

std::vector<QByteArray> packets()
{
    using A = OSCArgument;
    return {
        OSCPacket{QStringLiteral("/eos/out/event/cue/1/23/fire"), {}}.encoded(),
        OSCPacket{QStringLiteral("/eos/out/active/cue/text"), {A::string(QStringLiteral("1/23 Sunrise 3.0 100%"))}}.encoded(),
        OSCPacket{QStringLiteral("/corvallet/ma3/cue"), {A::string(QStringLiteral("Sequence 1 Cue 12.5 'Act 2 opening'"))}}.encoded(),
        OSCPacket{QStringLiteral("/corvallet/playback/seek"), {A::float32(125.5f)}}.encoded(),
        OSCPacket{QStringLiteral("/eos/out/active/wheel/1"), {A::string(QStringLiteral("Intens [100]")), A::int32(1), A::float32(100.0f)}}.encoded(),
        OSCPacket{QStringLiteral("/mixed"), {A::int32(-7), A::float32(0.25f), A::string(QStringLiteral("text")), A::blob(QByteArray(40, 'x')),
                                             A::boolean(true), A::none(), A::int64(1) , A::float64(2.5)}}.encoded(),
    };
}

void Decode(benchmark::State& state, bool liblo)
{
    const std::vector<QByteArray> data = packets();
    for (auto _ : state) {
        Totals totals;
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < kRounds; ++round) {
            for (const QByteArray& packet : data) {
                if (liblo) {
                    int result = 0;
                    lo_message m = lo_message_deserialise(const_cast<char*>(packet.constData()), size_t(packet.size()), &result);
                    if (!m)
                        continue;
                    const char* path = lo_get_path(const_cast<char*>(packet.constData()), ssize_t(packet.size()));
                    benchmark::DoNotOptimize(path);
                    const int argc = lo_message_get_argc(m);
                    lo_arg** argv = lo_message_get_argv(m);
                    const char* types = lo_message_get_types(m);
                    for (int i = 0; i < argc; ++i) {
                        if (types[i] == 's')
                            benchmark::DoNotOptimize(&argv[i]->s);
                        else
                            benchmark::DoNotOptimize(argv[i]);
                    }
                    totals.arguments += argc;
                    lo_message_free(m);
                } else {
                    const auto m = OSCPacket::decodeMessage(packet);
                    if (!m)
                        continue;
                    benchmark::DoNotOptimize(m->address);
                    for (const OSCArgument& a : m->arguments)
                        benchmark::DoNotOptimize(&a);
                    totals.arguments += m->arguments.size();
                }
            }
        }
        totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(totals.seconds);
        state.counters["messages_per_s"] = double(kRounds) * double(data.size()) / totals.seconds;
        (liblo ? g_liblo : g_ours) = totals;
    }
}

}  // namespace

BENCHMARK_CAPTURE(Decode, corvallet, false)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, liblo, true)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ours.seconds > 0 && g_liblo.seconds > 0) {
        const double messages = double(kRounds) * double(packets().size());
        std::printf("OSC message decoding, %.0f messages\n", messages);
        std::printf("  corvallet: %.2f M messages/s, %lld arguments\n", messages / g_ours.seconds / 1e6, g_ours.arguments);
        std::printf("  liblo:     %.2f M messages/s, %lld arguments\n", messages / g_liblo.seconds / 1e6, g_liblo.arguments);
        std::printf("  ratio corvallet / liblo throughput: %.2f\n", g_liblo.seconds / g_ours.seconds);
    }
    return 0;
}
