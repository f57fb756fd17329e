// The overlay widget painters: every widget kind painted into one 1920 × 1080
// ARGB32 frame (live, and on the editor's canvas), against FFmpeg's drawtext
// and boxblur drawing the same texts on frames of the same size (ffmpeg run as
// a child, per frame; its lavfi source is included, so it is an upper bound);
// and the live overlay with every kind shown repainted as at 60 Hz: the
// main-thread time of one whole repaint against the 16.7 ms of a frame.

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayLayerOrder.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "overlays/OverlayShadow.h"
#include "overlays/OverlayWidgetPainter.h"
#include "overlays/QLabRunningCuesModel.h"
#include "ui/overlays/OverlayView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvallet;

namespace {

const QSize kFrame(1920, 1080);

OverlayState benchValues()
{
    OverlayState v;
    v.showName = QStringLiteral("Hamlet");
    v.showType = QStringLiteral("Show");
    v.showNumber = QStringLiteral("12B");
    v.ltcString = QStringLiteral("01:02:03:04");
    v.ltcStatus = LTCStatus::locked;
    v.cueNumber = QStringLiteral("LX 12");
    v.cueLabel = QStringLiteral("Sunrise over the battlements, slow");
    v.cueString = QStringLiteral("LX 12 - Sunrise over the battlements, slow");
    v.audioScene = QStringLiteral("Scene 4. The ramparts");
    v.cueProgress = 0.4;
    v.wallClockDate = QDateTime(QDate(2025, 3, 7), QTime(19, 30, 7));
    v.theatremixCue = QStringLiteral("TMX 7");
    v.showStateDisplay.label = QStringLiteral("ACT 1");
    v.showStateDisplay.timerText = QStringLiteral("12:34");
    v.qlabRunningCues = QLabRunningCuesModel::sampleCues();
    return v;
}

QList<OverlayWidgetConfig> everyKind()
{
    QList<OverlayWidgetConfig> widgets;
    for (OverlayWidgetKind kind : allOverlayWidgetKinds()) {
        OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(kind);
        widget.pipNDIName = QStringLiteral("Wings");
        widgets.append(widget);
    }
    return widgets;
}

void paintEveryKind(benchmark::State& state, bool editor)
{
    const OverlayState values = benchValues();
    const QList<OverlayWidgetConfig> widgets = everyKind();
    QImage feed(480, 270, QImage::Format_ARGB32_Premultiplied);
    feed.fill(QColor(20, 120, 40));
    QLabRunningCuesModel running(editor);
    running.setCues(values.qlabRunningCues, QDateTime::currentDateTime());
    QImage frame(kFrame, QImage::Format_ARGB32);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        for (const OverlayWidgetConfig& widget : widgets) {
            OverlayWidgetPainter::Snapshot s;
            s.canvasSize = kFrame;
            s.showBackground = editor;
            s.isRecording = true;
            s.sessionIsShow = true;
            s.cueElapsed = QStringLiteral("12.4s");
            s.prevCueDuration = QStringLiteral("3:42");
            if (widget.kind == OverlayWidgetKind::videoSource)
                s.picture = feed;
            if (widget.kind == OverlayWidgetKind::qlabRunningCues) {
                QLabRunningCuesPainter::Input in;
                in.items = running.renderItems(QDateTime::currentDateTime());
                in.now = QDateTime::currentDateTime();
                in.canvasHeight = kFrame.height();
                s.runningCues = in;
            }
            OverlayWidgetPainter::paint(p, overlayWidgetRect(widget.frame, kFrame), widget, values, s);
        }
        p.end();
        benchmark::DoNotOptimize(frame);
    }
}

void BM_PaintEveryKindLive(benchmark::State& state)
{
    paintEveryKind(state, false);
}
BENCHMARK(BM_PaintEveryKindLive)->Unit(benchmark::kMillisecond);

void BM_PaintEveryKindEditor(benchmark::State& state)
{
    paintEveryKind(state, true);
}
BENCHMARK(BM_PaintEveryKindEditor)->Unit(benchmark::kMillisecond);

// drawtext with a shadow for each text of the live overlay, boxblur once, on
// 250 frames, per frame.
void BM_FFmpegDrawtextBoxblur(benchmark::State& state)
{
    const OverlayState v = benchValues();
    const QStringList texts = {v.showName, v.showType, v.ltcString, v.cueString, v.audioScene,
                               QStringLiteral("19:30:07"), QStringLiteral("12.4s"), QStringLiteral("3:42"),
                               QStringLiteral("TMX 7"), QStringLiteral("ACT 1 12:34")};
    QStringList filters;
    int y = 40;
    for (const QString& text : texts) {
        QString escaped = text;
        escaped.replace(QLatin1Char(':'), QStringLiteral("\\:")).replace(QLatin1Char(','), QStringLiteral("\\,"));
        filters << QStringLiteral("drawtext=font=monospace:text='%1':fontsize=40:fontcolor=white:shadowcolor=black@0.8:"
                                  "shadowx=1:shadowy=1:x=40:y=%2")
                       .arg(escaped)
                       .arg(y);
        y += 90;
    }
    filters << QStringLiteral("boxblur=2:1");
    const int frames = 250;
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-f", "lavfi", "-i",
                      QStringLiteral("color=c=black:s=%1x%2:r=25:d=10").arg(kFrame.width()).arg(kFrame.height()), "-vf",
                      filters.join(QLatin1Char(',')), "-frames:v", QString::number(frames), "-f", "null", "-"});
        QElapsedTimer timer;
        timer.start();
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg with drawtext did not run");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9 / frames);
    }
}
BENCHMARK(BM_FFmpegDrawtextBoxblur)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The live overlay with every kind shown, repainted whole as a 60 Hz frame
// would; the counter says how much of the 16.7 ms one repaint takes. Argument
// 0: nothing changed since the last frame (the texts' blurred shadows come
// from their cache); 1: the cache emptied before every frame (as before it
// existed); 2: the timecode moves on every frame (one text blurred afresh).
void BM_LiveOverlayFrame(benchmark::State& state)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    ManualScheduler scheduler;
    AppState app(defaults, scheduler);
    app.setSessionType(SessionType::show);
    app.setRecording(true);
    OverlayLayoutPreset preset;
    preset.id = QUuid::createUuid();
    preset.widgets = everyKind();
    OverlayLayoutLibrary library;
    library.presets = {preset};
    library.selectedPresetID = preset.id;
    app.setOverlayLayoutLibrary(library);
    OverlayView view(app, &scheduler, {});
    OverlayState values = benchValues();
    view.setStateSource([&values] { return values; });
    view.resize(kFrame);
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.show();
    QImage frame(kFrame, QImage::Format_ARGB32_Premultiplied);
    const int mode = int(state.range(0));
    double total = 0;
    int tick = 0;
    for (auto _ : state) {
        if (mode == 1)
            OverlayShadow::clearCache();
        if (mode == 2)
            values.ltcString = QStringLiteral("01:02:%1:%2").arg(tick / 25 % 60, 2, 10, QLatin1Char('0')).arg(tick % 25, 2, 10, QLatin1Char('0'));
        ++tick;
        QElapsedTimer timer;
        timer.start();
        frame.fill(Qt::transparent);
        view.render(&frame);
        total += double(timer.nsecsElapsed()) / 1e6;
    }
    state.counters["shareOf16.7ms"] = total / double(state.iterations()) / 16.7;
}
BENCHMARK(BM_LiveOverlayFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
