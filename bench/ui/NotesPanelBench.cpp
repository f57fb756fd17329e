// The notes panel's filter per keystroke with a recording of 5,000 notes:
// the filter pass alone (what the panel's "perf" line times, logged at 5 ms
// or more), and one whole keystroke of the panel (the pass plus the rows it
// adds or drops). Reported: milliseconds per pass and per keystroke, and
// notes kept.

#include "foundation/UserDefaults.h"
#include "ui/notes/NotesPanel.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace corvallet;

namespace {

// Builds the same texts, categories and times on every call; only the ids differ.
QList<NoteEvent> benchNotes(int count)
{
    const QStringList words = {"Spot", "late", "haze", "mic", "cue", "follow", "fade", "preset", "focus", "blackout"};
    const QList<NoteCategory>& departments = allNoteCategories();
    QList<NoteEvent> notes;
    notes.reserve(count);
    for (int i = 0; i < count; ++i) {
        NoteEvent n;
        n.id = QUuid::createUuid();
        // Two neighbouring words, wrapping at the end of the list: note 57 reads "preset focus in
        // scene 1, check the Ändring of cue 57", note 9 starts "blackout Spot". "Spot late"
        // therefore opens every tenth note, and each text holds a non-ASCII letter.
        n.text = words.at(i % words.size()) + QStringLiteral(" ") + words.at((i + 1) % words.size()) +
                 QStringLiteral(" in scene %1, check the Ändring of cue %2").arg(i / 50).arg(i);
        n.category = departments.at(i % departments.size());
        // Notes 0, 5, 10 and so on also carry lighting as an extra category, so 1,000 of 5,000
        // have it whatever their main category.
        if (i % 5 == 0)
            n.extraCategories = {NoteCategory::lighting};
        n.isDone = i % 3 == 0;
        n.videoTimestamp = i * 2.0;
        notes.append(n);
    }
    return notes;
}

void BM_FilteredNotesPass(benchmark::State& state)
{
    const QList<NoteEvent> notes = benchNotes(5000);
    const QStringList keystrokes = {"s", "sp", "spo", "spot", "spot ", "spot l", "spot la", "spot lat", "spot late"};
    qsizetype kept = 0;
    // One iteration runs nine passes, so time and passes are summed here to give a figure per
    // pass.
    int passes = 0;
    double ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString& search : keystrokes) {
            // Argument 0 searches all categories, argument 1 only lighting.
            const NotesFilter filter{search, state.range(0) ? std::optional(NoteCategory::lighting) : std::nullopt, true};
            kept = filter.apply(notes).size();
            benchmark::DoNotOptimize(kept);
            ++passes;
        }
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_pass"] = ms / passes;
    // The count left by the last search, "spot late".
    state.counters["kept_last"] = double(kept);
}
BENCHMARK(BM_FilteredNotesPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NotesPanelKeystroke(benchmark::State& state)
{
    QTemporaryDir folder;
    // Settings go to a file in the temporary folder, which is declared first and so outlives both
    // the defaults and the panel using them.
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    NotesPanel::Inputs in;
    in.notes = benchNotes(5000);
    std::optional<QUuid> selected;
    // Both lambdas hold a reference to selected, so it must stay declared before the panel.
    in.selectedNoteID = Binding<std::optional<QUuid>>([&] { return selected; }, [&](const std::optional<QUuid>& v) { selected = v; });
    NotesPanel::Services services;
    services.defaults = &defaults;
    NotesPanel panel(std::move(in), std::nullopt, std::move(services));
    panel.setAttribute(Qt::WA_DontShowOnScreen, true);
    panel.resize(380, 800);
    panel.show();
    // Narrowed to the lighting notes first, as an operator reviewing a department would.
    panel.setSelectedCategory(NoteCategory::lighting);
    // Handles the events queued by showing and narrowing the panel before timing starts.
    QApplication::processEvents();
    // Types "spot" and deletes it again. Ending on the empty search gives every iteration the same
    // starting point.
    const QStringList keystrokes = {"s", "sp", "spo", "spot", "spo", "sp", "s", ""};
    int strokes = 0;
    double ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString& search : keystrokes) {
            panel.setSearchText(search);
            // Inside the timed span, so work the panel leaves to the event loop counts towards the
            // keystroke.
            QApplication::processEvents();
            ++strokes;
        }
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_keystroke"] = ms / strokes;
    // The search is empty by now but the lighting category is still set, so this is not the full
    // 5,000.
    state.counters["rows_after_clear"] = double(panel.rows().size());
}
BENCHMARK(BM_NotesPanelKeystroke)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
