#pragma once

#include "ui/kit/Environment.h"

#include <QObject>

#include <memory>

namespace corvallet {

class AlertCenter;
class AppLogManager;
class AppState;
class ProjectManager;
class Scheduler;
class SecretStore;
class UserDefaults;

// Owns every manager for the life of the process and builds them exactly once,
// in a fixed order, the application state first. Windows and views receive them
// through environment(); nothing else constructs a manager.
class AppManagers : public QObject {
    Q_OBJECT
public:
    AppManagers(UserDefaults& defaults, SecretStore& secrets, Scheduler& mainScheduler,
                AppLogManager& log, AlertCenter& alerts, QObject* parent = nullptr);
    ~AppManagers() override;

    AppState& appState() { return *m_appState; }
    ProjectManager& projectManager() { return *m_projectManager; }
    AlertCenter& alerts() { return m_alerts; }
    AppLogManager& log() { return m_log; }
    UserDefaults& defaults() { return m_defaults; }

    Environment environment();

private:
    UserDefaults& m_defaults;
    AppLogManager& m_log;
    AlertCenter& m_alerts;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<ProjectManager> m_projectManager;
};

}  // namespace corvallet
