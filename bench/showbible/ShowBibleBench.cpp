// The show bible's matching of 500 carried-over notes to 2,000 local takes,
// and the grouping of those notes, as the sheet runs them on each opening.
#include "showbible/ShowBibleLists.h"

#include <benchmark/benchmark.h>

namespace {

using namespace corvallet;

// Times the matching and the grouping on generated notes and takes. Both lists count their dates
// from this one moment, so notes and takes fall on comparable days, and both are built before the
// timed loops.
const QDateTime kBenchStart = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

QList<OutstandingBibleNote> showBibleBenchNotes(int count)
{
    QList<OutstandingBibleNote> notes;
    for (int i = 0; i < count; ++i) {
        OutstandingBibleNote item;
        item.note.id = QUuid::createUuid();
        item.note.text = QStringLiteral("Note %1").arg(i);
        item.note.wallClock = kBenchStart.addSecs(i * 37);
        // Spreads the notes over 50 days, up to 2 seconds off the exact time. Note 52 gets 2 days
        // and 1 second (172,801 s) and the label "Preview 2".
        item.recordingDate = kBenchStart.addSecs((i % 50) * 86'400 + (i % 3));
        item.recordingLabel = QStringLiteral("Preview %1").arg(i % 50);
        notes.append(item);
    }
    return notes;
}

QList<BibleJump::Candidate> showBibleBenchCandidates(int count)
{
    QList<BibleJump::Candidate> candidates;
    for (int i = 0; i < count; ++i)
        candidates.append({kBenchStart.addSecs(i * 43'200), QStringLiteral("/shows/take_%1.mov").arg(i)});
    return candidates;
}

void BM_MatchNoteFiles(benchmark::State& state)
{
    const auto notes = showBibleBenchNotes(500);
    const auto candidates = showBibleBenchCandidates(2000);
    for (auto _ : state)
        benchmark::DoNotOptimize(ShowBibleLists::matchNoteFiles(notes, candidates));
}
BENCHMARK(BM_MatchNoteFiles)->Unit(benchmark::kMillisecond);

void BM_OutstandingGroups(benchmark::State& state)
{
    const auto notes = showBibleBenchNotes(500);
    for (auto _ : state)
        benchmark::DoNotOptimize(ShowBibleLists::outstandingGroups(notes));
}
BENCHMARK(BM_OutstandingGroups)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
