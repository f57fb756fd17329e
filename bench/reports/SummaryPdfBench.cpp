// The session summary PDF of a long show: 2,000 lighting cues, each with its
// still as the page shows it (loaded at thumbnail size from 1080p JPEGs), and
// 200 notes; main-thread time to render the document, and its size in bytes.

#include "reports/SessionSummaryPdf.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvallet;

namespace {

// Builds one long show in a temporary folder and times two stages of its summary on it: rendering
// the PDF from a view already in memory, and loading the stills back from disk. The constructor
// fills the view and writes the JPEGs before it loads them. Each benchmark keeps its own static
// instance, so this set-up runs once per benchmark, before the timed loop. The folder has to live
// as long as the view, because the loading benchmark reads it again on every iteration.
struct SummaryBenchShow {
    QTemporaryDir folder;
    SessionSummaryPDFView view;

    SummaryBenchShow()
    {
        const QString movie = folder.filePath(QStringLiteral("Gala.mov"));
        const QString stills = folder.filePath(QStringLiteral("Gala_snapshots"));
        QDir().mkpath(stills);
        QImage frame(1920, 1080, QImage::Format_RGB32);
        const QDateTime start(QDate(2025, 3, 7), QTime(19, 30));
        for (int i = 0; i < 2000; ++i) {
            CueEvent cue;
            cue.cueNumber = i + 1;
            cue.source = CueSource::eos;
            cue.eosCueList = 1;
            cue.pageNumber = 1;
            cue.videoTimestamp = i * 5.0;
            // Cue 2,000 falls 1999 * 5 = 9,995 seconds after 19:30, at 22:16:35 the same evening.
            cue.wallClockTime = start.addSecs(i * 5);
            cue.cueLabel = QStringLiteral("Cue %1 look").arg(i + 1);
            view.cues.append(cue);
            if (i < 50) {  // fifty distinct stills; the rest reuse their pictures by name
                // The last still has hue 49 * 7 = 343, so the fifty hues never wrap round and no
                // two stills share a colour.
                frame.fill(QColor::fromHsv((i * 7) % 360, 200, 200));
                frame.save(QDir(stills).filePath(QStringLiteral("cue_1_%1_00.00.00.00.jpg").arg(i + 1)), "JPG", 80);
            }
        }
        for (int i = 0; i < 200; ++i) {
            NoteEvent note;
            note.text = QStringLiteral("Note %1: the follow spot was late on the entrance.").arg(i);
            note.videoTimestamp = i * 30.0;
            view.notes.append(note);
        }
        view.showName = QStringLiteral("Gala");
        view.date = start;
        view.options.includeSnapshots = true;
        view.options.includeCueList = true;
        view.options.includeNotes = true;
        // Runs after the loop has written the stills. Gala.mov itself is never created; only its
        // path is passed.
        view.snapshots = noteSnapshotsForSummary(QUrl::fromLocalFile(movie), true);
    }
};

void BM_SummaryPdf2000Cues(benchmark::State& state)
{
    static SummaryBenchShow show;
    qint64 bytes = 0;
    for (auto _ : state) {
        const std::optional<QByteArray> pdf = renderSessionSummaryPDF(show.view, QStringLiteral("7 Mar 2025 22:41"));
        // A failed render shows as 0 MB in the counter instead of stopping the run.
        bytes = pdf ? pdf->size() : 0;
    }
    state.counters["pdf_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_SummaryPdf2000Cues)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LoadStillsAtThumbnailSize(benchmark::State& state)
{
    static SummaryBenchShow show;
    const QString movie = show.folder.filePath(QStringLiteral("Gala.mov"));
    for (auto _ : state)
        benchmark::DoNotOptimize(noteSnapshotsForSummary(QUrl::fromLocalFile(movie), true));
}
BENCHMARK(BM_LoadStillsAtThumbnailSize)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
