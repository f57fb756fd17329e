#include "app/live/LiveTakeFiling.h"

#include "ui/live/LiveTakeController.h"

#include <utility>

namespace corvallet {

LiveTakeFiling::~LiveTakeFiling()
{
    QObject::disconnect(m_finished);
    QObject::disconnect(m_destroyed);
}

void LiveTakeFiling::setController(LiveTakeController* controller)
{
    QObject::disconnect(m_finished);
    QObject::disconnect(m_destroyed);
    m_controller = controller;
    if (!controller)
        return;
    m_finished = QObject::connect(controller, &LiveTakeController::finalizationFinished, controller,
                                  [this, controller](bool, const QString& path) {
                                      screenFinished(controller->finishedOutput().value_or(QString()), path,
                                                     controller->finishedRecord());
                                  });
    m_destroyed = QObject::connect(controller, &QObject::destroyed, [this] { fileAllWaiting(); });
}

void LiveTakeFiling::recorderFinished(const QString& path)
{
    // The controller files this take itself once its name is final.
    if (m_controller && m_controller->isFinalisingFile(path)) {
        if (!m_waiting.contains(path))
            m_waiting.append(path);
        return;
    }
    // One its fault ended while the next take began is filed from the
    // record it kept: the cue manager holds the next take's.
    if (m_controller)
        if (std::optional<SidecarData> record = m_controller->takeRecordEndedByFault(path)) {
            m_completion.finished(path, record);
            return;
        }
    m_completion.finished(path);
}

void LiveTakeFiling::screenFinished(const QString& reported, const QString& path,
                                    const std::optional<SidecarData>& record)
{
    // Nothing waits for a take the recorder has not reported.
    const qsizetype index = m_waiting.indexOf(reported);
    if (index < 0)
        return;
    const QString waiting = m_waiting.takeAt(index);
    m_completion.finished(path.isEmpty() ? waiting : path, record);
}

void LiveTakeFiling::fileAllWaiting()
{
    const QStringList waiting = std::exchange(m_waiting, {});
    for (const QString& path : waiting)
        m_completion.finished(path);
}

}  // namespace corvallet
