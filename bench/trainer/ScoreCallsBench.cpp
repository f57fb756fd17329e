// Scoring a practice run of 2,000 recorded cues (five departments over three
// hours) against 4,000 presses (a go and a standby per cue, jittered by up to
// 4 s): one press's rescore from scratch (scoreCalls), which has to fit in a
// 60 Hz frame (16.7 ms), and a redraw of the five lane cards that keeps the
// presses (the session controller's cached match) against one that re-matches.
#include "trainer/CallScoring.h"
#include "trainer/CallSessionController.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace corvallet;

constexpr int kCues = 2000;

QList<CueEvent> benchCues()
{
    QList<CueEvent> cues;
    const CueSource sources[] = {CueSource::eos, CueSource::qlab, CueSource::millumin, CueSource::unknown,
                                 CueSource::psn};
    for (int i = 0; i < kCues; ++i) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.videoTimestamp = 5.0 + i * 5.4;  // three hours
        cue.cueNumber = i + 1;
        cue.source = sources[i % 5];
        cues.append(cue);
    }
    return cues;
}

QList<CallerPress> benchPresses(const QList<RecordedCue>& cues)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-4.0, 4.0);
    QList<CallerPress> presses;
    for (const RecordedCue& cue : cues) {
        presses.append(CallerPress{cue.type, cue.time - 6.0 + jitter(random) * 0.5, true, std::nullopt});
        presses.append(CallerPress{cue.type, cue.time + jitter(random), false, std::nullopt});
    }
    return presses;
}

void BM_ScoreCallsOnePress(benchmark::State& state)
{
    const QList<RecordedCue> cues = recordedCues(benchCues(), 1.0);
    const QList<CallerPress> presses = benchPresses(cues);
    const CallScoringConfig config;
    for (auto _ : state)
        benchmark::DoNotOptimize(scoreCalls(cues, presses, config).totalScore);
    state.counters["frame_budget_ms"] = 1000.0 / 60.0;
    state.counters["presses"] = double(presses.size());
}
BENCHMARK(BM_ScoreCallsOnePress)->Unit(benchmark::kMillisecond);

// The lane cards of one redraw: each department's next cue and its latest
// results, with the presses unchanged since the last redraw.
void BM_LaneRedrawSamePresses(benchmark::State& state)
{
    CallSessionController session;
    session.load(benchCues());
    for (const CallerPress& press : benchPresses(session.cues()))
        session.appendPress(press);
    session.recomputeScorecard();
    session.updatePlayhead(5400);
    for (auto _ : state) {
        for (CallType type : allCallTypes())
            benchmark::DoNotOptimize(session.nextCue(type));
        session.recomputeScorecard();
    }
    state.counters["scorings"] = double(session.scoringCount());
}
BENCHMARK(BM_LaneRedrawSamePresses)->Unit(benchmark::kMicrosecond);

// The same redraw right after a press: the run is scored and matched anew.
void BM_LaneRedrawAfterPress(benchmark::State& state)
{
    CallSessionController session;
    session.load(benchCues());
    for (const CallerPress& press : benchPresses(session.cues()))
        session.appendPress(press);
    session.updatePlayhead(5400);
    for (auto _ : state) {
        session.appendPress(CallerPress{CallType::lx, 5400, true, std::nullopt});
        for (CallType type : allCallTypes())
            benchmark::DoNotOptimize(session.nextCue(type));
        session.recomputeScorecard();
    }
}
BENCHMARK(BM_LaneRedrawAfterPress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
