#pragma once

#include "ui/live/LiveTimeWarpCoordinator.h"

#include <QPointer>

namespace corvallet {

class TimeshiftCoordinator;

// The live screen's way into and out of TimeWarp, over the application's
// time-shift coordinator (held weakly). Main thread.
class AppTimeWarpCoordinator final : public LiveTimeWarpCoordinator {
public:
    explicit AppTimeWarpCoordinator(TimeshiftCoordinator& coordinator, QObject* parent = nullptr);

    std::optional<QString> beginScrub() override;
    void endScrub() override;

private:
    QPointer<TimeshiftCoordinator> m_coordinator;
};

}  // namespace corvallet
