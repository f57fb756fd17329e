#include "appstate/TakeTimestamp.h"

#include "recording/TakeClock.h"


namespace corvallet {

TakeTimestamp& TakeTimestamp::operator=(double seconds)
{
    m_assigned = seconds;
    m_hasAssigned = true;
    m_assignedAt = m_clock ? m_clock->stateChanges() : 0;
    return *this;
}

bool TakeTimestamp::assignedHolds() const
{
    return !m_clock || (m_hasAssigned && m_clock->stateChanges() == m_assignedAt);
}

double TakeTimestamp::seconds() const
{
    if (assignedHolds())
        return m_assigned;
    return m_clock->now().value_or(m_assigned);
}

double TakeTimestamp::at(std::chrono::nanoseconds hostTime) const
{
    if (assignedHolds())
        return m_assigned;
    return m_clock->secondsAt(hostTime).value_or(m_assigned);
}

void TakeTimestamp::follow(std::shared_ptr<const TakeClock> clock)
{
    m_clock = std::move(clock);
    m_hasAssigned = false;
}

}  // namespace corvallet
