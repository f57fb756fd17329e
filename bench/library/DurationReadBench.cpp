// The recordings list's duration of a two-hour fragmented take (as the
// recorder writes takes: a fragment a second, 7,200 fragments), read cold:
// the file's pages are dropped from the page cache before every read. The
// list's probe against `ffprobe -show_entries format=duration` on the same
// file, and both again warm.
#include "library/RecordingDurations.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace corvallet;

namespace {

struct TwoHourTake {
    QTemporaryDir folder;
    QString path;

    // One minute encoded once, looped to two hours as stored, written as
    // fragments of one second.
    TwoHourTake()
    {
        const QString minute = folder.filePath(QStringLiteral("minute.mov"));
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=60", "-f", "lavfi",
                           "-t", "60", "-i", "sine=f=440:r=48000", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                           "-pix_fmt", "yuv420p", "-c:a", "aac", minute});
        path = folder.filePath(QStringLiteral("two-hours.mov"));
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-stream_loop", "119", "-i", minute, "-c", "copy", "-movflags",
                           "+frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "1000000", path});
        QFile::remove(minute);
    }
};

TwoHourTake& twoHourTake()
{
    static TwoHourTake take;
    return take;
}

// Drops the file's pages from the page cache (no root needed).
void dropFromCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double ffprobeDuration(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
    process.waitForFinished(-1);
    return process.readAllStandardOutput().trimmed().toDouble();
}

void BM_ListProbe(benchmark::State& state, bool cold)
{
    const QString path = twoHourTake().path;
    const auto probe = RecordingDurations::probe();
    double seconds = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            dropFromCache(path);
            state.ResumeTiming();
        }
        seconds = probe(path).value_or(-1);
    }
    state.counters["seconds"] = seconds;
}
BENCHMARK_CAPTURE(BM_ListProbe, cold, true)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListProbe, warm, false)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FFprobe(benchmark::State& state, bool cold)
{
    const QString path = twoHourTake().path;
    double seconds = 0;
    for (auto _ : state) {
        if (cold)
            dropFromCache(path);
        QElapsedTimer timer;
        timer.start();
        seconds = ffprobeDuration(path);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["seconds"] = seconds;
}
BENCHMARK_CAPTURE(BM_FFprobe, cold, true)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFprobe, warm, false)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
