// The Follow Show tick over a take with 10,000 recorded cues (lighting on two
// tracks, QLab, Millumin, Pixera, disguise and cues of systems never fired),
// as the playhead publishes 12 times a second: per tick the due-cue pass over
// the whole list, with the links replaced by counters. Also the show-state
// chase after a seek into the middle of the take, and the tick while Follow
// Show is off (what every playhead change costs the rest of the time).
#include "playback/FollowShowController.h"

#include <benchmark/benchmark.h>

#include <QUuid>

#include <cmath>

using namespace corvallet;

namespace {

constexpr int kCues = 10000;
constexpr double kTakeSeconds = 3 * 3600;

QList<CueEvent> benchCues()
{
    static const CueSource kinds[] = {CueSource::eos,      CueSource::grandMA3, CueSource::qlab,
                                      CueSource::millumin, CueSource::pixera,   CueSource::disguise,
                                      CueSource::automation};
    QList<CueEvent> cues;
    cues.reserve(kCues);
    for (int i = 0; i < kCues; ++i) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.source = kinds[i % 7];
        cue.cueNumber = i + 1;
        cue.videoTimestamp = kTakeSeconds * i / kCues;
        cue.eosCueList = 1 + i % 2;
        cue.ma3SequenceNumber = 101;
        if (cue.source == CueSource::millumin)
            cue.uniqueID = QStringLiteral("millumin-col-") + QString::number(i % 40);
        cues.append(cue);
    }
    return cues;
}

struct BenchRig {
    QList<CueEvent> cues = benchCues();
    double now = 0;
    int token = 0;
    bool playing = true;
    long long sends = 0;
    FollowShowController controller;

    BenchRig()
        : controller({[this] { return playing; }, [this] { return now; }, [this] { return token; }}, inputs(),
                     targets())
    {
    }
    FollowShowController::Inputs inputs()
    {
        FollowShowController::Inputs in;
        in.cues = [this] { return cues; };
        in.outputBlockReason = [] { return std::optional<QString>(); };
        return in;
    }
    FollowShowTargets targets()
    {
        FollowShowTargets t;
        t.sendConsoleGo = [this](const CueEvent&) { return ++sends > 0; };
        t.fireQLabCue = [this](const CueEvent&) { return ++sends > 0; };
        t.launchMilluminColumn = [this](qint64) { return ++sends > 0; };
        t.firePixeraCue = [this](std::optional<double>, const QString&, bool) { return ++sends > 0; };
        t.sendDisguiseShowControl = [this](const QString&, const QString&) { return ++sends > 0; };
        return t;
    }
};

void FollowShowTick(benchmark::State& state)
{
    BenchRig rig;
    rig.controller.alertEnableAndDontWarnAgain();
    for (auto _ : state) {
        rig.now += 1.0 / 12;
        if (rig.now >= kTakeSeconds)
            rig.now = 0, ++rig.token;
        rig.controller.fireRecordedCuesOnTick(rig.now);
    }
    state.counters["cues"] = kCues;
    state.counters["sends"] = double(rig.sends);
}
BENCHMARK(FollowShowTick)->Unit(benchmark::kMicrosecond);

void FollowShowChaseAfterSeek(benchmark::State& state)
{
    BenchRig rig;
    rig.controller.alertEnableAndDontWarnAgain();
    int n = 0;
    for (auto _ : state) {
        ++rig.token;
        rig.now = std::fmod(1234.5 + 997.3 * ++n, kTakeSeconds);
        rig.controller.fireRecordedCuesOnTick(rig.now);
    }
    state.counters["cues"] = kCues;
}
BENCHMARK(FollowShowChaseAfterSeek)->Unit(benchmark::kMicrosecond);

void FollowShowTickWhileOff(benchmark::State& state)
{
    BenchRig rig;
    for (auto _ : state) {
        rig.now += 1.0 / 12;
        rig.controller.fireRecordedCuesOnTick(rig.now);
    }
}
BENCHMARK(FollowShowTickWhileOff)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
