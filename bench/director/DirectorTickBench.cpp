// The director screens per display frame, against one 60 Hz frame (16.7 ms):
// NOW, NEXT, the countdown and a timecode mapped to file time over a take of
// 5,000 cues, 500 notes and 20 timecode segments (and the lists' rebuild per
// revision beside it); and the cloud director's strip with 2,000 beats
// painted into a 1600 x 140 image; and the director timeline painted for one
// frame with every mark.
#include "director/CloudLiveTiming.h"
#include "director/DirectorBeats.h"
#include "director/DirectorTimecode.h"
#include "ui/director/DirectorCloudLivePanel.h"
#include "ui/director/DirectorParts.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace corvallet;

// The made-up recording that BM_DirectorTick, BM_DirectorRebuild and BM_DirectorTimelineFrame
// share. The sections and the map's segments describe the same 20 stretches and have to agree on
// their start times.
struct Take {
    QList<CueEvent> cues;
    QList<NoteEvent> notes;
    QList<LTCSection> sections;
    DirectorTimecodeMap map;
};

// Every value but the ids follows from the loop index, so runs get the same layout. Cues end at
// 4999 * 1.4 = 6998.6 s and notes at 499 * 14 = 6986 s.
Take makeTake()
{
    Take take;
    for (int i = 0; i < 5000; ++i) {
        CueEvent c;
        c.id = QUuid::createUuid();
        c.cueNumber = i + 1;
        c.videoTimestamp = i * 1.4;
        c.source = i % 4 == 0 ? CueSource::qlab : CueSource::eos;
        take.cues.append(c);
    }
    for (int i = 0; i < 500; ++i) {
        NoteEvent n;
        n.id = QUuid::createUuid();
        n.videoTimestamp = i * 14.0;
        n.text = QStringLiteral("note %1").arg(i);
        // Every fifth note, one per 70 s, becomes a cuepoint anchored to the video: 100 of the
        // 500.
        if (i % 5 == 0) {
            n.markerKind = MarkerKind::cuepoint;
            n.anchorMode = MarkerAnchor::video;
        }
        take.notes.append(n);
    }
    take.map.frameRate = 25;
    // Each section lasts 340 s of a 350 s step, leaving 10 s without timecode before the next one.
    for (int s = 0; s < 20; ++s) {
        LTCSection section;
        section.startTime = s * 350.0;
        section.endTime = s * 350.0 + 340.0;
        take.sections.append(section);
        TimecodeSegment segment;
        segment.startTime = section.startTime;
        // The hour tells the segments apart: s = 9 starts at 3150 s with 19:00:00:00. The end
        // text, 5 min 40 s later, matches the section's 340 s.
        segment.startLTC = QStringLiteral("%1:00:00:00").arg(10 + s, 2, 10, QLatin1Char('0'));
        segment.endLTC = QStringLiteral("%1:05:40:00").arg(10 + s, 2, 10, QLatin1Char('0'));
        take.map.segments.append(segment);
    }
    return take;
}

void BM_DirectorTick(benchmark::State& state)
{
    const Take take = makeTake();
    DirectorBeats beats;
    // Built once outside the timed loop, so the tick figure holds lookups only; BM_DirectorRebuild
    // times this call.
    beats.rebuild(take.cues, take.notes, {}, {});
    double playhead = 0;
    for (auto _ : state) {
        // One step is a 60 Hz frame. Going back to 0 once past 6900 s keeps cues and notes ahead
        // of the playhead, so the "next" lookups don't run off the end of the lists.
        playhead = playhead > 6900 ? 0 : playhead + 1.0 / 60;
        // DoNotOptimize keeps the compiler from dropping calls whose results are otherwise unused.
        benchmark::DoNotOptimize(beats.currentBeatIndex(playhead));
        benchmark::DoNotOptimize(beats.nextBeat(playhead, take.sections));
        benchmark::DoNotOptimize(beats.nextCountdownText(playhead, take.sections));
        benchmark::DoNotOptimize(beats.nextNote(playhead));
        // This text lies in the segment of s = 9, at 3 min 12 s and 5 frames, which is 192.2 s in
        // at 25 fps.
        benchmark::DoNotOptimize(take.map.videoTimeForTimecodeText(u"19:03:12:05"));
    }
}
BENCHMARK(BM_DirectorTick)->Unit(benchmark::kMicrosecond);

void BM_DirectorRebuild(benchmark::State& state)
{
    const Take take = makeTake();
    DirectorBeats beats;
    for (auto _ : state) {
        beats.rebuild(take.cues, take.notes, {}, {});
        benchmark::DoNotOptimize(beats.beats().size());
    }
}
BENCHMARK(BM_DirectorRebuild)->Unit(benchmark::kMillisecond);

void BM_CloudStripFrame(benchmark::State& state)
{
    QList<CloudLiveTiming::Beat> beats;
    // Beats sit 3 s apart from 36000 s, so the last is at 41997 s.
    for (int i = 0; i < 2000; ++i)
        beats.append({QString::number(i + 1), QString(), 36000.0 + i * 3.0, i % 7 == 0});
    CloudDirectorStrip::Inputs inputs;
    // Converted before the loop, so only the painting is timed.
    inputs.beats = CloudLiveTiming::timedBeats(beats);
    QImage image(1600, 140, QImage::Format_ARGB32_Premultiplied);
    double position = 36000;
    for (auto _ : state) {
        // Starts on the first beat and never wraps; about 360,000 iterations would pass before it
        // left the last beat behind.
        position += 1.0 / 60;
        inputs.position = position;
        image.fill(Qt::black);
        // The painter ends with the loop body, before the next fill writes to the same image.
        QPainter painter(&image);
        CloudDirectorStrip::paint(painter, image.size(), inputs);
    }
}
BENCHMARK(BM_CloudStripFrame)->Unit(benchmark::kMillisecond);

// The director's timeline painted for one display frame while playing: the
// window, the ruler through the screen's cache, 5,000 cue marks, 500 note
// dots, 20 section bands and 200 cuepoint chips, at zoom 1 and zoomed.
void BM_DirectorTimelineFrame(benchmark::State& state)
{
    const Take take = makeTake();
    // Declared before the timeline, which is handed it, so it is destroyed after it. It also lives
    // across iterations, so later frames can find what earlier ones left in it.
    DirectorRulerCache cache;
    DirectorTimeline timeline(cache);
    timeline.resize(1600, 64);
    // Longer than everything placed below: the last chip is at 199 * 36 = 7164 s and the last band
    // ends at 7140 s.
    timeline.setDuration(7200);
    QList<double> marks;
    for (const CueEvent& cue : take.cues)
        marks.append(cue.videoTimestamp);
    timeline.setCueMarks(marks);
    QList<std::pair<double, QColor>> dots;
    for (const NoteEvent& note : take.notes)
        dots.append({note.videoTimestamp, QColor(255, 200, 0)});
    timeline.setNoteDots(dots);
    QList<DirectorTimeline::Band> bands;
    for (int s = 0; s < 20; ++s)
        bands.append({s * 360.0, s * 360.0 + 300, QStringLiteral("Scene %1").arg(s + 1)});
    timeline.setBands(bands);
    QList<DirectorTimeline::Chip> chips;
    for (int c = 0; c < 200; ++c)
        chips.append({c * 36.0, QStringLiteral("Go %1").arg(c + 1)});
    timeline.setCuepointChips(chips);
    timeline.setZoom(double(state.range(0)));
    // Takes its size from the timeline, so it must come after the resize.
    QImage image(timeline.size(), QImage::Format_ARGB32_Premultiplied);
    double playhead = 0;
    for (auto _ : state) {
        // Wraps past 7100 s, so the playhead stays inside the 7200 s duration.
        playhead = playhead > 7100 ? 0 : playhead + 1.0 / 60;
        timeline.setPlayhead(playhead);
        image.fill(Qt::black);
        timeline.render(&image);
    }
}
BENCHMARK(BM_DirectorTimelineFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
