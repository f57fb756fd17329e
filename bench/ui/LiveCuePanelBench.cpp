// The live cue panel during a long take: main-thread time of one whole
// refresh (every list recomputed and the visible lane rebuilt) at 1,000 and
// 10,000 items, against the refresh after one appended cue (the all list
// inserts one row in place). The cue simulator's LTC generator: main-thread
// time of one tick with the real timecode manager and subscribers on its
// change signals, and how late its ticks run while the GUI thread is busy.

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "cuesimulator/CueSimulator.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/cuepanels/LiveCuePanel.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace corvallet;

namespace {

struct PanelRig {
    QTemporaryDir dir;
    ManualScheduler scheduler;
    UserDefaults defaults{dir.filePath(QStringLiteral("d.json"))};
    AppState state{defaults, scheduler};
    CueManager cues{scheduler};
    LiveCuePanel panel{cues, state, defaults, &scheduler};
    QList<CueEvent> list;

    explicit PanelRig(int items)
    {
        QList<NoteEvent> notes;
        for (int i = 0; i < items; ++i) {
            if (i % 10 == 9) {
                NoteEvent note;
                note.id = QUuid::createUuid();
                note.videoTimestamp = i;
                note.text = QStringLiteral("Late");
                notes.append(note);
                continue;
            }
            CueEvent cue;
            cue.id = QUuid::createUuid();
            cue.source = i % 3 ? CueSource::eos : CueSource::qlab;
            cue.cueNumber = i;
            cue.videoTimestamp = i;
            list.append(cue);
        }
        cues.setCues(list);
        cues.setNotes(notes);
        panel.setLane(LiveCuePanel::Lane::all);
        panel.resize(320, 900);
        panel.show();
        QApplication::processEvents();
    }
};

void BM_LiveCuePanelWholeRefresh(benchmark::State& state)
{
    PanelRig rig(int(state.range(0)));
    for (auto _ : state)
        rig.panel.refresh();
    state.counters["items"] = double(state.range(0));
}
BENCHMARK(BM_LiveCuePanelWholeRefresh)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LiveCuePanelOneAppendedCue(benchmark::State& state)
{
    PanelRig rig(int(state.range(0)));
    double t = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.source = CueSource::eos;
        cue.videoTimestamp = ++t;
        rig.list.append(cue);
        state.ResumeTiming();
        rig.cues.setCues(rig.list);  // the manager publishes, the panel refreshes
    }
}
BENCHMARK(BM_LiveCuePanelOneAppendedCue)->Arg(1000)->Arg(10000)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_GeneratorTick(benchmark::State& state)
{
    ManualScheduler scheduler;
    NetworkTimecodeManager timecode;
    int seen = 0;
    // Subscribers as the application has them: the clock, the source choice, views.
    for (int i = 0; i < 8; ++i) {
        QObject::connect(&timecode, &NetworkTimecodeManager::ltcTimecodeChanged, [&] { ++seen; });
        QObject::connect(&timecode, &NetworkTimecodeManager::ltcStatusChanged, [&] { ++seen; });
    }
    CueSimulator sim(scheduler);
    QObject::connect(&sim, &CueSimulator::tcNowChanged, [&] { ++seen; });
    sim.startTimecode(QStringLiteral("01:00:00:00"), 29.97, true, LTCStatus::locked, &timecode);
    const auto period = CueSimulator::tickPeriod(29.97);
    for (auto _ : state)
        scheduler.advance(period);
    benchmark::DoNotOptimize(seen);
    sim.stopTimecode(&timecode, true);
}
BENCHMARK(BM_GeneratorTick)->Unit(benchmark::kMicrosecond);

// Real time on the main thread's scheduler with the GUI thread kept busy by
// 5 ms blocks of work: the lateness of each tick against its 1.5-per-frame
// period (the frame count follows the clock, so a late tick skips frames
// instead of drifting).
void BM_GeneratorLatenessUnderLoad(benchmark::State& state)
{
    NetworkTimecodeManager timecode;
    CueSimulator sim(mainThreadScheduler());
    double worst = 0;
    double total = 0;
    int ticks = 0;
    auto last = monotonicNow();
    QObject::connect(&sim, &CueSimulator::tcNowChanged, [&] {
        const auto now = monotonicNow();
        const double late = Clock::toSeconds(now - last) * 1000 - 1000.0 / (25 * 1.5);
        if (ticks > 0) {
            worst = std::max(worst, late);
            total += late;
        }
        last = now;
        ++ticks;
    });
    for (auto _ : state) {
        sim.startTimecode(QStringLiteral("01:00:00:00"), 25, false, LTCStatus::locked, &timecode);
        const auto end = monotonicNow() + std::chrono::seconds(2);
        while (monotonicNow() < end) {
            const auto busy = monotonicNow() + std::chrono::milliseconds(5);
            while (monotonicNow() < busy) {
            }
            QApplication::processEvents();
        }
        sim.stopTimecode(&timecode, true);
    }
    state.counters["worst_late_ms"] = worst;
    state.counters["mean_late_ms"] = ticks > 1 ? total / (ticks - 1) : 0;
}
BENCHMARK(BM_GeneratorLatenessUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
