#pragma once

#include <QMap>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace corvallet {

class ProjectDepartmentRows;
struct ProjectSettingsDraft;

// The Notes tab: the departments' names, colours and icons, their quick-note
// presets and the show team's addresses. Every control writes the staged
// copy only.
class NotesSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit NotesSettingsTab(ProjectSettingsDraft& draft, QWidget* parent = nullptr);

    ProjectDepartmentRows* departments() const { return m_departments; }
    QLineEdit* quickNotesField(const QString& department) const { return m_quickNotes.value(department); }
    QPlainTextEdit* recipientsField() const { return m_recipients; }

private:
    ProjectSettingsDraft& m_draft;
    ProjectDepartmentRows* m_departments = nullptr;
    QMap<QString, QLineEdit*> m_quickNotes;
    QPlainTextEdit* m_recipients = nullptr;
};

}  // namespace corvallet
