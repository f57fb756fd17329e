#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace corvallet {

class ProjectManager;

// Turns the project manager's request flag into the opening of the project
// settings window: each rise of the flag opens (or raises) the window once
// and puts the flag back down, so the next request is again a change.
class ProjectSettingsOpener : public QObject {
    Q_OBJECT

public:
    using Open = std::function<void()>;

    // `open` none: the shared window registry's "project-settings" window.
    explicit ProjectSettingsOpener(ProjectManager& projectManager, Open open = {}, QObject* parent = nullptr);

private:
    void flagChanged();

    QPointer<ProjectManager> m_projectManager;
    Open m_open;
};

}  // namespace corvallet
