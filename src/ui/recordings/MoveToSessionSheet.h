#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QUuid>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

class ProjectManager;

// Moves one take into another session of the library or into a new named
// one; nothing on disk changes. It has no default button: Return in the name
// field does nothing, so a stray Return never moves a take.
class MoveToSessionSheet : public QDialog {
    Q_OBJECT

public:
    struct Option {
        QString key;
        QString title;
        int count = 0;
    };

    MoveToSessionSheet(ProjectManager& project, const QUuid& recordingID, QWidget* parent = nullptr);

    // The other sessions, oldest first, without the take's own.
    static QList<Option> otherSessions(const ProjectManager& project, const QUuid& recordingID);
    static QString sessionTitle(const ProjectManager& project, const QString& key);

    const QList<Option>& options() const { return m_options; }
    void chooseSession(const QString& key);
    void makeNewSession();
    QLineEdit* nameField() const { return m_name; }
    QPushButton* newSessionButton() const { return m_newSession; }

private:
    ProjectManager& m_project;
    QUuid m_recordingID;
    bool m_found = false;
    QList<Option> m_options;
    QLineEdit* m_name;
    QPushButton* m_newSession;
};

}  // namespace corvallet
