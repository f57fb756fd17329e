// The export road against the ffmpeg tool on one 20 s 1080p25 take (H.264,
// Program, Audience and LTC tracks, made once by ffmpeg):
// - the re-encoding export to HEVC with the data-rate limit, watermark off
//   and on, against `ffmpeg -ss -to -c:v libx265 -x265-params vbv…:keyint=…
//   -tag:v hvc1 -c:a aac`: media seconds per wall second, CPU seconds, peak
//   resident memory, the bit rate's error against the asked rate, SSIM
//   against the source;
// - the copy route (the section export) against `ffmpeg -c copy`.
#include "export/ExportPasses.h"
#include "export/OnlineExport.h"
#include "playback/SectionClipWriter.h"
#include "ExportBenchChild.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace corvallet;

namespace {

constexpr double kExportBenchSeconds = 20;
constexpr qint64 kExportBenchRate = 4'000'000;

struct ExportBenchTake {
    QTemporaryDir folder;
    QString take;

    ExportBenchTake()
    {
        take = folder.filePath(QStringLiteral("take.mp4"));
        const QString seconds = QString::number(kExportBenchSeconds);
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=" + seconds, "-f",
                           "lavfi", "-i", "sine=f=440:r=48000:d=" + seconds, "-f", "lavfi", "-i",
                           "sine=f=660:r=48000:d=" + seconds, "-f", "lavfi", "-i", "sine=f=1000:r=48000:d=" + seconds,
                           "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v", "libx264", "-preset", "veryfast",
                           "-pix_fmt", "yuv420p", "-c:a", "aac", take});
    }
};

ExportBenchTake& exportBenchTake()
{
    static ExportBenchTake take;
    return take;
}

double exportBenchPeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double exportBenchCpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray exportBenchRun(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(-1);
    return process.readAll();
}

// The video stream's bit rate and the SSIM of the export against the source.
void exportBenchQuality(benchmark::State& state, const QString& out)
{
    const QByteArray rate = exportBenchRun(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0",
                                                                        "-show_entries", "stream=bit_rate", "-of",
                                                                        "csv=p=0", out});
    const double bits = QString::fromLatin1(rate).trimmed().toDouble();
    state.counters["bitrate_error_pct"] = 100.0 * (bits - kExportBenchRate) / kExportBenchRate;
    const QByteArray ssim = exportBenchRun(
        QStringLiteral("ffmpeg"), {"-hide_banner", "-nostats", "-i", out, "-i", exportBenchTake().take, "-lavfi",
                                   "[0:v][1:v]ssim", "-f", "null", "-"});
    static const QRegularExpression all(QStringLiteral("All:([0-9.]+)"));
    const auto match = all.match(QString::fromUtf8(ssim));
    state.counters["ssim"] = match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

void BM_ExportHEVC(benchmark::State& state)
{
    ExportBenchTake& fixture = exportBenchTake();
    const bool watermark = state.range(0) != 0;
    OnlineExportSettings settings;
    settings.videoBitRate = kExportBenchRate;
    settings.audioTrackIndices = QList<int>{0, 2};
    if (watermark) {
        ExportWatermark mark;
        mark.content = ExportWatermark::Content::ofText(QStringLiteral("DRAFT"));
        settings.watermark = mark;
    }
    const QString out = fixture.folder.filePath(QStringLiteral("export.mp4"));
    const double cpuBefore = exportBenchCpuSeconds(RUSAGE_SELF);
    double wall = 0;
    for (auto _ : state) {
        QFile::remove(out);
        QElapsedTimer timer;
        timer.start();
        const Expected<void> done =
            ExportPasses::attempt(fixture.take, out, settings, std::nullopt, {}, nullptr, ExportPasses::Services{});
        wall += timer.nsecsElapsed() / 1e9;
        if (!done)
            state.SkipWithError(done.error().message.toUtf8().constData());
    }
    state.counters["media_s_per_wall_s"] = kExportBenchSeconds * state.iterations() / wall;
    state.counters["cpu_s"] = (exportBenchCpuSeconds(RUSAGE_SELF) - cpuBefore) / state.iterations();
    state.counters["peak_MB"] = exportBenchPeakMegabytes();
    exportBenchQuality(state, out);
}
BENCHMARK(BM_ExportHEVC)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_FFmpegHEVC(benchmark::State& state)
{
    ExportBenchTake& fixture = exportBenchTake();
    const QString out = fixture.folder.filePath(QStringLiteral("ffmpeg.mp4"));
    double wall = 0;
    double cpu = 0;
    double peak = 0;
    for (auto _ : state) {
        const bench::ChildRun run = bench::runMeasured(
            QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-ss", "0", "-to", QString::number(kExportBenchSeconds), "-i", fixture.take, "-map",
             "0:v", "-map", "0:a:0", "-c:v", "libx265", "-b:v", "4000k", "-x265-params",
             "vbv-maxrate=6000:vbv-bufsize=12000:keyint=50:log-level=error", "-tag:v", "hvc1", "-c:a", "aac", "-ar",
             "48000", out});
        if (!run.ok)
            state.SkipWithError("ffmpeg failed");
        wall += run.wall;
        cpu += run.cpu;
        peak = std::max(peak, run.peakMegabytes);
        state.SetIterationTime(run.wall);
    }
    state.counters["media_s_per_wall_s"] = kExportBenchSeconds * state.iterations() / wall;
    state.counters["cpu_s"] = cpu / state.iterations();
    state.counters["peak_MB"] = peak;
    exportBenchQuality(state, out);
}
BENCHMARK(BM_FFmpegHEVC)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CopyRoute(benchmark::State& state)
{
    ExportBenchTake& fixture = exportBenchTake();
    const OnlineExport::CopyClipRange copy = OnlineExport::sectionCopy(
        [](const RecordingSectionExport::Request& request) { return SectionClipWriter::write(request); });
    const QString out = fixture.folder.filePath(QStringLiteral("copy.mp4"));
    for (auto _ : state) {
        QFile::remove(out);
        const Expected<void> done = copy(fixture.take, out, std::nullopt, false, false, 2, kExportBenchSeconds - 2);
        if (!done)
            state.SkipWithError(done.error().message.toUtf8().constData());
    }
    state.counters["peak_MB"] = exportBenchPeakMegabytes();
}
BENCHMARK(BM_CopyRoute)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FFmpegCopy(benchmark::State& state)
{
    ExportBenchTake& fixture = exportBenchTake();
    const QString out = fixture.folder.filePath(QStringLiteral("ffmpeg-copy.mp4"));
    double peak = 0;
    for (auto _ : state) {
        const bench::ChildRun run = bench::runMeasured(
            QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-ss", "2", "-to", QString::number(kExportBenchSeconds - 2),
                                       "-i", fixture.take, "-map", "0", "-c", "copy", out});
        if (!run.ok)
            state.SkipWithError("ffmpeg failed");
        peak = std::max(peak, run.peakMegabytes);
        state.SetIterationTime(run.wall);
    }
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_FFmpegCopy)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
