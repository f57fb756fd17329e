/*
 * Forwards the live screen's scrub requests to the time-shift coordinator and turns a refusal into
 * a message the screen can show. An empty result from beginScrub() means no refusal was reported,
 * which includes a coordinator that is already gone.
 */
#include "app/live/AppTimeWarpCoordinator.h"

#include "timeshift/TimeshiftCoordinator.h"

namespace corvallet {

AppTimeWarpCoordinator::AppTimeWarpCoordinator(TimeshiftCoordinator& coordinator, QObject* parent)
    : LiveTimeWarpCoordinator(parent), m_coordinator(&coordinator)
{
}

std::optional<QString> AppTimeWarpCoordinator::beginScrub()
{
    if (!m_coordinator)
        return std::nullopt;
    if (const std::optional<ScrubEntryRefusal> refusal = m_coordinator->beginScrub())
        return TimeshiftCoordinator::entryRefusalMessage(*refusal);
    return std::nullopt;
}

void AppTimeWarpCoordinator::endScrub()
{
    if (m_coordinator)
        m_coordinator->endScrub();
}

}  // namespace corvallet
