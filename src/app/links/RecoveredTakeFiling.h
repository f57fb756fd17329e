#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <optional>

namespace corvallet {

class AppState;
class ProjectManager;

// Lists a take the launch's recovery brought back in the show it was
// recorded in, never in whichever show happens to be open: at once when that
// show is open, else as soon as it is opened in this run (the crash notice
// reopens it). A take recorded with no show file joins only a show without
// a file. A take whose show is not known (a mark an earlier version wrote)
// joins the open show unless its name says it belongs to another. Main
// thread.
class RecoveredTakeFiling : public QObject {
    Q_OBJECT

public:
    RecoveredTakeFiling(ProjectManager& project, AppState& state, QObject* parent = nullptr);
    ~RecoveredTakeFiling() override;

    // `projectKnown` false: the show is not known. `project`: the show
    // file's path, none for a take recorded with no show file open.
    void file(const QString& take, bool projectKnown, const std::optional<QString>& project);

    // Takes waiting for their show to be opened.
    int waitingCount() const { return int(m_waiting.size()); }

private:
    struct Waiting {
        QString take;
        std::optional<QString> project;
    };
    bool isOpen(const std::optional<QString>& project) const;
    void add(const QString& take, const std::optional<QString>& projectName);
    void fileWaiting();

    ProjectManager& m_project;
    AppState& m_state;
    QList<Waiting> m_waiting;
    QMetaObject::Connection m_opened;
};

}  // namespace corvallet
