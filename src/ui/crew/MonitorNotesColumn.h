#pragma once

#include "shared-client/RemoteNote.h"
#include "shared-client/notes/NoteSubmission.h"

#include <QHash>

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;

namespace CorvalletKit {
class SessionStore;
}

namespace corvallet {

class MonitorNoteRow;
class RowList;

// The monitor's notes column: the notes of the host's running recording,
// newest on top, narrowed to one department when asked, one row expanded at
// a time; and the composer. "Add Note" asks the host for a draft, which
// freezes the note's timecode and cue there (the lock line); sending hands
// the note to the session store's queue. Rows are kept by note id across
// pushes, so the expanded row, its editors, the composer and the scroll
// position stay as they are when the host's state changes. Only the rows
// near the view are made.
class MonitorNotesColumn : public QWidget {
    Q_OBJECT

public:
    static constexpr int kEstimatedRowHeight = 72;

    explicit MonitorNotesColumn(CorvalletKit::SessionStore& session, QWidget* parent = nullptr);

    void refresh();

    // The ids of the rows shown, top first.
    QStringList shownNoteIds() const;
    // The row of a shown note (made now if it was not yet).
    MonitorNoteRow* row(const QString& noteId) const;
    // The rows made so far: only those near the view of a long list.
    int madeRowCount() const;
    QStringList filterDepartments() const;
    QComboBox* filterPicker() const { return m_filter; }
    void setFilter(const std::optional<QString>& key);
    const std::optional<QString>& expandedNote() const { return m_expanded; }
    void toggle(const QString& noteId);

    // The line that says how many of this station's notes the host holds in
    // memory, not yet saved (hidden while none are).
    QLabel* heldLine() const { return m_held; }
    // The bottom area: "composer", "closed" (not recording) or "ready".
    QString bottomState() const;
    QPushButton* addNoteButton() const { return m_addNote; }
    QComboBox* departmentPicker() const { return m_dept; }
    QLineEdit* draftField() const { return m_draft; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString lockText() const;
    QString lockCueText() const;
    QStringList quickNotes() const;
    void pressQuickNote(const QString& phrase);
    const std::optional<CorvalletKit::NoteDraft>& noteDraft() const { return m_noteDraft; }

    void addNote();
    void submit();
    void cancel();

signals:
    // The host answered a draft request (also after a cancel).
    void draftAnswered();

private:
    void refreshRows();
    void refreshFilter();
    void refreshBottom();
    void refreshHeld();
    void refreshComposer();

    CorvalletKit::SessionStore& m_session;
    std::optional<QString> m_deptFilter;
    QString m_draftDept;
    std::optional<QString> m_expanded;
    std::optional<CorvalletKit::NoteDraft> m_noteDraft;
    bool m_composing = false;
    // Counts composers opened and closed: a draft answer for a composer that is gone is dropped.
    std::uint64_t m_composerGeneration = 0;

    // What the rows were last made from.
    bool m_rowsMade = false;
    QList<CorvalletKit::RemoteNote> m_shownNotes;
    QHash<QString, int> m_shownIndex;
    std::optional<QString> m_rowsExpanded;
    QHash<QString, QString> m_rowsLabels;
    QHash<QString, QString> m_rowsColors;

    QComboBox* m_filter = nullptr;
    QStringList m_filterKeys;
    RowList* m_rows = nullptr;
    QLabel* m_held = nullptr;
    QStackedWidget* m_bottom = nullptr;
    QWidget* m_closed = nullptr;
    QPushButton* m_addNote = nullptr;
    QWidget* m_composer = nullptr;
    QComboBox* m_dept = nullptr;
    QStringList m_deptKeys;
    QLabel* m_lock = nullptr;
    QLabel* m_lockSymbol = nullptr;
    QLabel* m_lockCue = nullptr;
    QPushButton* m_cancel = nullptr;
    QWidget* m_chips = nullptr;
    QHBoxLayout* m_chipRow = nullptr;
    QStringList m_chipPhrases;
    QLineEdit* m_draft = nullptr;
    QPushButton* m_send = nullptr;
};

}  // namespace corvallet
