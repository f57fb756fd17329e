#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

namespace corvallet {

class LiveNotes;
class Spinner;

// The quick note sheet of the live screen: a progress indicator until the
// note's moment is frozen, then the locked time, the standing lighting cue,
// the department and the text, with "Add Note". The text and department are
// the notes controller's; adding commits the note and closes the sheet.
class LiveNoteSheet : public QDialog {
    Q_OBJECT

public:
    explicit LiveNoteSheet(LiveNotes& notes, QWidget* parent = nullptr);

    bool showsProgress() const;
    QString lockedTimeText() const;
    QString lastCueText() const;
    QPlainTextEdit* textField() const { return m_text; }
    QComboBox* departmentChooser() const { return m_department; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* snapshotButton() const { return m_snapshot; }
    // The programme picture fetched for this note, when one came.
    bool hasSnapshot() const;

private:
    void refreshDraft();
    void addNote();
    void requestSnapshot();

    LiveNotes& m_notes;
    QStackedLayout* m_pages = nullptr;
    Spinner* m_progress = nullptr;
    QWidget* m_form = nullptr;
    QLabel* m_lockedTime = nullptr;
    QLabel* m_lastCue = nullptr;
    QComboBox* m_department = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_snapshot = nullptr;
    QLabel* m_snapshotView = nullptr;
};

}  // namespace corvallet
