// Paint events of the toolbar meter strip while a take records: three input
// tracks whose levels the audio setup publishes 30 times a second, on a
// scheduler moved in 1/30 s steps (so the figure does not depend on the
// machine's load). Reported per simulated second: paint events of the strip
// (the throttle bounds them to 20) and the main-thread CPU time spent
// delivering, refreshing and painting one second of levels.

#include "appstate/AppState.h"
#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "audio/AudioTrack.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "ui/environment/Environment.h"
#include "ui/mainwindow/ToolbarAudioMeters.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include "MainThreadCpu.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace corvallet;

namespace {

void BM_ToolbarMetersWhileRecording(benchmark::State& state)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    ManualScheduler scheduler;
    AppState appState(defaults, scheduler);
    AudioSetupManager::Options options;
    options.defaults = &defaults;
    options.mainScheduler = &scheduler;
    options.audioSystem = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{});
    options.devicePollInterval = std::chrono::nanoseconds(0);
    options.meterTickInterval = std::chrono::nanoseconds(0);
    options.log = [](const QString&, const QString&, const QString&) {};
    options.testToneSpeech = [](const QString&) { return std::vector<float>{}; };
    AudioSetupManager audioSetup(options);
    QList<AudioTrack> tracks;
    for (int i = 0; i < 3; ++i) {
        AudioTrack track;
        track.id = QUuid::createUuid();
        track.name = QStringLiteral("Track %1").arg(i + 1);
        tracks.append(track);
    }
    audioSetup.setTracks(tracks);
    appState.setRecording(true);
    Environment environment;
    environment.appState = &appState;
    ToolbarAudioMeters meters(environment, audioSetup);
    meters.resize(meters.sizeHint());
    meters.show();
    QApplication::processEvents();

    constexpr int kFramesPerSecond = 30;
    int frame = 0;
    double cpu = 0;
    int paints = 0;
    int seconds = 0;
    for (auto _ : state) {
        const int paintsBefore = meters.paintCount();
        const double cpuBefore = bench::mainThreadCpuSeconds();
        for (int i = 0; i < kFramesPerSecond; ++i, ++frame) {
            const float phase = float(frame) * 0.21f;
            audioSetup.meters().setTrackLevels({0.5f + 0.45f * std::sin(phase), 0.4f + 0.3f * std::sin(phase * 1.7f),
                                                0.8f + 0.2f * std::sin(phase * 0.6f)});
            scheduler.advance(std::chrono::nanoseconds(1'000'000'000 / kFramesPerSecond));
            QApplication::processEvents();
        }
        cpu += bench::mainThreadCpuSeconds() - cpuBefore;
        paints += meters.paintCount() - paintsBefore;
        ++seconds;
    }
    state.counters["paints_per_second"] = double(paints) / std::max(1, seconds);
    state.counters["cpu_ms_per_second"] = cpu * 1000.0 / std::max(1, seconds);
}

BENCHMARK(BM_ToolbarMetersWhileRecording)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
