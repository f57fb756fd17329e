// Frame time of the 3-D stage with 2,000 objects (Qt Quick 3D under Xvfb with
// Mesa's software renderer; run through tests/support/run-gl): one refresh
// moving the 200 tracker-bound objects and drawing the frame, a frame drawn
// again without changes, and the refresh without drawing. Software GL on a shared machine: the figures
// show the scene's own cost relative to the renderer's, not a display rate.
#include "stage/StageSceneModel.h"
#include "ui/stage/StageSceneHost.h"

#include <QApplication>
#include <QImage>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace corvallet;

namespace {

struct StageFrameRig {
    std::vector<MVRSceneObject> objects;
    StageSceneHost::Inputs inputs;

    StageFrameRig()
    {
        for (int i = 0; i < 2000; ++i) {
            MVRSceneObject object;
            object.uuid = QStringLiteral("OBJECT-%1").arg(i);
            object.name = QStringLiteral("Object %1").arg(i);
            object.type = i % 3 == 0 ? MVRObjectType::fixture : (i % 3 == 1 ? MVRObjectType::truss
                                                                             : MVRObjectType::sceneObject);
            object.transform.origin = {float(i % 50) * 0.5f - 12.5f, float(i / 50) * 0.5f - 10.0f,
                                       float(i % 7) * 0.5f};
            objects.push_back(object);
            if (i < 200)
                inputs.bindings[i + 1] = {object.uuid};
        }
        for (int z = 0; z < 10; ++z) {
            SafeZone zone;
            zone.cx = float(z) * 2.0f - 10.0f;
            zone.cz = 1.0f;
            inputs.zones.append(zone);
            inputs.activeZoneIDs.insert(zone.id);
        }
    }

    PSNTrackerMap trackers(int frame) const
    {
        PSNTrackerMap map;
        for (int i = 0; i < 200; ++i) {
            PSNTracker tracker;
            tracker.id = i + 1;
            tracker.name = QStringLiteral("T%1").arg(i);
            const float t = float(frame) * 0.1f + float(i);
            tracker.pos = {float(i % 20) - 10.0f + std::sin(t), float(i / 20) - 5.0f, 0.0f};
            map[tracker.id] = tracker;
        }
        return map;
    }
};

StageSceneHost& stageFrameHost()
{
    static StageSceneHost* host = [] {
        auto* made = new StageSceneHost;
        made->resize(1024, 640);
        made->setAnimationSeconds(0, 0);
        made->show();
        return made;
    }();
    return *host;
}

void BM_StageFrame2000Objects(benchmark::State& state)
{
    StageSceneHost& host = stageFrameHost();
    if (!host.sceneReady()) {
        state.SkipWithError("the QML scene did not load (no GL?)");
        return;
    }
    const StageFrameRig rig;
    host.updateScene(rig.objects, rig.inputs, rig.trackers(0));
    host.grabFramebuffer();
    // 1: a refresh and its frame; 0: the frame alone; 2: the refresh alone
    // (the scene logic and the list models, no drawing).
    const bool moving = state.range(0) != 0;
    const bool drawing = state.range(0) != 2;
    int frame = 0;
    for (auto _ : state) {
        if (moving)
            host.refresh(rig.trackers(++frame));
        if (drawing) {
            const QImage image = host.grabFramebuffer();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    state.counters["objects"] = double(rig.objects.size());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StageFrame2000Objects)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// Drawn through OpenGL under tests/support/run-gl's virtual X server.
[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({.windowSystem = true});
