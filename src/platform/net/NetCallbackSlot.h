#pragma once

#include "platform/net/NetConnectionState.h"

#include <QByteArray>

#include <functional>
#include <mutex>

namespace corvallet {

// The handlers of one connection, shared by its owner's handle and the work on
// its queue. detach() (the owner going away) stops every later call; the final
// state (failed or cancelled) is reported once, and after cancelled nothing.
// Calls are made on the queue, outside the lock, so a handler may destroy its
// connection.
class NetCallbackSlot {
public:
    using Receive = std::function<void(const QByteArray&)>;

    void install(NetStateHandler state, Receive receive)
    {
        std::lock_guard lock(m_mutex);
        if (m_detached)
            return;
        m_state = std::move(state);
        m_receive = std::move(receive);
    }

    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_detached = true;
        m_state = nullptr;
        m_receive = nullptr;
    }

    bool isDetached() const
    {
        std::lock_guard lock(m_mutex);
        return m_detached;
    }

    void reportState(NetConnectionState state, const QString& error = QString())
    {
        NetStateHandler handler;
        {
            std::lock_guard lock(m_mutex);
            if (m_detached || (m_failed && state != NetConnectionState::cancelled))
                return;
            if (state == NetConnectionState::failed)
                m_failed = true;
            handler = m_state;
            if (state == NetConnectionState::cancelled) {
                m_receive = nullptr;
                m_detached = true;
                m_state = nullptr;
            }
        }
        if (handler)
            handler(state, error);
    }

    void deliver(const QByteArray& data)
    {
        Receive handler;
        {
            std::lock_guard lock(m_mutex);
            if (m_detached || m_failed)
                return;
            handler = m_receive;
        }
        if (handler)
            handler(data);
    }

private:
    mutable std::mutex m_mutex;
    NetStateHandler m_state;
    Receive m_receive;
    bool m_detached = false;
    bool m_failed = false;
};

}  // namespace corvallet
