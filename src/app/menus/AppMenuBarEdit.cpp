// The Edit menu: the window's undo list (the playback screen's cuepoint moves
// and removed recordings), undone and redone in playback mode.
#include "app/menus/AppMenuBar.h"

#include "appstate/AppState.h"
#include "ui/kit/UndoManager.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

namespace corvallet {

void AppMenuBar::fillEditMenu()
{
    QMenu* edit = addMenu(QStringLiteral("Edit"));
    QAction* undo = edit->addAction(QStringLiteral("Undo"));
    undo->setObjectName(QStringLiteral("editUndo"));
    QAction* redo = edit->addAction(QStringLiteral("Redo"));
    redo->setObjectName(QStringLiteral("editRedo"));
    // The keys stay with the window's own shortcuts (which leave a text field
    // its own undo); the menu names the step each would take.
    const QPointer<QMainWindow> window(m_window);
    const QPointer<AppState> state(m_parts.appState);
    const auto list = [window]() -> UndoManager* {
        return window ? window->findChild<UndoManager*>(QStringLiteral("playbackUndo")) : nullptr;
    };
    const auto inPlayback = [state] { return state && state->modeState() == AppMode::playback; };
    const auto refresh = [list, inPlayback, undo, redo] {
        UndoManager* manager = list();
        undo->setText(manager ? manager->undoMenuItemTitle() : QStringLiteral("Undo"));
        redo->setText(manager ? manager->redoMenuItemTitle() : QStringLiteral("Redo"));
        undo->setEnabled(manager && inPlayback() && manager->canUndo());
        redo->setEnabled(manager && inPlayback() && manager->canRedo());
    };
    connect(edit, &QMenu::aboutToShow, this, refresh);
    refresh();
    connect(undo, &QAction::triggered, this, [list, inPlayback, refresh] {
        if (UndoManager* manager = list(); manager && inPlayback() && manager->canUndo())
            manager->undo();
        refresh();
    });
    connect(redo, &QAction::triggered, this, [list, inPlayback, refresh] {
        if (UndoManager* manager = list(); manager && inPlayback() && manager->canRedo())
            manager->redo();
        refresh();
    });
}

}  // namespace corvallet
