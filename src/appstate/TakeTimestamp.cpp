#include "appstate/TakeTimestamp.h"

#include "recording/TakeClock.h"


namespace corvallet {

namespace {

bool assignedHolds(const std::shared_ptr<const TakeClock>& clock, bool hasAssigned, std::uint64_t assignedAt)
{
    return !clock || (hasAssigned && clock->stateChanges() == assignedAt);
}

}  // namespace

TakeTimestamp::TakeTimestamp() : m_published(std::make_shared<Published>()) {}

TakeTimestamp& TakeTimestamp::operator=(double seconds)
{
    const std::lock_guard<std::mutex> hold(m_published->lock);
    m_published->assigned = seconds;
    m_published->hasAssigned = true;
    m_published->assignedAt = m_published->clock ? m_published->clock->stateChanges() : 0;
    return *this;
}

double TakeTimestamp::Published::seconds() const
{
    const std::lock_guard<std::mutex> hold(lock);
    if (assignedHolds(clock, hasAssigned, assignedAt))
        return assigned;
    return clock->now().value_or(assigned);
}

double TakeTimestamp::Published::at(std::chrono::nanoseconds hostTime) const
{
    const std::lock_guard<std::mutex> hold(lock);
    if (assignedHolds(clock, hasAssigned, assignedAt))
        return assigned;
    return clock->secondsAt(hostTime).value_or(assigned);
}

double TakeTimestamp::seconds() const
{
    return m_published->seconds();
}

double TakeTimestamp::at(std::chrono::nanoseconds hostTime) const
{
    return m_published->at(hostTime);
}

double TakeTimestamp::Reader::seconds() const
{
    return m_published->seconds();
}

double TakeTimestamp::Reader::at(std::chrono::nanoseconds hostTime) const
{
    return m_published->at(hostTime);
}

void TakeTimestamp::follow(std::shared_ptr<const TakeClock> clock)
{
    const std::lock_guard<std::mutex> hold(m_published->lock);
    m_published->clock = std::move(clock);
    m_published->hasAssigned = false;
}

std::shared_ptr<const TakeClock> TakeTimestamp::clock() const
{
    const std::lock_guard<std::mutex> hold(m_published->lock);
    return m_published->clock;
}

}  // namespace corvallet
