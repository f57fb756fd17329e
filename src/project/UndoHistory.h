#pragma once

#include "model/SessionRecord.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace corvallet {

// Undo and redo over whole snapshots of an editor's model. Changes less than
// half a second apart, or made during one continuing gesture, form one step;
// at most 100 steps are kept.
template <typename State>
class UndoHistory {
public:
    static constexpr qsizetype kLimit = 100;

    QList<State> undoStack;  // oldest first
    QList<State> redoStack;  // oldest first
    // The distant past means the next change opens a new step.
    QDateTime lastChange = SessionRecord::distantPast();
    // Handed out by undo or redo until the editor's change to it comes back.
    std::optional<State> restored;

    void record(const State& previous, const State& next, bool coalesce, const QDateTime& now)
    {
        if (restored && *restored == next) {
            restored.reset();
            return;
        }
        const QDateTime before = lastChange;
        lastChange = now;
        redoStack.clear();
        if (before != SessionRecord::distantPast()) {
            if (coalesce)
                return;
            if (before.msecsTo(now) < 500)
                return;
        }
        if (undoStack.size() >= kLimit)
            undoStack.removeFirst();
        undoStack.append(previous);
    }

    std::optional<State> undo(const State& current) { return step(undoStack, redoStack, current); }
    std::optional<State> redo(const State& current) { return step(redoStack, undoStack, current); }

private:
    std::optional<State> step(QList<State>& from, QList<State>& to, const State& current)
    {
        if (from.isEmpty())
            return std::nullopt;
        State state = from.takeLast();
        to.append(current);
        restored = state;
        lastChange = SessionRecord::distantPast();
        return state;
    }
};

}  // namespace corvallet
