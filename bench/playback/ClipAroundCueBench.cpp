// A 10 s clip around a cue (5 s either side, as the playback screen asks for
// it) from a 1080p25 H.264 take with a key frame every 2 s: the section clip
// writer copying the picture as stored and re-encoding it, against the ffmpeg
// tool's stream copy (`ffmpeg -ss -to -c copy`) and a libx264 re-encode of the
// same range. Reported per run: wall time, and the clip's duration error
// against 10 s as ffprobe reads it (a stream copy starts at a key frame, so
// it runs long unless an edit list trims it).
#include "export/ExportRequest.h"
#include "playback/PlaybackExportRequests.h"
#include "playback/SectionClipWriter.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QUuid>

#include <cmath>

using namespace corvallet;

namespace {

constexpr int kSeconds = 60;
constexpr double kCueTime = 31.3;  // mid-GOP: the copy cannot start on a key frame
QString g_folder;

QString takePath()
{
    return g_folder + QStringLiteral("/take-1080p25.mov");
}

bool runTool(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(out ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    if (out)
        *out = process.readAllStandardOutput();
    return ok;
}

bool makeTake()
{
    if (QFile::exists(takePath()))
        return true;
    return runTool(QStringLiteral("ffmpeg"),
                   {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    QStringLiteral("testsrc2=s=1920x1080:r=25:d=%1").arg(kSeconds), "-f", "lavfi", "-i",
                    QStringLiteral("sine=f=440:r=48000:d=%1").arg(kSeconds), "-c:v", "libx264", "-preset",
                    "veryfast", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac", takePath()});
}

double probedDuration(const QString& file)
{
    QByteArray out;
    if (!runTool(QStringLiteral("ffprobe"),
                 {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file}, &out))
        return -1;
    return out.trimmed().toDouble();
}

enum class Kind { writerCopy, writerReencode, ffmpegCopy, ffmpegX264 };

void ClipAroundCue(benchmark::State& state, Kind kind)
{
    if (!makeTake()) {
        state.SkipWithError("the take could not be made");
        return;
    }
    CueEvent cue;
    cue.cueNumber = 47;
    cue.videoTimestamp = kCueTime;
    const ExportRequest request =
        PlaybackExportRequests::clipAroundCue(QUrl::fromLocalFile(takePath()), cue, std::nullopt);
    const double start = request.range.centre - request.range.before;
    const double end = request.range.centre + request.range.after;
    double errorSum = 0;
    int runs = 0;
    for (auto _ : state) {
        const QString out = g_folder + QStringLiteral("/clip-%1.mov").arg(QUuid::createUuid().toString(QUuid::Id128));
        bool ok = false;
        switch (kind) {
        case Kind::writerCopy:
        case Kind::writerReencode: {
            RecordingSectionExport::Request r;
            r.source = takePath();
            r.destination = out;
            r.start = start;
            r.end = end;
            r.dualMono = true;
            r.reencode = kind == Kind::writerReencode;
            ok = SectionClipWriter::write(r, [](const QString&, const QString&, const QString&) {}).hasValue();
            break;
        }
        case Kind::ffmpegCopy:
            ok = runTool(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-ss",
                                                    QString::number(start), "-to", QString::number(end), "-i",
                                                    takePath(), "-c", "copy", out});
            break;
        case Kind::ffmpegX264:
            ok = runTool(QStringLiteral("ffmpeg"),
                         {"-hide_banner", "-loglevel", "error", "-y", "-ss", QString::number(start), "-to",
                          QString::number(end), "-i", takePath(), "-c:v", "libx264", "-preset", "veryfast", "-c:a",
                          "aac", out});
            break;
        }
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("the clip was not written");
            break;
        }
        errorSum += std::abs(probedDuration(out) - (end - start));
        ++runs;
        QFile::remove(out);
        state.ResumeTiming();
    }
    if (runs > 0)
        state.counters["durationError_s"] = errorSum / runs;
}

}  // namespace

BENCHMARK_CAPTURE(ClipAroundCue, writer_copy, Kind::writerCopy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(ClipAroundCue, writer_reencode_hevc, Kind::writerReencode)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(ClipAroundCue, ffmpeg_copy, Kind::ffmpegCopy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(ClipAroundCue, ffmpeg_libx264, Kind::ffmpegX264)->Unit(benchmark::kMillisecond)->Iterations(3);

[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({
    .beforeRuns = [] {
        g_folder = QDir::tempPath() + QStringLiteral("/corvallet-clip-bench");
        QDir().mkpath(g_folder);
        return true;
    },
});
