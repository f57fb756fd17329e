#pragma once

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
    explicit AppServiceHandlers(AppManagers& managers, QObject* parent = nullptr);

    // Quits (the application's own and the one past a stuck capture) stop
    // the services once. The main window's appearance schedules the
    // listener restart and the re-arm expiry.
    void install();

    // Restarts each listener that is switched on, its back-off reset.
    void restartListenersAfterLaunch();
    // Clears an automatic re-arm that no take has used.
    void expireAutoRearm();
    // The same for any caller (the crash-recovery notice's 30 s expiry).
    static void expireAutoRearm(AppManagers& managers);
    // Once per process.
    void stopServicesOnQuit();

private:
    AppManagers& m_managers;
    Subscriptions m_subscriptions;
    bool m_stopped = false;
};

}  // namespace corvallet
