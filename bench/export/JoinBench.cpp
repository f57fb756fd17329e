// A join of four takes (1080p25 H.264 with B-frames and one PCM track, ten
// minutes each, made once by ffmpeg) laid end to end as stored, against
// `ffmpeg -f concat -c copy` of the same takes and a plain `cp` of the same
// bytes; wall time per join and the peak resident memory of this process
// (a flat figure says nothing piles up between reading and writing).

#include "export/RecordingJoin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace corvallet;

namespace {

struct JoinBenchTakes {
    QTemporaryDir folder;
    QStringList takes;

    // Four ten-minute takes: one minute encoded once, looped to ten minutes
    // as stored, then copied (the join reads and writes every byte whatever
    // the picture shows).
    JoinBenchTakes()
    {
        const QString minute = folder.filePath(QStringLiteral("minute.mov"));
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=60", "-f", "lavfi",
                           "-t", "60", "-i", "sine=f=440:r=48000", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "2",
                           "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", minute});
        const QString first = folder.filePath(QStringLiteral("take0.mov"));
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-stream_loop", "9", "-i", minute, "-c", "copy", first});
        QFile::remove(minute);
        takes << first;
        for (int i = 1; i < 4; ++i) {
            const QString path = folder.filePath(QStringLiteral("take%1.mov").arg(i));
            QFile::copy(first, path);
            takes << path;
        }
    }
};

JoinBenchTakes& joinBenchTakes()
{
    static JoinBenchTakes takes;
    return takes;
}

double joinBenchPeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_RecordingJoin(benchmark::State& state)
{
    JoinBenchTakes& fixture = joinBenchTakes();
    QList<RecordingJoinPart> parts;
    for (const QString& take : fixture.takes)
        parts << *RecordingJoin::inspect(take);
    const QString output = fixture.folder.filePath(QStringLiteral("joined.mov"));
    for (auto _ : state) {
        QFile::remove(output);
        const Expected<QString> joined = RecordingJoin::join(parts, {}, output, {});
        if (!joined)
            state.SkipWithError(joined.error().message.toUtf8().constData());
    }
    state.counters["peak_MB"] = joinBenchPeakMegabytes();
}
BENCHMARK(BM_RecordingJoin)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_FFmpegConcatCopy(benchmark::State& state)
{
    JoinBenchTakes& fixture = joinBenchTakes();
    const QString list = fixture.folder.filePath(QStringLiteral("list.txt"));
    QFile file(list);
    file.open(QIODevice::WriteOnly);
    for (const QString& take : fixture.takes)
        file.write(QStringLiteral("file '%1'\n").arg(take).toUtf8());
    file.close();
    const QString output = fixture.folder.filePath(QStringLiteral("concat.mov"));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list, "-c", "copy", output});
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_FFmpegConcatCopy)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CopyBytes(benchmark::State& state)
{
    JoinBenchTakes& fixture = joinBenchTakes();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < fixture.takes.size(); ++i)
            QProcess::execute(QStringLiteral("cp"), {fixture.takes[i], fixture.folder.filePath(QStringLiteral("copy%1.mov").arg(i))});
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_CopyBytes)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
