/*
 * Runs a tracking receiver's life on the main thread on top of a TrackingReceiver, which holds the
 * settings and the socket. A changed setting is stored first, then announced, and after that the
 * socket is restarted or stopped as needed. start and stop report to the link status through the
 * member pointers in Kind, so the same code serves either receiver. Datagrams go from the
 * receiver's handler straight to the subclass's receive, with a generation that isCurrent can
 * check later.
 */
#include "tracking/TrackingListener.h"

#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "platform/net/UdpDatagram.h"
#include "platform/net/UdpPortHub.h"
#include "tracking/TrackingLinkStatus.h"

namespace corvallet {

TrackingListener::TrackingListener(Kind kind, UserDefaults* defaults, UdpPortHub* hub, TrackingLinkStatus* linkStatus,
                                   Scheduler* scheduler, QObject* parent)
    : QObject(parent),
      m_kind(std::move(kind)),
      m_defaults(defaults ? defaults : &UserDefaults::standard()),
      m_linkStatus(linkStatus ? linkStatus : &TrackingLinkStatus::shared()),
      m_scheduler(scheduler ? scheduler : &mainThreadScheduler())
{
    m_receiver = std::make_unique<TrackingReceiver>(m_kind.keys, *m_defaults, hub ? *hub : UdpPortHub::shared(),
                                                    m_kind.queueName, *m_scheduler);
}

TrackingListener::~TrackingListener() = default;

void TrackingListener::endReceiveQueue()
{
    // Ends the subscription and lets a running handler finish. m_receiver is null from here on, so
    // the settings, start and stop must not be used afterwards.
    m_receiver.reset();
}

bool TrackingListener::enabled() const
{
    return m_receiver->enabled();
}

quint16 TrackingListener::port() const
{
    return m_receiver->port();
}

QString TrackingListener::group() const
{
    return m_receiver->group();
}

void TrackingListener::setEnabled(bool value)
{
    m_receiver->setEnabled(value);
    emit settingsChanged();
    if (value)
        start();
    else
        stop();
}

void TrackingListener::setPort(quint16 value)
{
    m_receiver->setPort(value);
    settingsUpdated();
}

void TrackingListener::setGroup(const QString& value)
{
    m_receiver->setGroup(value);
    settingsUpdated();
}

void TrackingListener::settingsUpdated()
{
    emit settingsChanged();
    if (m_receiver->enabled())
        start();
}

void TrackingListener::setStatus(bool listening, bool receiving)
{
    if (m_isListening == listening && m_receiving == receiving)
        return;
    m_isListening = listening;
    m_receiving = receiving;
    emit statusChanged();
}

bool TrackingListener::markReceiving()
{
    const bool was = m_receiving;
    // Emits nothing: the false returned by the first call after a start tells the caller that the
    // state has changed.
    m_receiving = true;
    return was;
}

void TrackingListener::start()
{
    // Resets both status flags and moves the generation on, so a failed start below leaves the
    // listener idle.
    stop();
    m_error.clear();
    emit statusChanged();
    const std::optional<QString> error = m_receiver->start(
        [this](const UdpDatagram& datagram, quint64 generation) { receive(datagram, generation); },
        m_kind.onJoinFailure, m_kind.name);
    if (error) {
        m_error = *error;
        emit statusChanged();
        return;
    }
    setStatus(true, false);
    (m_linkStatus->*m_kind.markListening)();
}

void TrackingListener::stop()
{
    m_receiver->stop();
    setStatus(false, false);
    (m_linkStatus->*m_kind.setListening)(false);
}

bool TrackingListener::isCurrent(quint64 generation) const
{
    return m_receiver->isCurrent(generation);
}

quint16 TrackingListener::boundPort() const
{
    return m_receiver->boundPort();
}

}  // namespace corvallet
