#include "app/live/LiveTakeFiling.h"

#include "ui/live/LiveTakeController.h"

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
                                      screenFinished(path, controller->finishedRecord());
                                  });
    m_destroyed =
        QObject::connect(controller, &QObject::destroyed, [this] { fileWaiting(std::nullopt, std::nullopt); });
}

void LiveTakeFiling::recorderFinished(const QString& path)
{
    if (m_controller) {
        const std::optional<QString> output = m_controller->finalisingOutput();
        // The controller files this take itself once its name is final.
        if (output && (output->isEmpty() || *output == path)) {
            fileWaiting(std::nullopt, std::nullopt);
            m_waiting = path;
            return;
        }
    }
    m_completion.finished(path);
}

void LiveTakeFiling::screenFinished(const QString& path, const std::optional<SidecarData>& record)
{
    fileWaiting(path.isEmpty() ? std::nullopt : std::optional<QString>(path), record);
}

void LiveTakeFiling::fileWaiting(const std::optional<QString>& finalPath, const std::optional<SidecarData>& record)
{
    if (!m_waiting)
        return;
    const QString reported = *m_waiting;
    m_waiting.reset();
    m_completion.finished(finalPath.value_or(reported), record);
}

}  // namespace corvallet
