// A notes reel of 20 notes from one 60 s 1280x720p25 take (H.264, Program,
// Audience and LTC tracks, made once by ffmpeg), every other note with a
// drawing, 1 s before and 1.5 s after each note (a 50 s reel):
// - the reel exporter: one pass over the 20 stretches, card and drawing
//   blended into each picture, HEVC at the source's bit rate with the
//   data-rate limit, the programme track as AAC;
// - the ffmpeg tool doing the same job the usual way: each stretch an input
//   of its own (`-ss -t -i`), the same card and drawing as a picture
//   overlaid on it, all stretches joined with `concat` and encoded by libx265
//   at the same rate and limits, `-tag:v hvc1`, AAC.
// Media seconds per wall second, CPU seconds and peak resident memory; for
// ffmpeg those of its own process (wait4).
#include "export/ExportEncoderChoice.h"
#include "export/NotesReelExporter.h"
#include "ui/notes/AnnotationDrawing.h"
#include "ExportBenchChild.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace corvallet;

namespace {

constexpr double kReelTakeSeconds = 60;
constexpr int kReelNotes = 20;
constexpr double kReelBefore = 1.0;
constexpr double kReelAfter = 1.5;
constexpr int kReelWidth = 1280;
constexpr int kReelHeight = 720;

struct ReelBenchTake {
    QTemporaryDir folder;
    QString take;
    QList<NotesReelEntry> entries;

    ReelBenchTake()
    {
        take = folder.filePath(QStringLiteral("take.mp4"));
        const QString seconds = QString::number(kReelTakeSeconds);
        QProcess::execute(
            QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral("testsrc2=s=%1x%2:r=25:d=%3").arg(kReelWidth).arg(kReelHeight).arg(seconds), "-f", "lavfi",
             "-i", "sine=f=440:r=48000:d=" + seconds, "-f", "lavfi", "-i", "sine=f=660:r=48000:d=" + seconds, "-f",
             "lavfi", "-i", "sine=f=1000:r=48000:d=" + seconds, "-map", "0", "-map", "1", "-map", "2", "-map", "3",
             "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", take});
        for (int i = 0; i < kReelNotes; ++i) {
            NotesReelEntry entry;
            entry.time = 2.5 + 3.0 * i;
            entry.text = QStringLiteral("Note %1: the follow spot picks up late on the entrance").arg(i + 1);
            entry.department = QStringLiteral("Lighting");
            entry.colour = QColor(QStringLiteral("#ffd60a"));
            entry.timeLabel = QStringLiteral("10:00:%1:00").arg(int(entry.time), 2, 10, QLatin1Char('0'));
            if (i % 2 == 0)
                entry.annotation = {AnnotationShape::line({0.2, 0.2}, {0.6, 0.5})};
            entries.append(entry);
        }
    }
};

ReelBenchTake& reelBenchTake()
{
    static ReelBenchTake take;
    return take;
}

NotesReelExporter::Services reelBenchServices()
{
    NotesReelExporter::Services services;
    services.annotationPath = [](const QList<AnnotationShape>& shapes, const QRectF& target, double width) {
        return annotationPath(shapes, target, width);
    };
    services.log = [](const QString&, const QString&, const QString&) {};
    return services;
}

double reelBenchSeconds()
{
    return kReelNotes * (kReelBefore + kReelAfter);
}

void BM_NotesReel(benchmark::State& state)
{
    ReelBenchTake& fixture = reelBenchTake();
    NotesReelExporter::Request request;
    request.source = fixture.take;
    request.entries = fixture.entries;
    request.audioTrackIndices = QList<int>{0};
    request.dualMono = false;
    request.destination = fixture.folder.filePath(QStringLiteral("reel.mp4"));
    request.before = kReelBefore;
    request.after = kReelAfter;
    const NotesReelExporter::Services services = reelBenchServices();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    double wall = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const Expected<int> written = NotesReelExporter::write(request, services, {}, nullptr);
        wall += timer.nsecsElapsed() / 1e9;
        if (!written)
            state.SkipWithError(written.error().message.toUtf8().constData());
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    state.counters["media_s_per_wall_s"] = reelBenchSeconds() * state.iterations() / wall;
    state.counters["cpu_s"] = (bench::cpuSeconds(after) - bench::cpuSeconds(before)) / state.iterations();
    state.counters["peak_MB"] = after.ru_maxrss / 1024.0;
}
BENCHMARK(BM_NotesReel)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_FFmpegConcatOverlay(benchmark::State& state)
{
    ReelBenchTake& fixture = reelBenchTake();
    const NotesReelExporter::Services services = reelBenchServices();
    // The same cards and drawings, as pictures ffmpeg lays over each stretch.
    QStringList inputs;
    QString graph;
    QString joined;
    for (int i = 0; i < kReelNotes; ++i) {
        const NotesReelEntry& entry = fixture.entries[i];
        const QString card = fixture.folder.filePath(QStringLiteral("card%1.png").arg(i));
        NotesReelExporter::clipOverlay(entry, kReelWidth, kReelHeight, services).save(card);
        inputs << "-ss" << QString::number(entry.time - kReelBefore) << "-t"
               << QString::number(kReelBefore + kReelAfter) << "-i" << fixture.take << "-i" << card;
        graph += QStringLiteral("[%1:v][%2:v]overlay=0:0,setpts=PTS-STARTPTS[v%3];[%1:a:0]asetpts=PTS-STARTPTS[a%3];")
                     .arg(2 * i)
                     .arg(2 * i + 1)
                     .arg(i);
        joined += QStringLiteral("[v%1][a%1]").arg(i);
    }
    graph += joined + QStringLiteral("concat=n=%1:v=1:a=1[v][a]").arg(kReelNotes);
    const std::int64_t rate =
        ExportEncoderChoice::sourceBitRate(QFileInfo(fixture.take).size(), kReelTakeSeconds);
    const QString kbits = QString::number(rate / 1000);
    const QString out = fixture.folder.filePath(QStringLiteral("ffmpeg-reel.mp4"));
    const QStringList arguments =
        QStringList{"-v", "error", "-y"} + inputs
        + QStringList{"-filter_complex", graph, "-map", "[v]", "-map", "[a]", "-c:v", "libx265", "-b:v", kbits + "k",
                      "-x265-params",
                      QStringLiteral("vbv-maxrate=%1:vbv-bufsize=%2:keyint=50:log-level=error")
                          .arg(rate * 3 / 2 / 1000)
                          .arg(rate * 3 / 1000),
                      "-tag:v", "hvc1", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ar", "48000", "-ac", "1", out};
    double wall = 0;
    double cpu = 0;
    double peak = 0;
    for (auto _ : state) {
        const bench::ChildRun run = bench::runMeasured(QStringLiteral("ffmpeg"), arguments);
        if (!run.ok)
            state.SkipWithError("ffmpeg failed");
        wall += run.wall;
        cpu += run.cpu;
        peak = std::max(peak, run.peakMegabytes);
        state.SetIterationTime(run.wall);
    }
    state.counters["media_s_per_wall_s"] = reelBenchSeconds() * state.iterations() / wall;
    state.counters["cpu_s"] = cpu / state.iterations();
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_FFmpegConcatOverlay)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
