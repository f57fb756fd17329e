// The export sheets' pictures and writes against the ffmpeg tool on the
// same 60 s 1080p25 take (H.264, key frame every 2 s, made once by ffmpeg):
// - a preview frame at a new playhead (1600 x 900, 0.5 s tolerance) and the
//   strip's 14 thumbnails (320 x 180) against `ffmpeg -ss T -frames:v 1`;
// - the exact-frame still (no tolerance, full size) against the same;
// - the whole take copied at the original quality against
//   `ffmpeg -ss -to -c copy`, and re-encoded at 4 Mbit/s with a text
//   watermark against ffmpeg's libx265 at the same rate with an overlay; the
//   sheet's size estimate beside the written size (counter estimate_ratio).

#include "export/ExportSheetModel.h"
#include "foundation/UserDefaults.h"
#include "library/FrameGrabber.h"
#include "ui/exportsheets/ExportSheetEngine.h"
#include "ui/exportsheets/ExportStillSheet.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvallet;

namespace {

// Times the export sheets' own code and the ffmpeg tool in pairs, all on one generated take that
// lives in a temporary folder with the watermark picture. Frame benchmarks call the grabbers
// directly, while export benchmarks go through one shared routine that runs the engine and then
// compares the sheet's size estimate with the file. The ffmpeg halves start a child process for
// each operation and wait for it.
struct ExportSheetBenchTake {
    QTemporaryDir folder;
    // The folder must stay declared above the two paths, since their initialisers call it and
    // members are initialised in declaration order.
    QString take = folder.filePath(QStringLiteral("take.mp4"));
    QString mark = folder.filePath(QStringLiteral("mark.png"));
    ExportSheetBenchTake()
    {
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=60", "-f", "lavfi",
                           "-t", "60", "-i", "sine=f=440:r=48000", "-c:v", "libx264", "-preset", "ultrafast", "-g", "50",
                           "-pix_fmt", "yuv420p", "-c:a", "aac", take});
        // The alpha format matters: white at 160 of 255 is about 63% opaque, so the overlay has to
        // blend instead of merely copying pixels.
        QImage picture(400, 80, QImage::Format_ARGB32);
        picture.fill(QColor(255, 255, 255, 160));
        picture.save(mark);
    }
};

ExportSheetBenchTake& exportSheetBenchTake()
{
    // Built on the first call and kept until the program exits. Callers fetch it before their
    // timed loop, which keeps the encoding of the take out of the figures.
    static ExportSheetBenchTake take;
    return take;
}

void exportSheetFfmpegFrame(const QString& take, double t, const QString& size, const QString& out)
{
    // With -ss ahead of -i, ffmpeg seeks in the input first instead of decoding the take from its
    // start. -y lets repeated passes overwrite the same picture.
    QStringList arguments{"-v", "error", "-y", "-ss", QString::number(t), "-i", take, "-frames:v", "1"};
    // An empty size keeps the take's full resolution, as the exact-frame comparison needs.
    if (!size.isEmpty())
        arguments << "-s" << size;
    QProcess::execute(QStringLiteral("ffmpeg"), arguments << out);
}

void BM_PreviewFrameAtANewPlayhead(benchmark::State& state)
{
    ExportSheetBenchTake& fixture = exportSheetBenchTake();
    // One grabber serves all passes, so opening it is not timed, unlike in the ffmpeg half, where
    // each frame starts a new process.
    FrameGrabber grabber(fixture.take, {1600, 900, 0.5});
    double t = 3.3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(grabber.image(t));
        // Visits eight playheads, 3.3, 10.4 and so on up to 53.0, then returns to 3.3, which stays
        // inside the 60 s take. The ffmpeg half must keep the same sequence to be comparable.
        t = t > 50 ? 3.3 : t + 7.1;
    }
}
BENCHMARK(BM_PreviewFrameAtANewPlayhead)->Unit(benchmark::kMillisecond);

void BM_FFmpegPreviewFrame(benchmark::State& state)
{
    ExportSheetBenchTake& fixture = exportSheetBenchTake();
    double t = 3.3;
    for (auto _ : state) {
        exportSheetFfmpegFrame(fixture.take, t, QStringLiteral("1600x900"), fixture.folder.filePath(QStringLiteral("p.png")));
        t = t > 50 ? 3.3 : t + 7.1;
    }
}
BENCHMARK(BM_FFmpegPreviewFrame)->Unit(benchmark::kMillisecond);

void BM_StripFourteenThumbnails(benchmark::State& state)
{
    ExportSheetBenchTake& fixture = exportSheetBenchTake();
    for (auto _ : state) {
        // The tolerance comes to 1.5 s, as 60 / 40 exceeds the 0.5 floor. A new grabber for each
        // strip puts its construction in the figure and carries nothing over from the previous
        // pass.
        FrameGrabber grabber(fixture.take, {320, 180, std::max(60.0 / 40.0, 0.5)});
        for (const double t : ExportSheetModel::stripSampleTimes(0, 60))
            benchmark::DoNotOptimize(grabber.image(t));
    }
}
BENCHMARK(BM_StripFourteenThumbnails)->Unit(benchmark::kMillisecond);

void BM_FFmpegFourteenThumbnails(benchmark::State& state)
{
    ExportSheetBenchTake& fixture = exportSheetBenchTake();
    for (auto _ : state) {
        for (const double t : ExportSheetModel::stripSampleTimes(0, 60))
            exportSheetFfmpegFrame(fixture.take, t, QStringLiteral("320x180"), fixture.folder.filePath(QStringLiteral("s.png")));
    }
}
BENCHMARK(BM_FFmpegFourteenThumbnails)->Unit(benchmark::kMillisecond);

void BM_ExactFrameStill(benchmark::State& state)
{
    ExportSheetBenchTake& fixture = exportSheetBenchTake();
    // 37.54 s x 25 is 938.5, the middle of frame 938. That is 38 frames after the key frame at 36
    // s, so this seek can't be answered by a key frame alone.
    for (auto _ : state)
        benchmark::DoNotOptimize(ExportStillSheet::grabFrame(fixture.take, 37.54));
}
BENCHMARK(BM_ExactFrameStill)->Unit(benchmark::kMillisecond);

void BM_FFmpegExactFrame(benchmark::State& state)
{
    ExportSheetBenchTake& fixture = exportSheetBenchTake();
    for (auto _ : state)
        exportSheetFfmpegFrame(fixture.take, 37.54, QString(), fixture.folder.filePath(QStringLiteral("e.png")));
}
BENCHMARK(BM_FFmpegExactFrame)->Unit(benchmark::kMillisecond);

OnlineExportSettings exportSheetBenchSettings(bool reencode)
{
    OnlineExportSettings settings;
    // Rate and watermark are the only differences between the two runs; a copy leaves both at
    // their defaults.
    if (reencode) {
        settings.videoBitRate = 4'000'000;
        ExportWatermark mark;
        mark.content = ExportWatermark::Content::ofText(QStringLiteral("PROOF"));
        settings.watermark = mark;
    }
    settings.includeMetadata = false;
    return settings;
}

void exportSheetBenchRun(benchmark::State& state, bool reencode)
{
    ExportSheetBenchTake& fixture = exportSheetBenchTake();
    const QString out = fixture.folder.filePath(reencode ? QStringLiteral("online.mp4") : QStringLiteral("copy.mp4"));
    const ExportSheetEngine::Run engine = ExportSheetEngine::standard();
    for (auto _ : state) {
        // Each pass starts with no file at the target; the last pass's file remains for the size
        // comparison below.
        QFile::remove(out);
        const Expected<QString> done = ExportSheetEngine::runBesideAndRename(
            engine, fixture.take, out, std::nullopt, exportSheetBenchSettings(reencode), std::nullopt, {}, std::make_shared<ExportCancel>());
        if (!done)
            state.SkipWithError(done.error().message.toUtf8().constData());
    }
    // The sheet's estimate against what was written.
    QTemporaryDir settingsFolder;
    // A throwaway settings file keeps the user's own export settings out of the estimate.
    UserDefaults defaults(settingsFolder.filePath(QStringLiteral("d.json")));
    ExportRequest request;
    request.source = QUrl::fromLocalFile(fixture.take);
    ExportSheetModel model(request, defaults);
    model.applyLoaded(ExportSheetModel::readSource(fixture.take, QString()), std::nullopt);
    // The model must be given the same choices as the engine's settings, or the ratio compares two
    // different exports: 4 here matches 4'000'000 there, and 0 goes with the run that sets no
    // rate.
    model.setMbps(reencode ? 4 : 0);
    if (reencode) {
        model.setWatermarkOn(true);
        model.setWatermarkText(QStringLiteral("PROOF"));
    }
    // Above 1 the sheet promised more bytes than were written. A missing or empty output has size
    // 0, and the floor of 1 prevents a division by zero.
    state.counters["estimate_ratio"] = double(model.estimatedOutputBytes()) / double(std::max<qint64>(QFileInfo(out).size(), 1));
}

void BM_SheetCopiesTheTake(benchmark::State& state)
{
    exportSheetBenchRun(state, false);
}
BENCHMARK(BM_SheetCopiesTheTake)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FFmpegCopy(benchmark::State& state)
{
    ExportSheetBenchTake& fixture = exportSheetBenchTake();
    for (auto _ : state)
        QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-ss", "0", "-to", "60", "-i", fixture.take, "-c",
                                                     "copy", fixture.folder.filePath(QStringLiteral("ffcopy.mp4"))});
}
BENCHMARK(BM_FFmpegCopy)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SheetReencodesWithAWatermark(benchmark::State& state)
{
    exportSheetBenchRun(state, true);
}
BENCHMARK(BM_SheetReencodesWithAWatermark)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FFmpegOverlayReencode(benchmark::State& state)
{
    ExportSheetBenchTake& fixture = exportSheetBenchTake();
    // The mark is centred at (1920 - 400) / 2 = 760 px and sits about 32 px down, 3% of 1080. The
    // filter's output has no label, so ffmpeg adds it to the file by itself and picks the take's
    // audio as usual.
    for (auto _ : state)
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-i", fixture.take, "-i", fixture.mark, "-filter_complex",
                           "[0:v][1:v]overlay=(W-w)/2:H*0.03", "-c:v", "libx265", "-b:v", "4M", "-c:a", "aac", "-b:a",
                           "128k", fixture.folder.filePath(QStringLiteral("ffoverlay.mp4"))});
}
BENCHMARK(BM_FFmpegOverlayReencode)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
