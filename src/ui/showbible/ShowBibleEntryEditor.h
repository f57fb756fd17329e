#pragma once

#include "model/ShowBibleEntry.h"

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvallet {

class ProjectManager;

// The editor of one standing note: title, optional cue number and note text,
// each change saved into the project at once, and a Delete button. The host
// makes a new editor only when another entry is selected, so saving a
// keystroke never disturbs the caret or the selection. Filling the fields
// when the editor opens saves nothing.
class ShowBibleEntryEditor : public QWidget {
    Q_OBJECT

public:
    ShowBibleEntryEditor(ProjectManager& project, const ShowBibleEntry& entry, QWidget* parent = nullptr);

    const ShowBibleEntry& entry() const { return m_entry; }
    QLineEdit* titleField() const { return m_title; }
    QLineEdit* cueField() const { return m_cue; }
    QPlainTextEdit* noteField() const { return m_body; }
    QPushButton* deleteButton() const { return m_delete; }

private:
    void save();

    ProjectManager& m_project;
    const ShowBibleEntry m_entry;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_cue = nullptr;
    QPlainTextEdit* m_body = nullptr;
    QPushButton* m_delete = nullptr;
    bool m_filling = false;
};

}  // namespace corvallet
