// Pixera's API frame reader on the streams a TCP peer can hand it: one
// megabyte of garbage with no frame in it (resynchronisation must stay
// linear, not one buffer shift per byte), and a run of reply frames split
// into single bytes (one read per byte, the worst a stream can do), against
// the same frames in one read. Bytes per second are reported.
#include "links/PixeraFrameReader.h"

#include <benchmark/benchmark.h>

#include <QJsonObject>

#include <algorithm>

using namespace corvallet;

namespace {

QByteArray pixeraBenchFrames(int count)
{
    QByteArray stream;
    for (int i = 0; i < count; ++i)
        stream += PixeraFrameReader::frame(
            QByteArray(R"({"jsonrpc":"2.0","id":101,"result":)") + QByteArray::number(1000 + i) + "}");
    return stream;
}

void PixeraGarbageMegabyte(benchmark::State& state)
{
    QByteArray garbage(1 << 20, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 131 + 7) & 0xFF);  // "pxr1" never appears
    for (auto _ : state) {
        PixeraFrameReader reader;
        int messages = 0;
        reader.append(garbage, [&](const QJsonObject&) { ++messages; });
        benchmark::DoNotOptimize(messages);
        benchmark::DoNotOptimize(reader.bufferedBytes());
    }
    state.SetBytesProcessed(state.iterations() * garbage.size());
}
BENCHMARK(PixeraGarbageMegabyte)->Unit(benchmark::kMillisecond);

void PixeraGarbageMegabyteInSmallReads(benchmark::State& state)
{
    const QByteArray garbage(1 << 20, 'x');
    for (auto _ : state) {
        PixeraFrameReader reader;
        for (qsizetype at = 0; at < garbage.size(); at += 1460)
            reader.append(QByteArrayView(garbage.constData() + at, std::min<qsizetype>(1460, garbage.size() - at)), {});
        benchmark::DoNotOptimize(reader.bufferedBytes());
    }
    state.SetBytesProcessed(state.iterations() * garbage.size());
}
BENCHMARK(PixeraGarbageMegabyteInSmallReads)->Unit(benchmark::kMillisecond);

void PixeraFramesByteSplit(benchmark::State& state)
{
    const QByteArray stream = pixeraBenchFrames(100);
    for (auto _ : state) {
        PixeraFrameReader reader;
        int messages = 0;
        for (const char byte : stream)
            reader.append(QByteArrayView(&byte, 1), [&](const QJsonObject&) { ++messages; });
        if (messages != 100)
            state.SkipWithError("frames lost");
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(PixeraFramesByteSplit)->Unit(benchmark::kMicrosecond);

void PixeraFramesOneRead(benchmark::State& state)
{
    const QByteArray stream = pixeraBenchFrames(100);
    for (auto _ : state) {
        PixeraFrameReader reader;
        int messages = 0;
        reader.append(stream, [&](const QJsonObject&) { ++messages; });
        if (messages != 100)
            state.SkipWithError("frames lost");
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(PixeraFramesOneRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
