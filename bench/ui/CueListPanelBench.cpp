// The cue list panel at 5,000 cues, offscreen: one keystroke in the search
// field through the whole panel (derived list, rows near the view made or
// updated, a layout pass), and one scroll of a screenful.

#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "ui/cuepanels/CueListPanel.h"
#include "ui/cuepanels/CueListRowPool.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace corvallet;

namespace {

// Two benchmarks share these synthetic cues and the same setup: a panel on a hand-driven
// scheduler, filled through setInputs and never shown on a real screen. One then changes the
// search text, the other moves the scroll bar, and each timed pass ends by running the event loop
// so that layout work counts in the figure.
QList<CueEvent> cueListPanelBenchCues(int count)
{
    QList<CueEvent> cues;
    for (int i = 0; i < count; ++i) {
        CueEvent c;
        c.id = QUuid::createUuid();
        c.source = i % 5 == 0 ? CueSource::qlab : CueSource::eos;
        c.eosCueList = 1 + i % 3;
        c.cueNumber = i + 1;
        // Times run against the numbers: with 5,000 cues, cue 1 lies at 7,500 s and cue 5,000 at
        // 1.5 s.
        c.videoTimestamp = (count - i) * 1.5;
        c.cueLabel = QStringLiteral("[%1] Scene %2 wash").arg(i % 40).arg(i);
        cues.append(c);
    }
    return cues;
}

void BM_CueListPanelKeystroke(benchmark::State& state)
{
    ManualScheduler scheduler;
    CueManager manager{scheduler};
    CueListPanel panel{manager, &scheduler};
    panel.setAttribute(Qt::WA_DontShowOnScreen, true);
    panel.resize(360, 900);
    panel.show();
    CueListPanel::Inputs in;
    in.cues = cueListPanelBenchCues(int(state.range(0)));
    panel.setInputs(in);
    // Drains the first filling before the loop, so that it isn't charged to the first keystroke.
    scheduler.runDue();
    QApplication::processEvents();
    const QString typed = QStringLiteral("scene 12");
    int n = 0;
    for (auto _ : state) {
        // The prefix grows from "s" to all eight characters, then starts again at "s", so no pass
        // sets the text already there.
        panel.setSearchText(typed.left(1 + n++ % typed.size()));
        scheduler.runDue();
        QApplication::processEvents();
    }
    state.counters["rows_made"] = panel.list()->madeRowCount();
}
BENCHMARK(BM_CueListPanelKeystroke)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_CueListPanelScrollScreen(benchmark::State& state)
{
    ManualScheduler scheduler;
    CueManager manager{scheduler};
    CueListPanel panel{manager, &scheduler};
    panel.setAttribute(Qt::WA_DontShowOnScreen, true);
    panel.resize(360, 900);
    panel.show();
    CueListPanel::Inputs in;
    in.cues = cueListPanelBenchCues(int(state.range(0)));
    panel.setInputs(in);
    scheduler.runDue();
    QScrollBar* bar = panel.list()->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        // Steps by the panel's height and wraps: with a maximum of 2,000 the values go 900, 1,800,
        // 700. The floor of 1 avoids a modulo by zero when there is nothing to scroll.
        value = (value + 900) % std::max(1, bar->maximum());
        bar->setValue(value);
        QApplication::processEvents();
    }
    state.counters["rows_made"] = panel.list()->madeRowCount();
}
BENCHMARK(BM_CueListPanelScrollScreen)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
