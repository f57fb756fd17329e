/*
 * Keeps a hung capture call from hanging the quit, in two steps that both read the stall watch.
 * The first gives late calls a bounded time to end while events still run; the second ends the
 * process if one is still stuck, after its last duties.
 */
#include "app/quit/StuckCaptureQuit.h"

#include "log/AppLogManager.h"
#include "log/AppNotifications.h"
#include "recording/CaptureStallWatch.h"

#include "shared-client/TelemetrySink.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>

namespace corvallet {

void StuckCaptureQuit::waitOutLateCalls(const CaptureStallWatch& watch)
{
    const std::optional<CaptureStallWatch::Entry> oldest = watch.oldestStuck(0);
    if (!oldest)
        return;
    // Counted from the call's start, not from now, so time it has already spent is taken off the
    // wait.
    const auto deadline = watch.whenAged(oldest->started, CaptureStallWatch::lateSeconds);
    const auto over = [&] { return watch.pendingCount() == 0 || std::chrono::steady_clock::now() >= deadline; };
    if (over())
        return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (over())
            loop.quit();
    });
    // The condition is checked about every 20 ms, from inside the nested loop, so other events
    // keep being handled meanwhile.
    poll.start(20);
    loop.exec();
}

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
    // AppServiceHandlers stops its services on this notice, unless it has done so already.
    AppNotifications::shared().postQuittingPastStuckCapture();
    if (actions.willTerminate)
        actions.willTerminate();
    if (actions.exitProcess)
        actions.exitProcess(0);
    else
        std::_Exit(0);
    // Reached only when a supplied exitProcess returns; std::_Exit does not.
    return true;
}

}  // namespace corvallet
