// The SHA-256 digest of a large take, as a run's certification computes it
// (streamed in 8 MiB pieces on the trainer's low-priority digest pool),
// against coreutils' sha256sum on the same file. The take is 4 GiB of
// pseudo-random bytes by default; CORVALLET_BENCH_DIGEST_MIB sets another
// size. Both read the file warm from the page cache after a first pass.
#include "foundation/Digest.h"
#include "trainer/TrainerAttestClient.h"

#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <random>

using namespace corvallet;

namespace {

qint64 digestBenchBytes()
{
    const char* mib = std::getenv("CORVALLET_BENCH_DIGEST_MIB");
    const qint64 size = mib ? std::atoll(mib) : 4096;
    return std::max<qint64>(1, size) * 1024 * 1024;
}

// One take for both benchmarks, written once.
const QString& digestBenchTake()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.path() + QStringLiteral("/take.mov");
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        std::mt19937_64 random(45);
        QByteArray piece(8 * 1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < digestBenchBytes(); written += piece.size()) {
            auto* words = reinterpret_cast<quint64*>(piece.data());
            for (qsizetype i = 0; i < piece.size() / qsizetype(sizeof(quint64)); ++i)
                words[i] = random();
            out.write(piece.constData(), std::min<qint64>(piece.size(), digestBenchBytes() - written));
        }
        return file;
    }();
    return path;
}

}  // namespace

static void TakeDigestOnTheTrainerPool(benchmark::State& state)
{
    const QString path = digestBenchTake();
    if (path.isEmpty()) {
        state.SkipWithError("could not write the take");
        return;
    }
    std::optional<QString> digest;
    for (auto _ : state)
        digest = QCoro::waitFor(TrainerAttestClient::fileHash(path));
    benchmark::DoNotOptimize(digest);
    state.SetBytesProcessed(state.iterations() * digestBenchBytes());
}
BENCHMARK(TakeDigestOnTheTrainerPool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void TakeDigestBySha256sum(benchmark::State& state)
{
    const QString path = digestBenchTake();
    if (path.isEmpty()) {
        state.SkipWithError("could not write the take");
        return;
    }
    for (auto _ : state) {
        QProcess tool;
        tool.start(QStringLiteral("sha256sum"), {path});
        if (!tool.waitForFinished(-1) || tool.exitCode() != 0) {
            state.SkipWithError("sha256sum failed");
            return;
        }
        benchmark::DoNotOptimize(tool.readAllStandardOutput());
    }
    state.SetBytesProcessed(state.iterations() * digestBenchBytes());
}
BENCHMARK(TakeDigestBySha256sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
