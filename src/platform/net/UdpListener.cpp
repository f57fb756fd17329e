/*
 * Turns the datagrams the port hub hands over for one port into flows keyed by sender address and
 * port. The public calls only post work to the owner's queue or read atomics; the shared Impl does
 * the work there, so the flow map needs no lock. Starting subscribes and reports the outcome, each
 * datagram then feeds its sender's flow or opens a new one, and closing ends the subscription
 * before the flows. Handlers sit behind a mutex because start() and the destructor touch them from
 * other threads.
 */
#include "platform/net/UdpListener.h"

#include "foundation/SerialQueue.h"
#include "platform/net/UdpPortHub.h"

#include <atomic>
#include <map>
#include <mutex>

namespace corvallet {

struct UdpListener::Impl : std::enable_shared_from_this<UdpListener::Impl> {
    Impl(SerialQueue& owner, quint16 portNumber, Options opts)
        : queue(owner), requestedPort(portNumber), options(opts), hub(opts.hub ? *opts.hub : UdpPortHub::shared())
    {
    }

    // On the queue.
    void begin();
    void receive(const UdpDatagram& datagram);
    void close();
    // Copies the handler under the lock and calls it after releasing it, so a handler may call
    // back into the listener without deadlocking. Cancelled is the last state told: it detaches,
    // so a second cancel() reports nothing.
    void report(NetConnectionState state, const QString& error = QString())
    {
        NetStateHandler handler;
        {
            std::lock_guard lock(mutex);
            if (detached)
                return;
            handler = stateHandler;
            if (state == NetConnectionState::cancelled) {
                detached = true;
                stateHandler = nullptr;
                flowHandler = nullptr;
            }
        }
        if (handler)
            handler(state, error);
    }

    SerialQueue& queue;
    const quint16 requestedPort;
    const Options options;
    UdpPortHub& hub;

    std::mutex mutex;  // guards the handlers and `detached`
    NetStateHandler stateHandler;
    FlowHandler flowHandler;
    bool detached = false;

    // Queue-only.
    UdpSubscription subscription;
    std::map<std::pair<QString, quint16>, std::shared_ptr<UdpFlow>> flows;
    bool started = false;
    bool finished = false;

    // Written on the queue and read from any thread; liveFlows mirrors the size of the queue-only
    // map.
    std::atomic<quint16> boundPort{0};
    std::atomic<int> liveFlows{0};
    std::atomic<quint64> dropped{0};
};

void UdpListener::Impl::begin()
{
    // A cancel() that ran before the start leaves nothing to bind.
    if (finished)
        return;
    report(NetConnectionState::preparing);
    // Weak, since Impl owns the subscription that holds this handler: a strong pointer would be a
    // cycle keeping both alive.
    std::weak_ptr<Impl> weak = shared_from_this();
    UdpSubscriptionRequest request;
    request.port = requestedPort;
    // The hub answers from its own queue, so this waits only for the bind.
    auto subscribed = hub.subscribe(request, queue, [weak](const UdpDatagram& datagram) {
        if (const auto self = weak.lock())
            self->receive(datagram);
    });
    if (!subscribed) {
        finished = true;
        report(NetConnectionState::failed, subscribed.error().message);
        return;
    }
    subscription = std::move(*subscribed);
    // Taken from the subscription, as the requested port may be 0.
    boundPort.store(subscription.port());
    report(NetConnectionState::ready);
}

void UdpListener::Impl::receive(const UdpDatagram& datagram)
{
    if (finished)
        return;
    if (datagram.truncated || datagram.payload.isEmpty()) {
        dropped.fetch_add(1);
        return;
    }
    const auto key = std::make_pair(datagram.senderAddress, datagram.senderPort);
    auto it = flows.find(key);
    if (it == flows.end()) {
        FlowHandler handler;
        {
            std::lock_guard lock(mutex);
            handler = detached ? nullptr : flowHandler;
        }
        // With maxFlows 64, a sender finding 64 flows in the map is dropped and counted, while
        // those 64 senders still get through.
        if (!handler || static_cast<int>(flows.size()) >= options.maxFlows) {
            dropped.fetch_add(1);
            return;
        }
        std::weak_ptr<Impl> weak = shared_from_this();
        auto flow = std::make_shared<UdpFlow>(queue, datagram.senderAddress, datagram.senderPort, options.maxWaitingPerFlow,
            [weak, key](UdpFlow* cancelled) {
                const auto self = weak.lock();
                if (!self)
                    return;
                // Posted rather than erased here, because a flow may be cancelled off the queue or
                // while close() walks the flows.
                self->queue.async([weak, key, cancelled] {
                    const auto alive = weak.lock();
                    if (!alive)
                        return;
                    const auto found = alive->flows.find(key);
                    // By then the same sender may have a newer flow under this key, which must
                    // stay.
                    if (found != alive->flows.end() && found->second.get() == cancelled) {
                        alive->flows.erase(found);
                        alive->liveFlows.store(static_cast<int>(alive->flows.size()));
                    }
                });
            });
        it = flows.emplace(key, flow).first;
        liveFlows.store(static_cast<int>(flows.size()));
        // Delivered before the owner sees the flow, so the first datagram already waits in it when
        // the handler runs.
        flow->deliver(datagram.payload);
        handler(flow);
        return;
    }
    it->second->deliver(datagram.payload);
}

void UdpListener::Impl::close()
{
    finished = true;
    subscription.cancel();
    // Moved out first, so the erasures the cancelled flows post find no entry.
    const auto all = std::move(flows);
    flows.clear();
    liveFlows.store(0);
    for (const auto& entry : all)
        entry.second->cancel();
}

UdpListener::UdpListener(SerialQueue& queue, quint16 port) : UdpListener(queue, port, Options{}) {}

UdpListener::UdpListener(SerialQueue& queue, quint16 port, Options options) : m_impl(std::make_shared<Impl>(queue, port, options)) {}

UdpListener::~UdpListener()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->detached = true;
        m_impl->stateHandler = nullptr;
        m_impl->flowHandler = nullptr;
    }
    // Taken before the capture below empties m_impl; the task then holds Impl until close() has
    // run.
    SerialQueue& queue = m_impl->queue;
    queue.async([impl = std::move(m_impl)] { impl->close(); });
}

void UdpListener::start(NetStateHandler stateHandler, FlowHandler flowHandler)
{
    {
        std::lock_guard lock(m_impl->mutex);
        if (!m_impl->detached) {
            m_impl->stateHandler = std::move(stateHandler);
            m_impl->flowHandler = std::move(flowHandler);
        }
    }
    m_impl->queue.async([impl = m_impl] {
        if (impl->started)
            return;
        impl->started = true;
        impl->begin();
    });
}

void UdpListener::cancel()
{
    m_impl->queue.async([impl = m_impl] {
        impl->close();
        impl->report(NetConnectionState::cancelled);
    });
}

quint16 UdpListener::port() const
{
    return m_impl->boundPort.load();
}

int UdpListener::flowCount() const
{
    return m_impl->liveFlows.load();
}

quint64 UdpListener::droppedCount() const
{
    return m_impl->dropped.load();
}

}  // namespace corvallet
