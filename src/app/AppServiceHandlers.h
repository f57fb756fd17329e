#pragma once

#include "foundation/Clock.h"
#include "foundation/Subscriptions.h"

#include <QObject>

namespace corvallet {

class AppManagers;

// The application-wide handlers around launch and quit: the listener restart
// shortly after launch, the expiry of an unused automatic re-arm after a
// crash, and the orderly stop of services when the application quits.
class AppServiceHandlers : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kListenerRestartDelay{800};
    static constexpr std::chrono::seconds kAutoRearmLifetime{30};

    explicit AppServiceHandlers(AppManagers& managers, QObject* parent = nullptr);

    // Schedules the listener restart and follows the re-arm flag; quits
    // (the application's own and the one past a stuck capture) stop the
    // services once.
    void install();

    // Restarts each listener that is switched on, its back-off reset.
    void restartListenersAfterLaunch();
    // Clears an automatic re-arm that no take has used.
    void expireAutoRearm();
    // The same for any caller (the crash check's own 30 s timer too).
    static void expireAutoRearm(AppManagers& managers);
    // Once per process.
    void stopServicesOnQuit();

private:
    AppManagers& m_managers;
    Subscriptions m_subscriptions;
    DelayedWork m_listenerRestart;
    DelayedWork m_rearmExpiry;
    bool m_stopped = false;
};

}  // namespace corvallet
