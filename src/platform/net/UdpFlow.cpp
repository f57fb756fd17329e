/*
 * Passes one sender's datagrams to a handler that may be set late, keeping their order. deliver()
 * calls the handler directly or lines the datagram up; setReceiveHandler() queues drainWaiting()
 * to empty that line. The mutex guards handler and line, and is released before outside code is
 * called.
 */
#include "platform/net/UdpFlow.h"

#include "foundation/SerialQueue.h"

namespace corvallet {

UdpFlow::UdpFlow(SerialQueue& queue, QString address, quint16 port, int maxWaiting, std::function<void(UdpFlow*)> forget)
    : m_queue(queue), m_address(std::move(address)), m_port(port), m_maxWaiting(maxWaiting), m_forget(std::move(forget))
{
}

UdpFlow::~UdpFlow() = default;

QString UdpFlow::remoteText() const
{
    // A colon marks IPv6: "::1" with port 9000 gives "[::1]:9000".
    if (m_address.contains(QLatin1Char(':')))
        return QStringLiteral("[") + m_address + QStringLiteral("]:") + QString::number(m_port);
    return m_address + QLatin1Char(':') + QString::number(m_port);
}

void UdpFlow::setReceiveHandler(ReceiveHandler handler)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled.load())
            return;
        m_handler = std::move(handler);
    }
    // The waiting datagrams go out on the queue; any arriving meanwhile line
    // up behind them, so the order holds.
    m_queue.async([self = shared_from_this()] {
        self->drainWaiting();
    });
}

void UdpFlow::drainWaiting()
{
    for (;;) {
            ReceiveHandler handler;
            QByteArray datagram;
            {
                std::lock_guard lock(m_mutex);
                if (m_cancelled.load() || !m_handler || m_waiting.empty())
                    return;
                // Copied afresh each round and called without the lock, so a handler may itself
                // call cancel() or set another handler, which counts from the next datagram.
                handler = m_handler;
                datagram = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
        handler(datagram);
    }
}

void UdpFlow::deliver(const QByteArray& datagram)
{
    ReceiveHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled.load())
            return;
        // Even with a handler set, a datagram lines up while older ones wait, or it would overtake
        // them.
        if (!m_handler || !m_waiting.empty()) {
            if (static_cast<int>(m_waiting.size()) >= m_maxWaiting) {
                m_dropped.fetch_add(1);
                return;
            }
            m_waiting.push_back(datagram);
            return;
        }
        handler = m_handler;
    }
    handler(datagram);
}

void UdpFlow::cancel()
{
    std::function<void(UdpFlow*)> forget;
    {
        std::lock_guard lock(m_mutex);
        // The exchange lets only the first cancel() through, so forget runs at most once.
        if (m_cancelled.exchange(true))
            return;
        m_handler = nullptr;
        m_waiting.clear();
        forget = std::move(m_forget);
    }
    if (forget)
        forget(this);
}

}  // namespace corvallet
