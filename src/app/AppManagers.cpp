/*
 * Builds the application state and then the project manager, lends them out together with the log,
 * alerts and defaults through environment(), and takes them down in the opposite order. Those
 * three services are held by reference and must outlive this object.
 */
#include "app/AppManagers.h"

#include "appstate/AlertCenter.h"
#include "appstate/AppLogManager.h"
#include "appstate/AppState.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"

namespace corvallet {

AppManagers::AppManagers(UserDefaults& defaults, SecretStore& secrets, Scheduler& mainScheduler,
                         AppLogManager& log, AlertCenter& alerts, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_log(log), m_alerts(alerts)
{
    // The state comes first: every manager after it may read it.
    m_appState = std::make_unique<AppState>(defaults, mainScheduler);
    m_projectManager = std::make_unique<ProjectManager>(defaults, secrets);
    m_log.info(QStringLiteral("app"), QStringLiteral("Managers ready"));
}

// Destroyed in reverse order of construction, the state last.
AppManagers::~AppManagers()
{
    m_projectManager.reset();
    m_appState.reset();
}

// Each pointer in the result is borrowed, so a copy is good only while this object and the
// services it refers to exist.
Environment AppManagers::environment()
{
    Environment environment;
    environment.appState = m_appState.get();
    environment.alerts = &m_alerts;
    environment.log = &m_log;
    environment.projectManager = m_projectManager.get();
    environment.defaults = &m_defaults;
    return environment;
}

}  // namespace corvallet
