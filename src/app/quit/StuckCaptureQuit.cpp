#include "app/quit/StuckCaptureQuit.h"

#include "log/AppLogManager.h"
#include "log/AppNotifications.h"
#include "recording/CaptureStallWatch.h"

#include "shared-client/TelemetrySink.h"

#include <cstdlib>

namespace corvallet {

bool StuckCaptureQuit::quitIfStuck(const CaptureStallWatch& watch, AppLogManager& log, const Actions& actions)
{
    const std::optional<QString> label = watch.oldestPendingLabel(stuckSeconds);
    if (!label)
        return false;
    const QString message =
        QStringLiteral("Quitting while a capture call is stuck on a device (%1), skipping the capture teardown.").arg(*label);
    log.warn(QStringLiteral("app"), message);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), QStringLiteral("app"), message);
    if (actions.disarmCrashGuard)
        actions.disarmCrashGuard();
    AppNotifications::shared().postQuittingPastStuckCapture();
    if (actions.willTerminate)
        actions.willTerminate();
    if (actions.exitProcess)
        actions.exitProcess(0);
    else
        std::_Exit(0);
    return true;
}

}  // namespace corvallet
