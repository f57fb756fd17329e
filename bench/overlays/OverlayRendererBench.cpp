// The overlay renderer on programme frames: one drawOverlay at 1080p and
// 2160p through the whole-canvas blend (the normal path) against drawing the
// cached widget images only (no canvas yet), side by side with FFmpeg's
// overlay filter compositing the same canvas PNG over the same number of
// frames (ffmpeg run as a child, decode of a raw input included, so it is an
// upper bound for the filter); and the canvas refresh at 4K (the main-thread
// cost of a state change).
//
// The layout is the built-in Default with a cue line, a custom text and a
// picture-in-picture feed.

#include "overlays/OverlayRenderer.h"
#include "overlays/OverlayShadow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvallet;

namespace {

OverlayState benchState()
{
    OverlayState state;
    state.showName = QStringLiteral("Hamlet");
    state.showType = QStringLiteral("Show");
    state.showNumber = QStringLiteral("12B");
    state.ltcString = QStringLiteral("01:02:03:04");
    state.ltcStatus = LTCStatus::locked;
    state.cueNumber = QStringLiteral("LX 12");
    state.cueLabel = QStringLiteral("Sunrise over the battlements, slow");
    state.cueString = QStringLiteral("LX 12 - Sunrise over the battlements, slow");
    state.cueElapsed = QStringLiteral("1:12");
    state.wallClockDate = QDateTime(QDate(2025, 3, 7), QTime(19, 30, 7));
    state.isRecording = true;
    state.showStateDisplay.hidden = true;
    state.layoutPreset = OverlayLayoutPreset::builtInDefault();
    OverlayWidgetConfig line = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::cueLine);
    OverlayWidgetConfig text = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::customText);
    OverlayWidgetConfig pip = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::videoSource);
    pip.pipNDIName = QStringLiteral("Wings");
    state.layoutPreset.widgets << line << text << pip;
    return state;
}

QSize sizeFor(int height)
{
    return height == 2160 ? QSize(3840, 2160) : QSize(1920, 1080);
}

void configure(OverlayRenderer& renderer)
{
    QImage feed(480, 270, QImage::Format_ARGB32_Premultiplied);
    feed.fill(QColor(20, 120, 40));
    renderer.setPiPFrameSource([feed](const QString&) -> std::optional<QImage> { return feed; });
}

void BM_DrawOverlayCanvas(benchmark::State& state)
{
    const QSize size = sizeFor(int(state.range(0)));
    OverlayRenderer renderer;
    configure(renderer);
    const OverlayState overlay = benchState();
    renderer.setCanvasSnapshot(renderer.renderCanvasSnapshot(overlay, size));
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(40, 40, 40));
    for (auto _ : state) {
        renderer.drawOverlay(overlay, frame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawOverlayCanvas)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

void BM_DrawOverlayWidgetImages(benchmark::State& state)
{
    const QSize size = sizeFor(int(state.range(0)));
    OverlayRenderer renderer;
    configure(renderer);
    const OverlayState overlay = benchState();
    renderer.prewarmWidgetSnapshots(overlay, size);
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(40, 40, 40));
    for (auto _ : state) {
        renderer.drawOverlay(overlay, frame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawOverlayWidgetImages)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

// Arg 0: the texts' shadows kept from the last refresh (a state change that
// leaves most texts as they were); 1: every shadow blurred afresh.
void BM_CanvasRefresh4K(benchmark::State& state)
{
    OverlayRenderer renderer;
    const OverlayState overlay = benchState();
    const bool cold = state.range(0) == 1;
    for (auto _ : state) {
        if (cold)
            OverlayShadow::clearCache();
        auto canvas = renderer.renderCanvasSnapshot(overlay, QSize(3840, 2160));
        benchmark::DoNotOptimize(canvas);
    }
}
BENCHMARK(BM_CanvasRefresh4K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// FFmpeg's overlay filter: the same canvas PNG over 250 frames of a flat
// picture, per frame.
void BM_FFmpegOverlayFilter(benchmark::State& state)
{
    const QSize size = sizeFor(int(state.range(0)));
    QTemporaryDir folder;
    OverlayRenderer renderer;
    const QString png = folder.filePath(QStringLiteral("canvas.png"));
    renderer.renderCanvasSnapshot(benchState(), size)->save(png);
    const int frames = 250;
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-f", "lavfi", "-i",
                      QStringLiteral("color=c=gray:s=%1x%2:r=25:d=10").arg(size.width()).arg(size.height()), "-i", png,
                      "-filter_complex", "[0][1]overlay=format=auto", "-frames:v", QString::number(frames), "-f",
                      "null", "-"});
        QElapsedTimer timer;
        timer.start();
        ffmpeg.waitForFinished(-1);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9 / frames);
    }
}
BENCHMARK(BM_FFmpegOverlayFilter)->Arg(1080)->Arg(2160)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
