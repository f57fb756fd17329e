// The cue list's derived list at 5,000 cues: one keystroke in the search
// field (the key changes, so sort, filter, sections and track chips run again)
// and a redraw that keeps the key (nothing runs).
#include "cues/CueListDisplay.h"

#include <benchmark/benchmark.h>

namespace {

using namespace corvallet;

CueListDisplay::Inputs cueListBenchInputs(int count)
{
    CueListDisplay::Inputs in;
    // One revision serves the whole list and is not touched again, so in the keystroke run the
    // search text is the only input that changes.
    in.cueLoadRevision = QUuid::createUuid();
    for (int i = 0; i < count; ++i) {
        CueEvent c;
        c.id = QUuid::createUuid();
        c.source = i % 5 == 0 ? CueSource::qlab : CueSource::eos;
        c.eosCueList = 1 + i % 3;
        c.cueNumber = i + 1;
        // Timestamps fall as the index rises, so a sort by time has to reverse the list: with
        // 5,000 cues the first is at 7500 s and the last at 1.5 s.
        c.videoTimestamp = (count - i) * 1.5;
        c.cueLabel = QStringLiteral("[%1] Scene %2 wash").arg(i % 40).arg(i);
        c.ltcTimecode = QStringLiteral("%1:%2:%3:00")
                            .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                            .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(i % 60, 2, 10, QLatin1Char('0'));
        in.cues.append(c);
    }
    // Four back-to-back hours. By timestamp, 5,000 cues reach 300 s into Act 3 and leave Act 4
    // empty.
    for (int s = 0; s < 4; ++s)
        in.sections.append({QUuid::createUuid(), QStringLiteral("Act %1").arg(s + 1), s * 3600.0, (s + 1) * 3600.0,
                            QStringLiteral("#FFFFFF")});
    return in;
}

void BM_CueListKeystroke(benchmark::State& state)
{
    CueListDisplay::Inputs in = cueListBenchInputs(int(state.range(0)));
    CueListDisplay display;
    const QString typed = QStringLiteral("scene 12");
    int n = 0;
    for (auto _ : state) {
        // Types the eight characters one at a time and then starts over: "s", "sc", up to "scene
        // 12", then "s" again. Neighbouring passes never share a text, so no update can reuse the
        // previous result.
        in.searchText = typed.left(1 + n++ % typed.size());
        display.update(in);
        benchmark::DoNotOptimize(display.displayCues().size());
    }
}
BENCHMARK(BM_CueListKeystroke)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_CueListRedrawSameKey(benchmark::State& state)
{
    const CueListDisplay::Inputs in = cueListBenchInputs(int(state.range(0)));
    CueListDisplay display;
    // This first update does the full work outside the timing, so each pass in the loop meets a
    // key already seen.
    display.update(in);
    for (auto _ : state)
        benchmark::DoNotOptimize(display.update(in));
}
BENCHMARK(BM_CueListRedrawSameKey)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
