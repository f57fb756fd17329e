#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace corvallet {

class SerialQueue;

// The datagrams one remote address and port sends to a UdpListener: the
// stand-in for an inbound UDP connection. The listener makes a flow for each
// sender it hears and hands it to its owner; datagrams that arrive before the
// owner sets the receive handler wait (at most `maxWaiting`, further ones are
// dropped and counted). Cancelling a flow forgets it at the listener: the
// sender's next datagram makes a new flow.
//
// Threads: every call from any thread; the receive handler runs on the
// listener's queue. After cancel() no handler call starts.
class UdpFlow : public std::enable_shared_from_this<UdpFlow> {
public:
    using ReceiveHandler = std::function<void(const QByteArray& datagram)>;

    ~UdpFlow();
    UdpFlow(const UdpFlow&) = delete;
    UdpFlow& operator=(const UdpFlow&) = delete;

    const QString& remoteAddress() const { return m_address; }
    quint16 remotePort() const { return m_port; }
    // "address:port", "[v6 address]:port" for IPv6.
    QString remoteText() const;

    void setReceiveHandler(ReceiveHandler handler);
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    quint64 droppedCount() const { return m_dropped.load(); }

    // Made by UdpListener, which calls deliver() on its queue.
    UdpFlow(SerialQueue& queue, QString address, quint16 port, int maxWaiting, std::function<void(UdpFlow*)> forget);
    // On the listener's queue.
    void deliver(const QByteArray& datagram);

private:
    void drainWaiting();

    SerialQueue& m_queue;
    const QString m_address;
    const quint16 m_port;
    const int m_maxWaiting;
    std::function<void(UdpFlow*)> m_forget;

    mutable std::mutex m_mutex;
    ReceiveHandler m_handler;
    std::deque<QByteArray> m_waiting;
    std::atomic<bool> m_cancelled{false};
    std::atomic<quint64> m_dropped{0};
};

}  // namespace corvallet
