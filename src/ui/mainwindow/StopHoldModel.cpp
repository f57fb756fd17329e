/*
 * Tracks one hold through two optional times, press and release, that are never set together, and
 * derives the fill from them whenever asked. press starts a hold, and either release or complete
 * ends it; a mode change clears everything.
 */
#include "StopHoldModel.h"

#include <algorithm>

namespace corvallet {

namespace {
double stopHoldFraction(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds span)
{
    return std::clamp(std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(span), 0.0, 1.0);
}
}  // namespace

void StopHoldModel::setHoldToStop(bool hold)
{
    m_holdToStop = hold;
    m_pressedAt.reset();
    m_releasedAt.reset();
    m_releasedFrom = 0;
}

QString StopHoldModel::title() const
{
    return m_holdToStop ? QStringLiteral("Hold to stop") : QStringLiteral("Stop");
}

QString StopHoldModel::toolTip() const
{
    return m_holdToStop ? QStringLiteral("Hold 1 s to stop (show mode)") : QStringLiteral("Stop the recording.");
}

void StopHoldModel::press(Time now)
{
    if (!m_holdToStop)
        return;
    m_pressedAt = now;
    m_releasedAt.reset();
    m_releasedFrom = 0;
}

bool StopHoldModel::release(Time now)
{
    if (!m_pressedAt)
        return false;
    // Taken while the press time is still set, since progress depends on it: let go after 400 ms,
    // this keeps 0.4.
    m_releasedFrom = progress(now);
    m_pressedAt.reset();
    m_releasedAt = now;
    return true;
}

bool StopHoldModel::moved(double distance, Time now)
{
    // The negated comparison also ends the hold when the distance is not a number; exactly 30
    // keeps it.
    if (!m_pressedAt || !(distance <= kMaxMovement))
        return m_pressedAt ? release(now) : false;
    return false;
}

bool StopHoldModel::complete(Time now)
{
    if (!m_pressedAt || now - *m_pressedAt < kHold)
        return false;
    m_pressedAt.reset();
    m_releasedAt.reset();
    m_releasedFrom = 0;
    return true;
}

double StopHoldModel::progress(Time now) const
{
    if (m_pressedAt)
        return stopHoldFraction(now - *m_pressedAt, kHold);
    // From 0.4, the fill is at 0.2 after 75 ms and at 0 from 150 ms on.
    if (m_releasedAt)
        return m_releasedFrom * (1.0 - stopHoldFraction(now - *m_releasedAt, kReturn));
    return 0;
}

bool StopHoldModel::isAnimating(Time now) const
{
    if (m_pressedAt)
        return now - *m_pressedAt < kHold;
    return m_releasedAt && now - *m_releasedAt < kReturn && m_releasedFrom > 0;
}

}  // namespace corvallet
