#pragma once

#include "tracking/TrackingReceiver.h"

#include <QObject>
#include <QString>

#include <memory>

namespace corvallet {

class Scheduler;
class TrackingLinkStatus;
class UdpPortHub;
class UserDefaults;
struct UdpDatagram;

// What the tracking receivers (PosiStageNet, RTTrP) share on the main thread:
// their enabled, port and group settings, the start and stop of their socket
// side, and the listening, receiving and error state they publish, with their
// flag on the application's tracking link status. A receiver decodes what
// arrives in `receive` on its queue and keeps its own published data.
class TrackingListener : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool isListening READ isListening NOTIFY statusChanged)
    Q_PROPERTY(bool receiving READ receiving NOTIFY statusChanged)

public:
    ~TrackingListener() override;

    // Stops, then listens; a failed start leaves its text in error().
    void start();
    void stop();

    bool enabled() const;
    void setEnabled(bool value);
    quint16 port() const;
    void setPort(quint16 value);
    QString group() const;
    void setGroup(const QString& value);

    bool isListening() const { return m_isListening; }
    bool receiving() const { return m_receiving; }
    QString error() const { return m_error; }
    // The bound local port while listening (the configured one; 0 when idle).
    quint16 boundPort() const;

signals:
    void settingsChanged();
    void statusChanged();

protected:
    // Which receiver this is: its settings keys and queue, what a failed
    // multicast join does, and its flag on the link status.
    struct Kind {
        TrackingReceiver::Keys keys;
        QString queueName;
        TrackingReceiver::OnJoinFailure onJoinFailure;
        void (TrackingLinkStatus::*markListening)();
        void (TrackingLinkStatus::*setListening)(bool);
        // How the log names it ("PosiStageNet receiver").
        QString name{};
    };

    // Null parts take the application's own (standard defaults, shared hub,
    // the shared link status, the main thread's scheduler).
    TrackingListener(Kind kind, UserDefaults* defaults, UdpPortHub* hub, TrackingLinkStatus* linkStatus,
                     Scheduler* scheduler, QObject* parent);

    // Runs on the port's reader with the generation the start was made in;
    // must never block (the receiver's stop waits for a call under way).
    virtual void receive(const UdpDatagram& datagram, quint64 generation) = 0;
    // Whether a datagram handed over in `generation` still belongs to the
    // running start (main thread).
    bool isCurrent(quint64 generation) const;
    // Ends the receive queue: each receiver calls it first in its destructor,
    // before the decoder and counters its `receive` uses go.
    void endReceiveQueue();
    // Marks data as arriving; returns whether it already was.
    bool markReceiving();

    UserDefaults& defaults() const { return *m_defaults; }
    TrackingLinkStatus& linkStatus() const { return *m_linkStatus; }
    // The one given, else the main thread's.
    Scheduler& scheduler() const { return *m_scheduler; }

private:
    void setStatus(bool listening, bool receiving);
    void settingsUpdated();

    Kind m_kind;
    UserDefaults* m_defaults;
    TrackingLinkStatus* m_linkStatus;
    Scheduler* m_scheduler;
    bool m_isListening = false;
    bool m_receiving = false;
    QString m_error;
    std::unique_ptr<TrackingReceiver> m_receiver;
};

}  // namespace corvallet
