// The playback timeline with a three-hour take holding 10,000 lighting cues,
// 2,000 notes, 500 media spans and a 4,000-bin overview, 1,400 points wide:
// main-thread time to paint one whole frame of the lanes, zoomed out (every
// cue a tick) and zoomed in 50 times (a few blocks); one frame after a clock
// update of the player (only the rows showing the play position); and one
// playhead frame while playing (the lanes come from the cached picture). Then the scrub gesture: sideways
// wheel events through the application's event delivery to the timeline's
// wheel monitor and its trackpad catcher, in events per second of main-thread
// CPU.

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "ui/timeline/TimelinePlayheadLayer.h"
#include "ui/timeline/TimelineScrubber.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "MainThreadCpu.h"

#include <benchmark/benchmark.h>

using namespace corvallet;

namespace {

constexpr double kDuration = 3 * 3600;

TimelineScrubberInputs bigTake()
{
    TimelineScrubberInputs in;
    in.duration = kDuration;
    in.fps = 25;
    in.onSeek = [](double) {};
    for (int i = 0; i < 10'000; ++i) {
        CueEvent c;
        c.id = QUuid::createUuid();
        c.videoTimestamp = kDuration * i / 10'000.0;
        c.cueNumber = i + 1 - (i % 97 == 0 ? 2 : 0);
        c.source = CueSource::grandMA3;
        c.ma3SequenceNumber = 1 + (i % 3);
        in.cues.append(c);
    }
    for (int i = 0; i < 2'000; ++i) {
        NoteEvent n;
        n.id = QUuid::createUuid();
        n.videoTimestamp = kDuration * i / 2'000.0 + 1.3;
        n.text = QStringLiteral("Note");
        n.category = static_cast<NoteCategory>(i % 12);
        in.notes.append(n);
    }
    for (int i = 0; i < 500; ++i) {
        CueEvent c;
        c.id = QUuid::createUuid();
        c.videoTimestamp = kDuration * i / 500.0;
        c.endVideoTimestamp = c.videoTimestamp + 40;
        c.source = CueSource::qlab;
        c.cueNumber = i;
        c.cueLabel = QStringLiteral("Projection");
        in.mediaSpans.append(c);
    }
    in.waveformBins = QList<float>(4000, 0.4f);
    for (int i = 0; i < 4000; i += 7)
        in.waveformBins[i] = 0.9f;
    return in;
}

struct Fixture {
    QTemporaryDir dir;
    UserDefaults defaults{QDir(dir.path()).filePath(QStringLiteral("d.json"))};
    ManualScheduler scheduler;
    TimelineScrubber timeline{defaults, scheduler};
    TimelineScrubberInputs in = bigTake();
    QImage target;

    explicit Fixture(double zoom)
    {
        in.currentTime = kDuration / 2;
        timeline.setInputs(in);
        timeline.resize(1400, timeline.height());
        timeline.setAttribute(Qt::WA_DontShowOnScreen, true);
        timeline.show();
        QApplication::processEvents();
        if (zoom > 1)
            timeline.zoomBy(zoom);
        target = QImage(timeline.size(), QImage::Format_ARGB32_Premultiplied);
    }
};

// `whole`: the take's content changed (a new loop point here), so every
// lane is drawn again; otherwise only the play position moved, which
// redraws the ruler, the waveform rows and the time labels.
void paintFrames(benchmark::State& state, double zoom, bool whole)
{
    Fixture f(zoom);
    double cpu = 0;
    double frames = 0;
    for (auto _ : state) {
        f.in.currentTime += 0.04;
        if (whole)
            f.in.loopIn = f.in.loopIn ? std::nullopt : std::optional<double>(kDuration / 3);
        f.timeline.setInputs(f.in);
        const double start = bench::mainThreadCpuSeconds();
        QPainter p(&f.target);
        f.timeline.render(&p);
        p.end();
        cpu += bench::mainThreadCpuSeconds() - start;
        frames += 1;
    }
    state.counters["frame_cpu_ms"] = cpu / frames * 1e3;
}

void BM_TimelineWholeFrameZoomedOut(benchmark::State& state)
{
    paintFrames(state, 1, true);
}
BENCHMARK(BM_TimelineWholeFrameZoomedOut)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_TimelineWholeFrameZoomedIn(benchmark::State& state)
{
    paintFrames(state, 50, true);
}
BENCHMARK(BM_TimelineWholeFrameZoomedIn)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_TimelineClockFrameZoomedOut(benchmark::State& state)
{
    paintFrames(state, 1, false);
}
BENCHMARK(BM_TimelineClockFrameZoomedOut)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_TimelineClockFrameZoomedIn(benchmark::State& state)
{
    paintFrames(state, 50, false);
}
BENCHMARK(BM_TimelineClockFrameZoomedIn)->Iterations(40)->Unit(benchmark::kMillisecond);

// One display frame while playing: only the playhead's strip is painted, the
// lanes under it coming from the cached picture.
void BM_TimelinePlayheadFrame(benchmark::State& state)
{
    Fixture f(1);
    f.in.isPlaying = true;
    f.timeline.setInputs(f.in);
    QApplication::processEvents();
    double cpu = 0;
    double frames = 0;
    for (auto _ : state) {
        const double start = bench::mainThreadCpuSeconds();
        f.scheduler.advance(std::chrono::milliseconds(300));  // far enough to move a point
        f.timeline.repaint(f.timeline.playheadLayer()->geometry());
        cpu += bench::mainThreadCpuSeconds() - start;
        frames += 1;
    }
    state.counters["frame_cpu_ms"] = cpu / frames * 1e3;
}
BENCHMARK(BM_TimelinePlayheadFrame)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_ScrubGestureEvents(benchmark::State& state)
{
    Fixture f(1);
    TrackpadScrubConfig config;
    config.isEnabled = [] { return true; };
    config.playhead = [] { return kDuration / 2; };
    config.duration = [] { return kDuration; };
    double last = 0;
    config.perform = [&last](const TrackpadScrubAction& a) { last = a.to; };
    f.in.trackpadScrub = config;
    f.timeline.setInputs(f.in);
    const QPointF at(700, 40);
    const QPointF global = f.timeline.mapToGlobal(at);
    double cpu = 0;
    double events = 0;
    for (auto _ : state) {
        const double start = bench::mainThreadCpuSeconds();
        for (int i = 0; i < 1000; ++i) {
            QWheelEvent ev(at, global, QPoint(), QPoint(i % 2 ? 24 : -12, 0), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            QApplication::sendEvent(&f.timeline, &ev);
        }
        cpu += bench::mainThreadCpuSeconds() - start;
        events += 1000;
    }
    benchmark::DoNotOptimize(last);
    state.counters["events_per_cpu_second"] = events / cpu;
}
BENCHMARK(BM_ScrubGestureEvents)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
