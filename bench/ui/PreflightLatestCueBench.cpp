// The show-ready check's last cue per source at its once-a-second rebuild:
// one pass over a long take's 100,000 cues from six sources, then the sort.
#include "ui/sessions/PreflightChecks.h"

#include <benchmark/benchmark.h>

namespace {

using namespace corvallet;

void BM_PreflightLatestCues(benchmark::State& state)
{
    const QList<CueSource> sources{CueSource::eos, CueSource::grandMA3, CueSource::qlab,
                                   CueSource::millumin, CueSource::pixera, CueSource::theatreMix};
    QList<CueEvent> cues;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < int(state.range(0)); ++i) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.source = sources[i % sources.size()];
        cue.cueNumber = i + 1;
        cue.cueLabel = QStringLiteral("Scene %1").arg(i);
        cue.wallClockTime = start.addMSecs(i * 250);
        cues.append(cue);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(preflight::latestCues(cues).size());
}
BENCHMARK(BM_PreflightLatestCues)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
