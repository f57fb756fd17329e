// The recording library's 15-second pickup check over a watched folder of
// 10,000 files (5,000 takes and their cue sidecars in 100 subfolders):
//  - the signature walk alone (LibraryScan::pickupSignature), as the worker
//    runs it;
//  - one whole pickup pass as the application runs it (main thread, worker
//    queue, hand-back), with nothing changed, so no rescan follows;
//  - the peer: GNU find listing the same names with their modification
//    times (`find -printf '%T@'`), parsed for the count and the latest time,
//    timed as a child process.
// Each is run once before timing, so the folder tree is in the cache for all.
#include "library/LibraryScan.h"
#include "library/RecordingLibraryManager.h"

#include "foundation/Clock.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <cstdio>
#include <memory>

using namespace corvallet;

namespace {

constexpr int kFolders = 100;
constexpr int kTakesPerFolder = 50;

QString g_root;
QString g_watched;
QString g_signature;

void makeTree()
{
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = g_watched + QStringLiteral("/night %1").arg(f);
        QDir().mkpath(folder);
        for (int t = 0; t < kTakesPerFolder; ++t) {
            const QString stem = folder + QStringLiteral("/Take %1").arg(t);
            QFile movie(stem + QStringLiteral(".mov"));
            movie.open(QIODevice::WriteOnly);
            QFile sidecar(stem + QStringLiteral("_cues.json"));
            sidecar.open(QIODevice::WriteOnly);
            sidecar.write("{}");
        }
    }
}

void PickupSignature(benchmark::State& state)
{
    for (auto _ : state) {
        g_signature = LibraryScan::pickupSignature({g_watched});
        benchmark::DoNotOptimize(g_signature);
    }
}

void FindPeer(benchmark::State& state)
{
    QString peer;
    for (auto _ : state) {
        QProcess find;
        find.start(QStringLiteral("find"),
                   {g_watched, "-name", ".*", "-prune", "-o", "-type", "f", "(", "-iname", "*.mov", "-o", "-iname",
                    "*.mp4", "-o", "-iname", "*.m4v", "-o", "-iname", "*.m4a", "-o", "-iname", "*.json", ")",
                    "-printf", "%T@\\n"});
        find.waitForFinished(-1);
        qint64 count = 0;
        double latest = -1e300;
        const QByteArray out = find.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            if (line.isEmpty())
                continue;
            ++count;
            latest = std::max(latest, line.toDouble());
        }
        peer = QString::number(count) + QLatin1Char('|') + QString::number(latest, 'f', 1);
        benchmark::DoNotOptimize(peer);
    }
    state.SetLabel(peer.toStdString());
}

void PickupPass(benchmark::State& state)
{
    RecordingLibraryManager::Options options;
    // A fresh document each run: the benchmark library calls this more than once.
    options.folder = g_root + QStringLiteral("/support-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    ManualScheduler scheduler;  // no timers: the pass is started by hand
    options.scheduler = &scheduler;
    options.startPickupLoop = false;
    auto library = std::make_unique<RecordingLibraryManager>(options);
    const auto spin = [](const std::function<bool()>& done) {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    spin([&] { return library->isLoaded(); });
    library->addWatchedFolder(g_watched);
    bool idle = false;
    library->whenIdle([&] { idle = true; });
    spin([&] { return idle; });
    idle = false;
    library->whenIdle([&] { idle = true; });  // the first look into the folder
    spin([&] { return idle; });
    for (auto _ : state) {
        bool done = false;
        library->pickupTick([&done] { done = true; });
        spin([&done] { return done; });
    }
    state.SetLabel(library->lastPickupSignature().value_or(QString()).toStdString());
}

}  // namespace

BENCHMARK(PickupSignature)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PickupPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FindPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({
    .beforeRuns = [] {
        g_root = QDir::tempPath() + QStringLiteral("/corvallet-pickup-bench-")
                 + QUuid::createUuid().toString(QUuid::Id128).left(8);
        g_watched = g_root + QStringLiteral("/watched");
        makeTree();
        // Warm the directory cache once for all three.
        (void)LibraryScan::pickupSignature({g_watched});
        return true;
    },
    .afterRuns = [] {
        QDir(g_root).removeRecursively();
        std::printf("Pickup check of %d files (signature %s)\n", kFolders * kTakesPerFolder * 2,
                    qPrintable(g_signature));
    },
});
