// The Edit menu: Undo and Redo act on the text field that has the keyboard
// while it has a step to take back, else on the window's undo list (the
// playback screen's cuepoint moves and removed recordings, in playback mode);
// Cut, Copy, Paste and Select All act on that text field.
#include "app/menus/AppMenuBar.h"

#include "appstate/AppState.h"
#include "ui/kit/UndoManager.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>

namespace corvallet {

namespace {

// The text field that has the keyboard (a line edit, also inside a spin box
// or an editable combo box, or a text edit), with what it can do now.
class FocusedText {
public:
    FocusedText()
    {
        QWidget* focus = QApplication::focusWidget();
        if (auto* combo = qobject_cast<QComboBox*>(focus))
            m_line = combo->lineEdit();
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus))
            m_line = spin->findChild<QLineEdit*>();
        else if (auto* line = qobject_cast<QLineEdit*>(focus))
            m_line = line;
        else if (auto* text = qobject_cast<QTextEdit*>(focus))
            m_text = text;
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
            m_plain = plain;
    }

    bool exists() const { return m_line || m_text || m_plain; }
    bool canUndo() const
    {
        return m_line ? m_line->isUndoAvailable() && !m_line->isReadOnly()
                      : editable() && document() && document()->isUndoAvailable();
    }
    bool canRedo() const
    {
        return m_line ? m_line->isRedoAvailable() && !m_line->isReadOnly()
                      : editable() && document() && document()->isRedoAvailable();
    }
    bool hasSelection() const
    {
        if (m_line)
            return m_line->hasSelectedText() && m_line->echoMode() == QLineEdit::Normal;
        if (m_text)
            return m_text->textCursor().hasSelection();
        return m_plain && m_plain->textCursor().hasSelection();
    }
    bool editable() const
    {
        if (m_line)
            return !m_line->isReadOnly();
        if (m_text)
            return !m_text->isReadOnly();
        return m_plain && !m_plain->isReadOnly();
    }
    bool hasText() const
    {
        if (m_line)
            return !m_line->text().isEmpty();
        return document() && !document()->isEmpty();
    }

    void undo()
    {
        if (m_line)
            m_line->undo();
        else if (m_text)
            m_text->undo();
        else if (m_plain)
            m_plain->undo();
    }
    void redo()
    {
        if (m_line)
            m_line->redo();
        else if (m_text)
            m_text->redo();
        else if (m_plain)
            m_plain->redo();
    }
    void cut()
    {
        if (m_line)
            m_line->cut();
        else if (m_text)
            m_text->cut();
        else if (m_plain)
            m_plain->cut();
    }
    void copy()
    {
        if (m_line)
            m_line->copy();
        else if (m_text)
            m_text->copy();
        else if (m_plain)
            m_plain->copy();
    }
    void paste()
    {
        if (m_line)
            m_line->paste();
        else if (m_text)
            m_text->paste();
        else if (m_plain)
            m_plain->paste();
    }
    void selectAll()
    {
        if (m_line)
            m_line->selectAll();
        else if (m_text)
            m_text->selectAll();
        else if (m_plain)
            m_plain->selectAll();
    }

private:
    QTextDocument* document() const
    {
        return m_text ? m_text->document() : m_plain ? m_plain->document() : nullptr;
    }

    QPointer<QLineEdit> m_line;
    QPointer<QTextEdit> m_text;
    QPointer<QPlainTextEdit> m_plain;
};

bool clipboardHasText()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// The item's words and, after a tab, its key as the menu shows it. The key
// itself stays the text field's own (the menu registers no shortcut that
// could take it from a view with keys of its own).
QString withKey(const QString& title, QKeySequence::StandardKey key)
{
    return title + QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

}  // namespace

void AppMenuBar::fillEditMenu()
{
    QMenu* edit = addMenu(QStringLiteral("Edit"));
    QAction* undo = edit->addAction(withKey(QStringLiteral("Undo"), QKeySequence::Undo));
    undo->setObjectName(QStringLiteral("editUndo"));
    QAction* redo = edit->addAction(withKey(QStringLiteral("Redo"), QKeySequence::Redo));
    redo->setObjectName(QStringLiteral("editRedo"));
    edit->addSeparator();
    QAction* cut = edit->addAction(withKey(QStringLiteral("Cut"), QKeySequence::Cut));
    cut->setObjectName(QStringLiteral("editCut"));
    QAction* copy = edit->addAction(withKey(QStringLiteral("Copy"), QKeySequence::Copy));
    copy->setObjectName(QStringLiteral("editCopy"));
    QAction* paste = edit->addAction(withKey(QStringLiteral("Paste"), QKeySequence::Paste));
    paste->setObjectName(QStringLiteral("editPaste"));
    QAction* selectAll = edit->addAction(withKey(QStringLiteral("Select All"), QKeySequence::SelectAll));
    selectAll->setObjectName(QStringLiteral("editSelectAll"));
    // The keys stay with the window's own shortcuts (which leave a text field
    // its own undo); the menu names the step each would take.
    const QPointer<QMainWindow> window(m_window);
    const QPointer<AppState> state(m_parts.appState);
    const auto list = [window, state]() -> UndoManager* {
        if (!state || state->modeState() != AppMode::playback)
            return nullptr;
        return window ? window->findChild<UndoManager*>(QStringLiteral("playbackUndo")) : nullptr;
    };
    const auto refresh = [list, undo, redo, cut, copy, paste, selectAll] {
        const FocusedText text;
        UndoManager* manager = list();
        const bool textUndo = text.canUndo();
        const bool textRedo = text.canRedo();
        // The text field's key and the playback list's are the same.
        undo->setText(withKey(textUndo || !manager ? QStringLiteral("Undo") : manager->undoMenuItemTitle(),
                              QKeySequence::Undo));
        redo->setText(withKey(textRedo || !manager ? QStringLiteral("Redo") : manager->redoMenuItemTitle(),
                              QKeySequence::Redo));
        undo->setEnabled(textUndo || (manager && manager->canUndo()));
        redo->setEnabled(textRedo || (manager && manager->canRedo()));
        cut->setEnabled(text.editable() && text.hasSelection());
        copy->setEnabled(text.hasSelection());
        paste->setEnabled(text.editable() && clipboardHasText());
        selectAll->setEnabled(text.exists() && text.hasText());
    };
    connect(edit, &QMenu::aboutToShow, this, refresh);
    refresh();
    connect(undo, &QAction::triggered, this, [list, refresh] {
        if (FocusedText text; text.canUndo())
            text.undo();
        else if (UndoManager* manager = list(); manager && manager->canUndo())
            manager->undo();
        refresh();
    });
    connect(redo, &QAction::triggered, this, [list, refresh] {
        if (FocusedText text; text.canRedo())
            text.redo();
        else if (UndoManager* manager = list(); manager && manager->canRedo())
            manager->redo();
        refresh();
    });
    connect(cut, &QAction::triggered, this, [refresh] {
        if (FocusedText text; text.editable() && text.hasSelection())
            text.cut();
        refresh();
    });
    connect(copy, &QAction::triggered, this, [refresh] {
        if (FocusedText text; text.hasSelection())
            text.copy();
        refresh();
    });
    connect(paste, &QAction::triggered, this, [refresh] {
        if (FocusedText text; text.editable())
            text.paste();
        refresh();
    });
    connect(selectAll, &QAction::triggered, this, [refresh] {
        FocusedText text;
        text.selectAll();
        refresh();
    });
}

}  // namespace corvallet
