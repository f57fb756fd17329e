// The crew module's cue metadata reader on a large movie-like file whose only
// copy of the metadata is a JSON object at its end (the fallback scan over
// every byte), against `grep -c` counting the same marker in the same file.
// The size is CORVALLET_BENCH_SCAN_MB megabytes (default 512; 2048 for the
// 2 GB figure).
#include "shared-client/CueMetadataReader.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

using namespace CorvalletKit;

namespace {

const QString& scanFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const char* mb = std::getenv("CORVALLET_BENCH_SCAN_MB");
        const qint64 size = qint64(mb ? std::atoll(mb) : 512) * 1024 * 1024;
        const QString p = dir.filePath(QStringLiteral("take.mp4"));
        QFile file(p);
        file.open(QIODevice::WriteOnly);
        // Movie-like filler: bytes without quotes or braces would flatter the
        // scan, so both occur now and then.
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 2654435761u) >> 24);
        for (qint64 written = 0; written < size; written += block.size())
            file.write(block);
        file.write(R"({"showName":"Bench","cues":[{"cueNumber":1,"videoTimestamp":0}]})");
        return p;
    }();
    return path;
}

void CueMetadataFallbackScan(benchmark::State& state)
{
    const QString path = scanFile();
    for (auto _ : state) {
        const auto result = CueMetadataReader::readFile(path);
        benchmark::DoNotOptimize(result.index());
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(CueMetadataFallbackScan)->Unit(benchmark::kMillisecond);

void GrepCountSameFile(benchmark::State& state)
{
    const QString path = scanFile();
    for (auto _ : state) {
        QProcess grep;
        grep.start(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("-a"), QStringLiteral("\"showName\""), path});
        grep.waitForFinished(-1);
        benchmark::DoNotOptimize(grep.readAllStandardOutput());
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(GrepCountSameFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
