#pragma once

#include "platform/net/NetConnectionState.h"
#include "platform/net/UdpMainHandOver.h"
#include "platform/net/UdpPortHub.h"
#include "platform/net/UdpReaderLosses.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class SerialQueue;
class UdpPortHub;
class OSCMessageView;

// The OSC listener the media-server links share: a UDP listener subscribed
// on the link's own queue, which reads each datagram on the port's reader as
// it comes off the socket (one that holds no OSC message is dropped and
// counted there; the reader's time is shared among the sending hosts while
// it is behind) and hands the others straight to the main thread through
// the listeners' shared hand-over (UdpMainHandOver: bounded, one share per
// sending host, a flood said once), where each message they
// carry (a bundle's in order) is read in place and handed on as a view into
// the datagram, valid for the call only. It follows no sender (the port
// hub's socket is its own), so a crowd of them costs no list. Main thread
// only; stop() (or destruction) ends every callback.
class LinkOSCListener {
public:
    using StateHandler = std::function<void(NetConnectionState state, const QString& error)>;
    using MessageHandler = std::function<void(const OSCMessageView& message)>;

    LinkOSCListener(SerialQueue& queue, UdpPortHub* hub);
    ~LinkOSCListener();
    LinkOSCListener(const LinkOSCListener&) = delete;
    LinkOSCListener& operator=(const LinkOSCListener&) = delete;

    // Handlers run on the main thread while `context` exists. `scheduler`:
    // the owner's (its thread the main thread), which times what is said
    // of drops.
    void start(quint16 port, Scheduler& scheduler, QObject* context, StateHandler state, MessageHandler message);
    void stop();
    bool isStarted() const { return m_listening != nullptr; }
    quint16 port() const;
    quint64 malformedDatagrams() const { return m_malformed->load(); }
    // Datagrams of hosts that sent more than their share of the hand-over.
    quint64 floodDroppedDatagrams() const { return m_handOver ? m_handOver->dropped() : 0; }
    // Datagrams the port's reader let go unread while it was behind (their
    // senders past their share of its time), and those the system dropped
    // at the port's socket (its receive queue full): each said in the log,
    // with the sender, at most once in UdpReaderLosses::logLimit's window.
    quint64 readerDroppedDatagrams() const { return m_losses ? m_losses->readerDropped() : 0; }
    quint64 systemDroppedDatagrams() const { return m_losses ? m_losses->systemDropped() : 0; }
    // Datagrams read that wait for the main thread now.
    std::size_t waitingDatagrams() const { return m_handOver ? m_handOver->waiting() : 0; }

    // What waits for the main thread: each host 64 datagrams, all 1,024.
    static UdpHandOverLimits handOverLimits();

    // The address, a blank and the arguments' text forms joined by blanks
    // (a message without arguments keeps the trailing blank).
    static QString messageText(const OSCMessageView& message);
    // The first string argument that is not blank, trimmed.
    static std::optional<QString> firstString(const OSCMessageView& message);

    // The links' one status line for a state of their listener on `port`:
    // "Listening on :<port>" when ready; on failure "Port <port> in use: <error>"
    // when it never listened, else "Listener failed: <error>"; when cancelled
    // the line stays `current`. None while preparing (nothing changes).
    struct Status {
        bool listening = false;
        QString message;
    };
    static std::optional<Status> status(NetConnectionState state, quint16 port, const QString& error,
                                        bool wasListening, const QString& current);

private:
    void handleDatagram(const QByteArray& datagram);
    // The subscription, made on the queue, shared with it.
    struct Listening {
        std::mutex lock;
        UdpSubscription subscription;
        quint16 port = 0;
        bool stopped = false;
    };

    SerialQueue& m_queue;
    UdpPortHub* m_hub;
    std::shared_ptr<UdpReaderLosses> m_losses;
    std::shared_ptr<Listening> m_listening;
    QPointer<QObject> m_context;
    StateHandler m_state;
    MessageHandler m_message;
    std::shared_ptr<quint64> m_generation = std::make_shared<quint64>(0);
    std::shared_ptr<std::atomic<quint64>> m_malformed = std::make_shared<std::atomic<quint64>>(0);
    std::shared_ptr<UdpMainHandOver<QByteArray>> m_handOver;
};

}  // namespace corvallet
