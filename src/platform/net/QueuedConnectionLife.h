#pragma once

#include "foundation/SerialQueue.h"
#include "platform/net/NetCallbackSlot.h"

#include <memory>
#include <utility>

namespace corvallet::queuedconnection {

// The owner's side of a connection whose socket lives on its queue
// (TcpConnection, UdpConnection). `Impl` holds `queue` and `callbacks`, and on
// the queue `started`, `begin()` and `close()`.

// Installs the owner's handlers, then begins the connection on its queue,
// once however often it is started.
template <typename Impl>
void start(const std::shared_ptr<Impl>& impl, NetStateHandler state, NetCallbackSlot::Receive receive)
{
    impl->callbacks.install(std::move(state), std::move(receive));
    impl->queue.async([impl] {
        if (impl->started)
            return;
        impl->started = true;
        impl->begin();
    });
}

// The owner lets go: no handler is called again, and the work item holds the
// last reference, so the socket is closed and destroyed on the queue, never
// beside its own completion handlers.
template <typename Impl>
void release(std::shared_ptr<Impl> impl)
{
    impl->callbacks.detach();
    SerialQueue& queue = impl->queue;
    queue.async([impl = std::move(impl)] { impl->close(); });
}

}  // namespace corvallet::queuedconnection
