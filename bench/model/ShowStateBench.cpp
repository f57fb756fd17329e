// The show state a surface asks for on every frame: the phase the fires reach
// over the show's markers, then its banner. A show of 2,000 lighting fires
// and 10 intervals (22 markers), asked once per frame; the figure to hold is
// the 60 fps frame, 16.7 ms, against the time of one ask.
#include "model/ShowStateCalculator.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QTimeZone>

using namespace corvallet;

namespace {

struct Show {
    QList<ShowStateCalculator::Marker> markers;
    QList<ShowStateCalculator::CueFire> fires;
    QDateTime now;
};

// Cues 1 ... 2,000 fired 6 s apart; the show starts on cue 1, interval n runs
// from cue 180n to cue 180n + 5, the show ends on cue 2,000. `firesSoFar`
// of them have fired (the phase lands wherever that is).
Show makeShow(int firesSoFar)
{
    Show show;
    QList<ShowIntervalTiming> intervals;
    for (int n = 1; n <= 10; ++n) {
        ShowIntervalTiming interval;
        interval.startCue = 180.0 * n;
        interval.endCue = 180.0 * n + 5;
        interval.durationSeconds = 900;
        intervals.append(interval);
    }
    show.markers = ShowStateCalculator::markers(1.0, intervals, 2000.0);
    const QDateTime start(QDate(2026, 3, 14), QTime(19, 30), QTimeZone::utc());
    for (int cue = 1; cue <= firesSoFar; ++cue)
        show.fires.append({double(cue), start.addSecs(6 * (cue - 1))});
    show.now = start.addSecs(6 * firesSoFar + 3);
    return show;
}

void BM_PhaseAndDisplayPerFrame(benchmark::State& state)
{
    const Show show = makeShow(int(state.range(0)));
    for (auto _ : state) {
        const ShowPhase phase = ShowStateCalculator::phase(true, std::nullopt, show.markers, show.fires);
        ShowStateDisplay display = ShowStateCalculator::display(phase, show.now, 10);
        benchmark::DoNotOptimize(display);
    }
    state.counters["fires"] = double(show.fires.size());
    state.counters["markers"] = double(show.markers.size());
}
// 2,000 fires (the show's end); 1,085 (inside interval 6); 0 (pre-show).
BENCHMARK(BM_PhaseAndDisplayPerFrame)->Arg(2000)->Arg(1085)->Arg(0)->Unit(benchmark::kMicrosecond);

// The pre-show countdown overlays draw in its place.
void BM_PreshowCountdownPerFrame(benchmark::State& state)
{
    const QDateTime now(QDate(2026, 3, 14), QTime(18, 45), QTimeZone::utc());
    const std::optional<QDateTime> curtain = now.addSecs(2700);
    for (auto _ : state) {
        ShowStateDisplay display = ShowStateCalculator::preshowCountdown(curtain, now);
        benchmark::DoNotOptimize(display);
    }
}
BENCHMARK(BM_PreshowCountdownPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
