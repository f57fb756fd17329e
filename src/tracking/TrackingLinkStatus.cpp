/*
 * Keeps the listening flags and the received flag in step, and emits a change signal when one of
 * them flips. A start raises its flag directly, while the setters go through setListening, which
 * also drops the received flag once neither receiver listens. markActivity raises that flag again
 * and records when data came.
 */
#include "tracking/TrackingLinkStatus.h"

#include "foundation/Clock.h"

namespace corvallet {

TrackingLinkStatus::TrackingLinkStatus(const Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

TrackingLinkStatus& TrackingLinkStatus::shared()
{
    static TrackingLinkStatus* instance = new TrackingLinkStatus(SystemClock::shared());
    return *instance;
}

void TrackingLinkStatus::markPSNListening()
{
    if (!m_psnListening) {
        m_psnListening = true;
        emit psnListeningChanged();
    }
}

void TrackingLinkStatus::markRTTrPListening()
{
    if (!m_rttrpListening) {
        m_rttrpListening = true;
        emit rttrpListeningChanged();
    }
}

void TrackingLinkStatus::setListening(bool& flag, bool value, bool otherListening,
                                      void (TrackingLinkStatus::*changed)())
{
    if (flag != value) {
        flag = value;
        emit(this->*changed)();
    }
    // Reached on a repeated stop as well. If PSN stops while RTTrP listens, the received flag
    // stays; when RTTrP then stops too, it is cleared.
    if (value || otherListening)
        return;
    const bool wasReceived = m_hasReceived;
    m_hasReceived = false;
    if (wasReceived)
        emit hasReceivedChanged();
}

void TrackingLinkStatus::setPSNListening(bool value)
{
    setListening(m_psnListening, value, m_rttrpListening, &TrackingLinkStatus::psnListeningChanged);
}

void TrackingLinkStatus::setRTTrPListening(bool value)
{
    setListening(m_rttrpListening, value, m_psnListening, &TrackingLinkStatus::rttrpListeningChanged);
}

void TrackingLinkStatus::markActivity()
{
    // Data that arrives right after a stop cleared the flag counts at once,
    // even inside the spacing of the time's updates.
    if (!m_hasReceived) {
        m_hasReceived = true;
        emit hasReceivedChanged();
    }
    const std::chrono::nanoseconds now = m_clock.now();
    // Frames at 0, 100 and 250 ms move the time at 0 and 250: a gap of exactly the spacing passes.
    if (m_lastActivityMonotonic && now - *m_lastActivityMonotonic < kActivitySpacing)
        return;
    m_lastActivityMonotonic = now;
    m_lastActivityAt = QDateTime::currentDateTimeUtc();
    emit lastActivityAtChanged();
}

}  // namespace corvallet
