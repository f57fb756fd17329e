#pragma once

#include "overlays/OverlayLayoutLibrary.h"
#include "project/UndoHistory.h"

#include <QDateTime>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

// The layout editor's undo history of the whole layout library, collected
// for one project: a change of the project's URL starts it afresh. Changes of
// the presets are recorded (a change of the selection alone is not); changes
// while the left button is held, or less than half a second apart, join the
// open step; a mouse-down closes it. The clock is injected for tests.
// Main thread.
class LayoutUndoRecorder {
public:
    using Clock = std::function<QDateTime()>;

    explicit LayoutUndoRecorder(Clock clock = {});

    // A fresh history for `project`.
    void start(const std::optional<QUrl>& project);
    void libraryChanged(const OverlayLayoutLibrary& before, const OverlayLayoutLibrary& after, bool buttonHeld,
                        const std::optional<QUrl>& project);
    // The library to put back, or none when there is nothing to undo or redo.
    std::optional<OverlayLayoutLibrary> undo(const OverlayLayoutLibrary& current, const std::optional<QUrl>& project);
    std::optional<OverlayLayoutLibrary> redo(const OverlayLayoutLibrary& current, const std::optional<QUrl>& project);
    // The next change opens a step of its own.
    void closeStep();

    const UndoHistory<OverlayLayoutLibrary>& history() const { return m_history; }

private:
    void checkProject(const std::optional<QUrl>& project);

    Clock m_clock;
    UndoHistory<OverlayLayoutLibrary> m_history;
    std::optional<QUrl> m_project;
};

}  // namespace corvallet
