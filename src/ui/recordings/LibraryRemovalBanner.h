#pragma once

#include "foundation/Clock.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvallet {

class LibraryRemovals;
class Scheduler;
class UndoManager;

// "Removed <name>." with Undo, shown for 10 seconds after a take left the
// project's library (the shared removal centre's pending removal). A newer
// removal replaces it and starts a fresh 10 seconds; leaving the list clears
// the pending removal so it does not come back.
class LibraryRemovalBanner : public QWidget {
    Q_OBJECT

public:
    LibraryRemovalBanner(LibraryRemovals& removals, UndoManager* undo, Scheduler& scheduler, QWidget* parent = nullptr);
    ~LibraryRemovalBanner() override;

    QLabel* text() const { return m_text; }
    QPushButton* undoButton() const { return m_undoButton; }
    void undo();

private:
    void sync();

    QPointer<LibraryRemovals> m_removals;
    QPointer<UndoManager> m_undo;
    Scheduler& m_scheduler;
    QLabel* m_text;
    QPushButton* m_undoButton;
    QUuid m_shown;
    DelayedWork m_timer;
};

}  // namespace corvallet
