#pragma once

#include "project/ProjectRecording.h"

#include <QDialog>
#include <QList>

#include <functional>

class QLineEdit;
class QPushButton;

namespace corvallet {

class ProjectManager;

// Puts the ticked takes together into one new named session at the start of
// the custom order. Return in the name field runs the grouping even while
// "Group" is disabled (a blank name is then refused and the sheet stays).
class GroupIntoSessionSheet : public QDialog {
    Q_OBJECT

public:
    GroupIntoSessionSheet(ProjectManager& project, QList<ProjectRecording> recordings, std::function<void()> onDone,
                          QWidget* parent = nullptr);

    void group();
    QLineEdit* nameField() const { return m_name; }
    QPushButton* groupButton() const { return m_group; }

private:
    ProjectManager& m_project;
    QList<ProjectRecording> m_recordings;
    std::function<void()> m_onDone;
    QLineEdit* m_name;
    QPushButton* m_group;
};

}  // namespace corvallet
