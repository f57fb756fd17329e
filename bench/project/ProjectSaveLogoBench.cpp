// Saving a show with a 5 MB logo against the same show without one: the
// main thread's snapshot, the encoding the document queue does, and a whole
// background save (the autosave's path) from the request until it landed.
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/PlimProjectCodec.h"
#include "project/ProjectManager.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvallet;

namespace {

struct SaveBenchRig {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("d.json"))};
    SecretStore secrets{SecretStore::makeInMemoryBackend()};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    ProjectManager project{defaults, secrets};

    explicit SaveBenchRig(qsizetype logoBytes)
    {
        state.setShowName(QStringLiteral("Hamlet"));
        if (logoBytes > 0) {
            QByteArray logo(logoBytes, '\0');
            for (qsizetype i = 0; i < logo.size(); ++i)
                logo[i] = char(i * 131);
            project.setShowLogoData(logo);
        }
        const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Hamlet.qvshow")));
        project.saveProjectAs(state, url);
    }
};

// What a save does on the main thread: the document snapshot (the logo's
// bytes are shared, not copied).
void BM_Build(benchmark::State& bench)
{
    SaveBenchRig rig(bench.range(0));
    for (auto _ : bench)
        benchmark::DoNotOptimize(rig.project.buildProject(rig.state).showLogoData.has_value());
}

// The encoding, done on the document queue.
void BM_BuildAndEncode(benchmark::State& bench)
{
    SaveBenchRig rig(bench.range(0));
    for (auto _ : bench) {
        const PlimProject document = rig.project.buildProject(rig.state);
        benchmark::DoNotOptimize(PlimProjectCodec::encode(document).hasValue());
    }
}

void BM_BackgroundSave(benchmark::State& bench)
{
    SaveBenchRig rig(bench.range(0));
    for (auto _ : bench) {
        bool landed = false;
        rig.project.setIsDirty(true);
        rig.project.saveProjectInBackground(rig.state, [&landed](bool) { landed = true; });
        while (!landed)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

}  // namespace

BENCHMARK(BM_Build)->Arg(0)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndEncode)->Arg(0)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundSave)->Arg(0)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMillisecond);
