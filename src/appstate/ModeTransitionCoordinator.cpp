#include "appstate/ModeTransitionCoordinator.h"

#include "log/AppLogManager.h"

namespace corvallet {

ModeTransitionCoordinator::ModeTransitionCoordinator(AppLogManager* log, QObject* parent)
    : QObject(parent), m_log(log)
{
}

AppLogManager& ModeTransitionCoordinator::log() const
{
    return m_log ? *m_log : AppLogManager::shared();
}

void ModeTransitionCoordinator::modeWillChange(AppMode target)
{
    runPhase(QStringLiteral("prepare"), prepareHandlers, target);
}

void ModeTransitionCoordinator::modeAboutToBeAssigned(AppMode mode)
{
    // An assignment of the mode already held is not a transition.
    if (m_currentMode == mode)
        return;
    m_currentMode = mode;
    runPhase(QStringLiteral("swap"), swapHandlers, mode);
    // `this` as the context: a coordinator that is gone drops the phase.
    QMetaObject::invokeMethod(
        this, [this, mode] { runPhase(QStringLiteral("finalize"), finalizeHandlers, mode); }, Qt::QueuedConnection);
}

void ModeTransitionCoordinator::runPhase(const QString& phase, const QList<Handler>& handlers, AppMode mode)
{
    // A copy: a handler may register further handlers, which run from the
    // next transition on.
    const QList<Handler> current = handlers;
    for (const Handler& handler : current) {
        log().info(QStringLiteral("mode.transition"),
                   phase + QLatin1Char('[') + handler.name + QStringLiteral("] \u2192 ") + modeName(mode));
        if (handler.run)
            handler.run(mode);
    }
}

}  // namespace corvallet
