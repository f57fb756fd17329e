#pragma once

#include "foundation/Expected.h"
#include "platform/net/UdpDatagram.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace corvallet {

class SerialQueue;

// What a subscriber of the port hub listens to.
struct UdpSubscriptionRequest {
    // The local UDP port. 0 asks for a socket of its own on a port the system
    // picks (never shared); UdpSubscription::port() tells which.
    quint16 port = 0;
    // IPv4 multicast groups to join for this subscriber (dotted text).
    QStringList multicastGroups;
    // IPv4 address of the interface the groups are joined on; empty = the
    // system's choice.
    QString multicastInterface;
    // The port is this process's alone (a unicast listener: cues and
    // commands sent to it must reach this process and no other). Its socket
    // is bound without address or port reuse, so a port another process
    // holds, even with reuse on, fails with EADDRINUSE, and no process can
    // join the port afterwards. Only the request that opens the port's
    // socket decides; subscribers of this process still share it.
    bool exclusive = false;
};

// A subscriber's place at the hub. Destroying it (or cancel()) ends the
// subscription: from then on its handler is not called again, except for a
// call already running at that moment on the subscriber's queue.
class UdpSubscription {
public:
    UdpSubscription() = default;
    ~UdpSubscription();
    UdpSubscription(UdpSubscription&& other) noexcept;
    UdpSubscription& operator=(UdpSubscription&& other) noexcept;
    UdpSubscription(const UdpSubscription&) = delete;
    UdpSubscription& operator=(const UdpSubscription&) = delete;

    // Any thread, also the subscriber's own queue inside its handler.
    void cancel();
    bool isActive() const;

    // The bound local port.
    quint16 port() const;
    // Why a multicast join failed (empty when every join worked). The
    // subscription stays open; it receives unicast and broadcast datagrams.
    QString joinError() const;

    struct State;  // opaque

private:
    friend class UdpPortHub;
    explicit UdpSubscription(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// One UDP socket per local port, shared by every consumer of that port, on the
// hub's own SerialQueue. On Linux a unicast datagram reaches only one of
// several sockets sharing a port, so consumers of one port (timecode input and
// the DMX trigger on 6454 and 5568) must share a socket; the hub hands every
// datagram to each subscriber of its port on the subscriber's own queue.
//
// A subscriber with multicast groups receives the datagrams sent to those
// groups plus every unicast and broadcast datagram of the port; a subscriber
// without groups receives unicast and broadcast only. Group joins are counted
// per socket: the group is left when its last subscriber goes. Sockets are
// bound to any local IPv4 address with address and port reuse (unless the
// request is exclusive) and broadcast on; a socket closes with its last
// subscriber.
class UdpPortHub {
public:
    using Handler = std::function<void(const UdpDatagram&)>;

    UdpPortHub();
    ~UdpPortHub();
    UdpPortHub(const UdpPortHub&) = delete;
    UdpPortHub& operator=(const UdpPortHub&) = delete;

    // The process-wide hub.
    static UdpPortHub& shared();

    // Opens or shares the port's socket and adds the subscriber; `handler`
    // runs on `deliverOn`, which must outlive the subscription. Waits briefly
    // for the hub's queue, so a bind failure is known on return: an Error
    // whose message is "socket() failed: " or "bind() failed: " followed by
    // the system's error text, code the errno value. Nothing is retried.
    // Not from the hub's own queue.
    Expected<UdpSubscription> subscribe(const UdpSubscriptionRequest& request, SerialQueue& deliverOn, Handler handler);

    // Open sockets (one per port in use).
    int socketCount() const;
    // Size of the hub's receive buffer: longer datagrams arrive truncated.
    static constexpr int receiveBufferSize = 65536;

    struct Impl;  // opaque

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace corvallet
