#pragma once

#include "library/TimecodeIndex.h"

#include <QDialog>

class QLineEdit;

namespace corvallet {

class ProjectManager;

// Names an unnamed group of timecode runs: a name, a start and an end (show
// timecode read as whole seconds) become a new timecode section of the
// project. A blank name, an unreadable time or a start not before the end
// adds nothing; the sheet closes either way.
class TimecodeSectionNameSheet : public QDialog {
    Q_OBJECT

public:
    TimecodeSectionNameSheet(ProjectManager& project, const TimecodeGroup& group, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* startField() const { return m_start; }
    QLineEdit* endField() const { return m_end; }
    // True when a section was added.
    bool confirm();

private:
    ProjectManager& m_project;
    QLineEdit* m_name;
    QLineEdit* m_start;
    QLineEdit* m_end;
};

}  // namespace corvallet
