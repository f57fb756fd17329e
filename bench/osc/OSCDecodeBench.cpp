// OSC decoding: this project's codec against liblo's on the very same
// datagrams. Every decoder reads the address and every argument of every
// message, so none wins by decoding lazily.
//
// Workloads: a typical Eos cue message, a typical QLab network cue sent to
// the control input, an Eos-style bundle of four messages, and a mix of
// every argument kind. Decoders:
// - the view decoder, reading in place (as the inputs do before they keep a
//   message and the show links (QLab, TheatreMix, the media servers) do for
//   every message): the address and text checked as UTF-8 and left where
//   they are, numbers byte-swapped, nothing allocated;
// - the owning decoder (OSCPacket values, what the inputs make of every
//   message they keep): the address and text checked as UTF-8 and copied
//   as UTF-16 QStrings (one block for a message's texts, one for a short
//   bundle's), numbers byte-swapped into the argument list (one
//   allocation), each blob copied; then all of it let go;
// - liblo's lo_message_deserialise: the address and text checked for their
//   zero and padding only (no UTF-8 check, no conversion; the address is
//   read from the datagram, lo_get_path, not copied), the type tags and the
//   argument bytes copied, the numbers byte-swapped in place (four
//   allocations a message: the message, its tags, its argument bytes and
//   its argument table, three without arguments), then freed.
// So the owning decoder does more than liblo for the same values. liblo has
// no public bundle reader, so its bundles are walked here the way its
// server walks them before it deserialises each element; that walk is
// cheaper than anything liblo does itself, so the comparison favours liblo
// if anything. Run it with --benchmark_enable_random_interleaving=true on a
// shared machine.
#include "osc/OSCDatagramView.h"
#include "osc/OSCMessageView.h"
#include "osc/OSCPacket.h"

#include <benchmark/benchmark.h>
#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace corvallet;

namespace {

constexpr int kRounds = 200000;

enum class Workload { eosCue, qlabCue, bundle, mixed };
enum class Decoder { view, owned, liblo };

constexpr std::array kWorkloadNames{"Eos cue message", "QLab cue message", "bundle of 4", "mixed kinds"};
constexpr std::array kDecoderNames{"corvallet view", "corvallet owned", "liblo"};

struct Result {
    double seconds = 0;
    long long messages = 0;
    long long arguments = 0;
};
std::array<std::array<Result, 3>, 4> g_results;

using A = OSCArgument;

QByteArray eosCueText()
{
    return OSCPacket{QStringLiteral("/eos/out/active/cue/text"), {A::string(QStringLiteral("1/23 Sunrise 3.0 100%"))}}.encoded();
}

std::vector<QByteArray> datagrams(Workload workload)
{
    switch (workload) {
    case Workload::eosCue:
        return {eosCueText()};
    case Workload::qlabCue:
        return {OSCPacket{QStringLiteral("/corvallet/flag"), {A::string(QStringLiteral("Cue 12 Act 2 opening"))}}.encoded()};
    case Workload::bundle:
        return {OSCPacket::encodeBundle({
            OSCPacket{QStringLiteral("/eos/out/event/cue/1/23/fire"), {}}.encoded(),
            eosCueText(),
            OSCPacket{QStringLiteral("/eos/out/active/cue/1/23"), {A::float32(0.42f)}}.encoded(),
            OSCPacket{QStringLiteral("/eos/out/active/wheel/1"), {A::string(QStringLiteral("Intens [100]")), A::int32(1), A::float32(100.0f)}}.encoded(),
        })};
    case Workload::mixed:
        return {
            OSCPacket{QStringLiteral("/corvallet/ma3/cue"), {A::string(QStringLiteral("Sequence 1 Cue 12.5 'Act 2 opening'"))}}.encoded(),
            OSCPacket{QStringLiteral("/corvallet/playback/seek"), {A::float32(125.5f)}}.encoded(),
            OSCPacket{QStringLiteral("/mixed"), {A::int32(-7), A::float32(0.25f), A::string(QStringLiteral("text")), A::blob(QByteArray(40, 'x')),
                                                 A::boolean(true), A::none(), A::int64(1), A::float64(2.5)}}.encoded(),
        };
    }
    return {};
}

std::uint32_t readBE32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | std::uint32_t(u[3]);
}

bool isBundle(QByteArrayView datagram)
{
    return datagram.size() >= 16 && std::memcmp(datagram.data(), "#bundle", 8) == 0;
}

void decodeWithLiblo(const char* data, size_t size, Result& result)
{
    if (isBundle(QByteArrayView(data, qsizetype(size)))) {
        for (size_t p = 16; p + 4 <= size;) {
            const size_t element = readBE32(data + p);
            if (element == 0 || element > size - p - 4)
                return;
            decodeWithLiblo(data + p + 4, element, result);
            p += 4 + element;
        }
        return;
    }
    int error = 0;
    // lo_message_deserialise copies the bytes; the path is read from the datagram.
    lo_message m = lo_message_deserialise(const_cast<char*>(data), size, &error);
    if (!m)
        return;
    const char* path = lo_get_path(const_cast<char*>(data), ssize_t(size));
    benchmark::DoNotOptimize(path);
    const int argc = lo_message_get_argc(m);
    lo_arg** argv = lo_message_get_argv(m);
    for (int i = 0; i < argc; ++i)
        benchmark::DoNotOptimize(*argv[i]);
    ++result.messages;
    result.arguments += argc;
    lo_message_free(m);
}

void readMessageView(const OSCMessageView& m, Result& result)
{
    benchmark::DoNotOptimize(m.address());
    for (const OSCArgumentView& a : m.arguments()) {
        benchmark::DoNotOptimize(a);
        ++result.arguments;
    }
    ++result.messages;
}

void readPacket(const OSCPacket& m, Result& result)
{
    benchmark::DoNotOptimize(m.address);
    for (const OSCArgument& a : m.arguments)
        benchmark::DoNotOptimize(&a);
    result.arguments += m.arguments.size();
    ++result.messages;
}

// A lone message is read as the OSC inputs read each datagram; a bundle is
// walked for all its messages.
void decodeWithViews(const QByteArray& datagram, Result& result)
{
    if (isBundle(datagram)) {
        for (const OSCMessageView& m : OSCDatagramView(datagram))
            readMessageView(m, result);
    } else if (const auto m = OSCMessageView::decode(datagram)) {
        readMessageView(*m, result);
    }
}

void decodeOwned(const QByteArray& datagram, Result& result)
{
    if (isBundle(datagram)) {
        for (const OSCPacket& m : OSCPacket::decode(datagram))
            readPacket(m, result);
    } else if (const auto m = OSCPacket::decodeMessage(datagram)) {
        readPacket(*m, result);
    }
}

void Decode(benchmark::State& state, Workload workload, Decoder decoder)
{
    const std::vector<QByteArray> data = datagrams(workload);
    for (auto _ : state) {
        Result result;
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < kRounds; ++round) {
            for (const QByteArray& datagram : data) {
                switch (decoder) {
                case Decoder::view:
                    decodeWithViews(datagram, result);
                    break;
                case Decoder::owned:
                    decodeOwned(datagram, result);
                    break;
                case Decoder::liblo:
                    decodeWithLiblo(datagram.constData(), size_t(datagram.size()), result);
                    break;
                }
            }
        }
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(result.seconds);
        state.counters["messages_per_s"] = double(result.messages) / result.seconds;
        Result& best = g_results[size_t(workload)][size_t(decoder)];
        // The fastest repetition: the machine is shared, slower runs measure
        // other people's work.
        if (best.seconds == 0 || result.seconds < best.seconds)
            best = result;
    }
}

void registerAll()
{
    for (Workload w : {Workload::eosCue, Workload::qlabCue, Workload::bundle, Workload::mixed}) {
        for (Decoder d : {Decoder::view, Decoder::owned, Decoder::liblo}) {
            const std::string name = std::string("Decode/") + kWorkloadNames[size_t(w)] + "/" + kDecoderNames[size_t(d)];
            benchmark::RegisterBenchmark(name.c_str(), [w, d](benchmark::State& s) { Decode(s, w, d); })
                ->UseManualTime()
                ->Iterations(1)
                ->Repetitions(10)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nOSC decoding, best of the repetitions, M messages/s (ratio to liblo)\n");
    for (size_t w = 0; w < g_results.size(); ++w) {
        const Result& liblo = g_results[w][size_t(Decoder::liblo)];
        if (liblo.seconds == 0)
            continue;
        std::printf("  %-18s", kWorkloadNames[w]);
        for (size_t d = 0; d < kDecoderNames.size(); ++d) {
            const Result& r = g_results[w][d];
            if (r.seconds == 0)
                continue;
            std::printf("  %s %6.2f (%.2fx)", kDecoderNames[d], double(r.messages) / r.seconds / 1e6, liblo.seconds / r.seconds);
            if (r.arguments != liblo.arguments || r.messages != liblo.messages)
                std::printf(" [%lld messages, %lld arguments: liblo read %lld, %lld]", r.messages, r.arguments, liblo.messages,
                            liblo.arguments);
        }
        std::printf("\n");
    }
    return 0;
}
