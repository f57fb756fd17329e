#pragma once

#include "platform/net/NetConnectionState.h"
#include "platform/net/UdpFlow.h"

#include <QtGlobal>

#include <functional>
#include <memory>

namespace corvallet {

class SerialQueue;
class UdpPortHub;

// A UDP listener on one local port that sorts what it hears into flows, one
// per remote address and port (UdpFlow): the stand-in for a UDP network
// listener. It receives through the UDP port hub (one socket per port in the
// process), on its owner's SerialQueue.
//
// States: preparing → ready (bound; port() tells the port) or failed with the
// reason ("bind() failed: Address already in use"); cancelled after cancel().
// A failed listener stays failed; its owner makes a new one.
//
// Bounds: datagrams longer than the hub's buffer are dropped and counted;
// at most `maxFlows` live flows: a new sender beyond them is dropped and
// counted until the owner cancels some (the owner prunes its flows).
//
// Threads: every call from any thread; handlers and flows' handlers run on
// the queue. Destroying the listener stops its handlers (a call already
// running still finishes) and cancels its flows.
class UdpListener {
public:
    using FlowHandler = std::function<void(const std::shared_ptr<UdpFlow>& flow)>;

    struct Options {
        int maxFlows = 64;
        // Datagrams a new flow keeps until its owner sets its receive handler.
        int maxWaitingPerFlow = 64;
        // nullptr: UdpPortHub::shared().
        UdpPortHub* hub = nullptr;
    };

    // `port` 0: a port the system picks.
    UdpListener(SerialQueue& queue, quint16 port);
    UdpListener(SerialQueue& queue, quint16 port, Options options);
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    // Once; later calls do nothing.
    void start(NetStateHandler stateHandler, FlowHandler flowHandler);
    void cancel();

    // The bound port once ready, else 0.
    quint16 port() const;
    int flowCount() const;
    // Oversized datagrams and those of senders beyond the flow limit.
    quint64 droppedCount() const;

    struct Impl;  // opaque

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace corvallet
