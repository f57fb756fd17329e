// The overlay layout editor on the main thread, with 1, 10 and 50 presets in
// the library: one tick of the inspector's X slider and one move event of a
// canvas drag, each with what it sets off (the write through AppState, the
// library published and its save scheduled, the undo step recorded, the
// live overlay laid out and repainted), against the 16.7 ms of a 60 Hz
// frame. The events come one frame apart, so the library's save (encoded on
// its own queue) falls due every 15th event, as in a drag.

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "ui/overlaylayouts/CustomLayoutsPreferencesTab.h"
#include "ui/overlaylayouts/OverlayLayoutCanvas.h"
#include "ui/overlaylayouts/OverlayWidgetInspector.h"
#include "ui/overlays/OverlayView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSlider>
#include <QTemporaryDir>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace corvallet;

namespace {

// Every widget kind in each preset; the last preset is the one edited.
OverlayLayoutLibrary libraryOf(int presets)
{
    OverlayLayoutLibrary library;
    for (int i = 0; i < presets; ++i) {
        OverlayLayoutPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Layout %1").arg(i + 1);
        for (OverlayWidgetKind kind : allOverlayWidgetKinds())
            preset.widgets.append(OverlayWidgetConfig::defaultWidget(kind));
        library.presets.append(preset);
    }
    library.selectedPresetID = library.presets.last().id;
    return library;
}

struct Editor {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    SecretStore secrets;
    ProjectManager project{defaults, secrets};
    std::unique_ptr<CustomLayoutsPreferencesTab> tab;
    std::unique_ptr<OverlayView> live;
    QUuid edited;

    explicit Editor(int presets)
    {
        state.setOverlayLayoutLibrary(libraryOf(presets));
        CustomLayoutsPreferencesTab::Services services;
        services.state = &state;
        services.project = &project;
        services.defaults = &defaults;
        tab = std::make_unique<CustomLayoutsPreferencesTab>(services);
        tab->resize(1400, 860);
        tab->setAttribute(Qt::WA_DontShowOnScreen, true);
        tab->show();
        live = std::make_unique<OverlayView>(state, &scheduler, OverlayView::WallClock{});
        live->resize(1920, 1080);
        live->setAttribute(Qt::WA_DontShowOnScreen, true);
        live->show();
        for (const OverlayWidgetConfig& widget : state.activeOverlayPreset().widgets) {
            if (widget.kind == OverlayWidgetKind::showName)
                edited = widget.id;
        }
        tab->selectWidget(edited);
        settle();
    }

    // What the main thread runs after the event: queued calls and the work
    // due one 60 Hz frame later (the coalesced save every 0.25 s among it).
    void settle()
    {
        QCoreApplication::processEvents();
        scheduler.advance(std::chrono::microseconds(16667));
    }
};

void reportShare(benchmark::State& state, double totalMs)
{
    state.counters["shareOf16.7ms"] = totalMs / double(state.iterations()) / 16.7;
}

void BM_InspectorSliderTick(benchmark::State& state)
{
    Editor editor(int(state.range(0)));
    QSlider* slider = editor.tab->inspector()->control<QSlider>(QStringLiteral("frameX"));
    if (!slider) {
        state.SkipWithError("no X slider");
        return;
    }
    const int start = slider->value();
    double total = 0;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        slider->setValue(start + (++step % 2 ? 1 : 0));
        editor.settle();
        total += double(timer.nsecsElapsed()) / 1e6;
    }
    reportShare(state, total);
}
BENCHMARK(BM_InspectorSliderTick)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_CanvasDragMove(benchmark::State& state)
{
    Editor editor(int(state.range(0)));
    OverlayLayoutSelectionBox* box = editor.tab->canvas()->selectionBox(editor.edited);
    if (!box) {
        state.SkipWithError("no selection box");
        return;
    }
    const QPointF from(box->width() / 2.0, box->height() / 2.0);
    const QPointF screen = box->mapToGlobal(from);
    const auto send = [box, from, screen](QEvent::Type type, QPointF by, Qt::MouseButtons buttons) {
        QMouseEvent event(type, from + by, screen + by, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(box, &event);
    };
    send(QEvent::MouseButtonPress, {}, Qt::LeftButton);
    send(QEvent::MouseMove, QPointF(4, 0), Qt::LeftButton);  // past the threshold
    editor.settle();
    double total = 0;
    int step = 0;
    for (auto _ : state) {
        // The pointer as the drag's origin plus the way gone: to and fro.
        ++step;
        const QPointF by((step % 2) ? 8 : 4, (step % 2) ? 3 : 0);
        QElapsedTimer timer;
        timer.start();
        send(QEvent::MouseMove, by, Qt::LeftButton);
        editor.settle();
        total += double(timer.nsecsElapsed()) / 1e6;
    }
    send(QEvent::MouseButtonRelease, QPointF(4, 0), Qt::NoButton);
    reportShare(state, total);
}
BENCHMARK(BM_CanvasDragMove)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

// Animations off, as in the test programs.
[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({.testing = true});
