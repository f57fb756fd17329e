/*
 * Stops the application's services once at quit and does two chores after launch. Both quit
 * signals connected by install lead to the same stop routine, and a flag on the object lets only
 * the first one through. The launch chores reopen inputs that are not listening and clear a re-arm
 * flag that is still set. Everything works on managers held by reference, so they must outlive
 * this object.
 */
#include "app/quit/AppServiceHandlers.h"

#include "recorder/TakeCrashGuard.h"

#include "app/managers/AppManagers.h"
#include "app/links/LinkListenerRestart.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "log/AppLogManager.h"
#include "log/AppNotifications.h"
#include "osc/OSCManager.h"
#include "recording/SleepBlocker.h"

#include "shared-client/TelemetrySink.h"

#include <QCoreApplication>
#include <QPointer>

namespace corvallet {

AppServiceHandlers::AppServiceHandlers(AppManagers& managers, QObject* parent) : QObject(parent), m_managers(managers) {}

void AppServiceHandlers::install()
{
    // Emptied first, so a repeated install starts a fresh set instead of adding to the old one.
    m_subscriptions.clear();
    // Without an application object only the stuck-capture notice is connected.
    if (QCoreApplication* app = QCoreApplication::instance())
        m_subscriptions += connect(app, &QCoreApplication::aboutToQuit, this, [this] { stopServicesOnQuit(); });
    m_subscriptions += connect(&AppNotifications::shared(), &AppNotifications::quittingPastStuckCapture, this,
                               [this] { stopServicesOnQuit(); });
}

void AppServiceHandlers::restartListenersAfterLaunch()
{
    // Only what is switched on (each input restarts only when enabled), and
    // only an input that is not listening: closing a working socket to open
    // it again loses every cue sent in between.
    OSCManager& osc = m_managers.oscManager();
    // The two inputs are tested apart: a silent cue input is restarted while a working control
    // input keeps its socket.
    if (!osc.isCueInputListening())
        osc.restartCueListener(true);
    if (!osc.isRemoteControlListening())
        osc.restartControlListener(true);
    LinkListenerRestart::restartIdle({&m_managers.millumin(), &m_managers.disguise(), &m_managers.pixera(),
                                      &m_managers.companion()});
}

void AppServiceHandlers::expireAutoRearm()
{
    expireAutoRearm(m_managers);
}

void AppServiceHandlers::expireAutoRearm(AppManagers& managers)
{
    AppState& state = managers.appState();
    // A flag already used or cleared ends here, before the log and telemetry, so a repeated call
    // reports nothing.
    if (!state.crashRecoveryAutoArm())
        return;
    state.setCrashRecoveryAutoArm(false);
    const QString message = QStringLiteral("Auto re-arm not consumed within 30s, cleared");
    managers.log().warn(QStringLiteral("recovery"), message);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), QStringLiteral("recovery"), message);
}

void AppServiceHandlers::stopServicesOnQuit()
{
    if (m_stopped)
        return;
    // Set before the work, so the second quit signal, or a call made while the services are
    // stopping, returns above.
    m_stopped = true;
    m_managers.log().info(QStringLiteral("app"), QStringLiteral("App terminating"));
    TakeCrashGuard::quitting(CrashRecoveryManager::shared());
    // Only assertions actually held (an identifier of 0 is none).
    m_managers.sleepBlocker().setActive(false);
    m_managers.oscManager().stopCueInput();
    m_managers.oscManager().stopControlInput();
}

}  // namespace corvallet
