#include "app/quit/ProcessEnd.h"

#include "app/quit/QuitWaits.h"

#include "foundation/LeftBehindWork.h"
#include "foundation/ProcessLook.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"

#include <QThreadPool>

#include <memory>

namespace corvallet {

namespace {

// What Qt names the global pool's threads.
const QString kPoolThreadName = QStringLiteral("Thread (pooled)");

}  // namespace

QString ProcessEnd::poolLeftText(int active, const QuitWaits& waits, std::chrono::milliseconds bound)
{
    QStringList held;
    for (const QuitWaits::Thread& thread : waits.threads) {
        if (thread.name != kPoolThreadName)
            continue;
        held.append(thread.file.isEmpty()
                        ? thread.call
                        : QStringLiteral("%1 on %2").arg(thread.call, processlook::shownPath(thread.file)));
    }
    QString text = QStringLiteral("The quit leaves %1 task(s) of the shared thread pool unfinished after %2 s")
                       .arg(active)
                       .arg(double(bound.count()) / 1000.0);
    if (!held.isEmpty())
        text += QStringLiteral(", waiting in %1").arg(held.join(QStringLiteral(", ")));
    return text + QStringLiteral("; the process ends without them.");
}

void ProcessEnd::finish(AppLogManager& log, UserDefaults& defaults, int status, std::chrono::milliseconds poolBound)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    std::shared_ptr<void> poolLeft;
    if (!pool->waitForDone(int(poolBound.count()))) {
        const int active = pool->activeThreadCount();
        log.error(QStringLiteral("app"), poolLeftText(active, QuitWaits::now(), poolBound));
        poolLeft = LeftBehindWork::leave(QStringLiteral("%1 task(s) of the shared thread pool").arg(active));
    }
    // Work still under way as the process ends (a take's file on a folder
    // that does not answer, a call into a device library) is said in the
    // log as well: the process then ends without its exit handlers.
    if (const std::optional<QString> left = LeftBehindWork::oldestRunning())
        log.error(QStringLiteral("app"), QStringLiteral("The process ends with work still under way (%1 in all): %2")
                                             .arg(LeftBehindWork::stillRunning())
                                             .arg(*left));
    defaults.synchronize();
    log.flush();
    // A call left behind in the teardown (one that hung past its wait) may
    // still be inside a device library: the process then ends without its
    // exit handlers.
    LeftBehindWork::endProcessIfStillRunning(status);
}

}  // namespace corvallet
