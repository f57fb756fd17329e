// Main-thread CPU of the whole main window while a take records: the
// application as main() builds it (every manager, the wiring and the main
// window, shown offscreen), eight input tracks whose levels the audio setup
// publishes 30 times a second, for a few seconds of real time so every timer
// of the window (meters, chips, TimeWarp, clocks, the bottom bar) runs as it
// would. Reported per second: main-thread CPU, paint events of the whole
// window and of the toolbar row.

#include "app/WiredApp.h"
#include "appstate/AppState.h"
#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "audio/AudioTrack.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "ui/mainwindow/ContentView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QThread>
#include <QUuid>

#include "MainThreadCpu.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

using namespace corvallet;

namespace {

// Counts paint events of a window's widgets, and of those inside one of them.
class MainWindowBenchPaints : public QObject {
public:
    explicit MainWindowBenchPaints(QWidget* toolbar) : m_toolbar(toolbar) {}
    int window = 0;
    int toolbar = 0;
    // Which widgets paint, for CORVALLET_BENCH_PAINTERS=1.
    QMap<QString, int> byClass;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            ++window;
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == m_toolbar || m_toolbar->isAncestorOf(widget))
                ++toolbar;
            ++byClass[QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('/') + widget->objectName()];
        }
        return false;
    }

private:
    QWidget* m_toolbar;
};

// Runs the main event loop for `ms` milliseconds, sleeping while idle.
void mainWindowBenchRunLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_MainWindowWhileRecordingEightMeters(benchmark::State& state)
{
    test::WiredApp app{{}, test::WiredApp::Windows::mainWindow};
    app.managers->projectManager().setShowSplash(false);
    AudioSetupManager& audio = app.managers->audioSetup();
    QList<AudioTrack> tracks;
    for (int i = 0; i < 8; ++i) {
        AudioTrack track;
        track.id = QUuid::createUuid();
        track.name = QStringLiteral("Track %1").arg(i + 1);
        tracks.append(track);
    }
    audio.setTracks(tracks);
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->setGeometry(0, 0, 1920, 1080);
    app.window->show();
    AppState& appState = app.managers->appState();
    appState.setRecording(true);
    appState.setTimeWarpArmed(true);
    // The window's opening effect and first layouts are not part of a take.
    mainWindowBenchRunLoop(1500);

    MainWindowBenchPaints paints(app.window->contentView()->toolbarRow());
    qApp->installEventFilter(&paints);
    constexpr int kFramesPerSecond = 30;
    int frame = 0;
    double cpu = 0;
    int seconds = 0;
    for (auto _ : state) {
        const double cpuBefore = bench::mainThreadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kFramesPerSecond; ++i, ++frame) {
            QList<float> levels;
            for (int t = 0; t < 8; ++t)
                levels.append(0.5f + 0.45f * std::sin(float(frame) * 0.21f * float(t + 1) / 4.0f));
            audio.meters().setTrackLevels(levels);
            // The rest of the frame's thirtieth of a second goes to the event
            // loop, waiting as the application's own loop waits (no spinning).
            const qint64 due = (i + 1) * 1000 / kFramesPerSecond;
            mainWindowBenchRunLoop(int(std::max<qint64>(0, due - clock.elapsed())));
        }
        cpu += bench::mainThreadCpuSeconds() - cpuBefore;
        ++seconds;
    }
    qApp->removeEventFilter(&paints);
    if (qEnvironmentVariableIsSet("CORVALLET_BENCH_PAINTERS")) {
        for (auto it = paints.byClass.cbegin(); it != paints.byClass.cend(); ++it)
            fprintf(stderr, "%8.1f/s %s\n", double(it.value()) / std::max(1, seconds), qPrintable(it.key()));
    }
    appState.setRecording(false);
    state.counters["cpu_ms_per_second"] = cpu * 1000.0 / std::max(1, seconds);
    state.counters["cpu_percent_of_a_core"] = cpu * 100.0 / std::max(1, seconds);
    state.counters["window_paints_per_second"] = double(paints.window) / std::max(1, seconds);
    state.counters["toolbar_paints_per_second"] = double(paints.toolbar) / std::max(1, seconds);
}

BENCHMARK(BM_MainWindowWhileRecordingEightMeters)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
