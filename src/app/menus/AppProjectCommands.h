#pragma once

#include "foundation/Subscriptions.h"
#include "ui/kit/WindowRegistry.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvallet {

class AlertCenter;
class AppState;
class ProjectManager;

// The File menu's project commands and the screens' project requests, on the
// project manager's operations. Panels are window-modal and answer later, so
// the main thread keeps handling events while one is up; the documents being
// opened and saved are read and written on the project's document queue.
//
// A take in progress belongs to the open project: while one records, the
// project is not switched (a notice says why).
class AppProjectCommands : public QObject {
    Q_OBJECT
public:
    AppProjectCommands(ProjectManager& project, AppState& appState, AlertCenter& alerts,
                       WindowRegistry* registry = nullptr, QObject* parent = nullptr);
    ~AppProjectCommands() override;

    // The window the panels are attached to.
    void setWindow(QWidget* window) { m_window = window; }
    // Where the new-show window is found once it is registered.
    void setRegistry(WindowRegistry* registry) { m_registry = registry; }

    // The new-show window when it exists; otherwise a save panel for the new
    // show's file, then the project is created there.
    void newProject();
    // `done` runs once the panel was answered and the chosen document opened
    // (or refused).
    void openProject(std::function<void()> done = {});
    void openRecentProject(const QUrl& url, std::function<void()> done = {});
    // Saves to the project's file, or asks where first (Save As) when it has
    // none. `done` gets whether the project was written.
    void saveOrSaveAs(std::function<void(bool saved)> done = {});
    void saveAs(std::function<void(bool saved)> done = {});

    // Takes up the screens' one-shot save request as the Save command.
    void takeSaveRequest();
    // Shows the project manager's alert as a warning card and clears it.
    void takeProjectAlert();

private:
    bool refuseDuringTake(const QString& what);

    QPointer<ProjectManager> m_project;
    QPointer<AppState> m_appState;
    AlertCenter& m_alerts;
    QPointer<WindowRegistry> m_registry;
    QPointer<QWidget> m_window;
    Subscriptions m_subscriptions;
};

}  // namespace corvallet
