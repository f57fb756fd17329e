// Seeks over real preview-ring segments (1280x720 H.264, 25 frames a second,
// 4 s segments, a key frame a second): from the time-shift player's exact
// seek to the target frame on show, (a) inside the current item, (b) into
// the next item, which the player holds pre-rolled, and (c) into a segment it
// does not hold (the queue rebuilt, the file opened).
// Against the ffmpeg tool's accurate seek on one segment
// (`ffmpeg -ss T -i seg.mp4 -frames:v 1 -f null -`), which pays a process
// start and the file's opening on top. Frames carry their number modulo 16
// as a lit block, so "on show" is read off the picture.
#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "platform/media/StillImageEncoder.h"
#include "platform/media/VideoFrame.h"
#include "timeshift/PreviewSegmentWriter.h"
#include "timeshift/TimeshiftQueuePlayer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

using namespace corvallet;

namespace {

constexpr int kBlocks = 16;

VideoFrame seekBenchFrame(int index)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 1280, 720);
    const int block = 1280 / kBlocks;
    const int left = (index % kBlocks) * block;
    for (int y = 0; y < 720; ++y) {
        std::uint8_t* row = frame.mutableData(0) + std::ptrdiff_t(y) * frame.bytesPerLine(0);
        std::memset(row, 0, 1280 * 4);
        for (int x = left; x < left + block; ++x)
            row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = row[x * 4 + 3] = 255;
    }
    return frame;
}

int shownIndex(const VideoFrame& frame)
{
    if (frame.isNull())
        return -1;
    const QImage image = StillImageEncoder::toImage(frame).convertToFormat(QImage::Format_RGB32);
    for (int b = 0; b < kBlocks; ++b)
        if (qGray(image.pixel((b * 2 + 1) * image.width() / (2 * kBlocks), image.height() / 2)) > 128)
            return b;
    return -1;
}

// Three 4 s segments of the ring, made once.
struct SeekRing {
    QTemporaryDir temp;
    ManualClock clock;
    std::unique_ptr<PreviewSegmentWriter> writer;
    QStringList segments;

    SeekRing()
    {
        writer = std::make_unique<PreviewSegmentWriter>(clock, temp.path());
        PreviewSegmentWriter::Config config;
        config.fps = 25;
        writer->start(config);
        writer->queue().sync([] { return 0; });
        QCoreApplication::processEvents();
        for (int i = 0; i < 25 * 12 + 1; ++i) {
            writer->enqueueFrame(seekBenchFrame(i), MediaTime{i, 25});
            writer->queue().sync([] { return 0; });
            QCoreApplication::processEvents();
            clock.advance(std::chrono::milliseconds(40));
        }
        writer->queue().sync([] { return 0; });
        QCoreApplication::processEvents();
        for (const PreviewSegmentWriter::Segment& s : writer->segments())
            segments << s.url;
    }
};

SeekRing& ring()
{
    static SeekRing r;
    return r;
}

bool waitShown(TimeshiftQueuePlayer& player, int index)
{
    QElapsedTimer limit;
    limit.start();
    while (!limit.hasExpired(5000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (shownIndex(player.currentFrame()) == index % kBlocks)
            return true;
    }
    return false;
}

// Frame targets in a segment of 100 frames, no two neighbours alike modulo 16.
int targetFrame(int n)
{
    return (n * 37 + 5) % 100;
}

void SeekInsideItem(benchmark::State& state)
{
    if (ring().segments.size() < 2) {
        state.SkipWithError("the ring made too few segments");
        return;
    }
    TimeshiftQueuePlayer player;
    player.insertItem(ring().segments[0]);
    int n = 0;
    for (auto _ : state) {
        const int frame = targetFrame(n++);
        player.seek(MediaTime{frame, 25});
        if (!waitShown(player, frame)) {
            state.SkipWithError("the target frame never showed");
            return;
        }
    }
}

void SeekIntoNextItem(benchmark::State& state)
{
    if (ring().segments.size() < 2) {
        state.SkipWithError("the ring made too few segments");
        return;
    }
    TimeshiftQueuePlayer player;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        player.removeAllItems();
        player.insertItem(ring().segments[0]);
        player.insertItem(ring().segments[1]);
        player.seek(MediaTime{0, 25});
        waitShown(player, 0);
        // The next item is open and paused on its first picture (pre-rolled).
        QElapsedTimer ready;
        ready.start();
        while (player.nextMoviePlayer().itemStatus() != MoviePlayer::ItemStatus::readyToPlay && !ready.hasExpired(5000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.ResumeTiming();
        const int frame = targetFrame(n++);
        player.advanceToNextItem();
        player.seek(MediaTime{frame, 25});
        if (!waitShown(player, 100 + frame)) {
            state.SkipWithError("the target frame never showed");
            return;
        }
    }
}

// A seek into a segment the player does not hold: the queue is rebuilt and
// the file opened.
void SeekWithRebuild(benchmark::State& state)
{
    if (ring().segments.size() < 2) {
        state.SkipWithError("the ring made too few segments");
        return;
    }
    TimeshiftQueuePlayer player;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        player.removeAllItems();
        player.insertItem(ring().segments[0]);
        player.seek(MediaTime{0, 25});
        waitShown(player, 0);
        state.ResumeTiming();
        const int frame = targetFrame(n++);
        player.removeAllItems();
        player.insertItem(ring().segments[1]);
        player.seek(MediaTime{frame, 25});
        if (!waitShown(player, 100 + frame)) {
            state.SkipWithError("the target frame never showed");
            return;
        }
    }
}

void FfmpegAccurateSeek(benchmark::State& state)
{
    if (ring().segments.isEmpty()) {
        state.SkipWithError("the ring made no segments");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const double t = targetFrame(n++) / 25.0;
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-ss", QString::number(t, 'f', 3),
                                               "-i", ring().segments[0], "-frames:v", "1", "-f", "null", "-"});
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

}  // namespace

BENCHMARK(SeekInsideItem)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(SeekIntoNextItem)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(SeekWithRebuild)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(FfmpegAccurateSeek)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
