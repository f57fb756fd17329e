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

// Datagrams of a port that never reached the subscriber. Either the kernel
// dropped them at the port's socket because its receive queue was full (the
// reader fell behind; `host` empty): counted from the socket's own drop
// count (SO_RXQ_OVFL on each datagram read, and the socket's figures whenever
// its queue has been read empty). Or one sending host's share of what waits
// for the subscriber was full (`host` its address): that host sent faster
// than the subscriber took them in.
struct UdpReceiveLoss {
    quint16 port = 0;
    // Dropped since the last report.
    quint64 newlyDropped = 0;
    // Dropped since the socket opened (the kernel's), or since the
    // subscription began, from every host (the shares').
    quint64 dropped = 0;
    QString host{};
};

// The receive queue a port's socket was given: `asked` bytes, `granted` what
// the kernel holds for datagrams (half the doubled figure it reports, so it
// compares with `asked`). Less than asked when the kernel's limit for an
// unprivileged socket (net.core.rmem_max) is lower and the process may not
// force it.
struct UdpReceiveBuffer {
    int asked = 0;
    int granted = 0;
    bool forced = false;  // set with SO_RCVBUFFORCE (the process may pass the limit)
    bool operator==(const UdpReceiveBuffer&) const = default;
};

// What a subscriber of the port hub listens to.
struct UdpSubscriptionRequest {
    // The local UDP port. 0 asks for a socket of its own on a port the system
    // picks (never shared); UdpSubscription::port() tells which.
    quint16 port = 0;
    // IPv4 multicast groups to join for this subscriber (dotted text).
    QStringList multicastGroups{};
    // IPv4 address of the interface the groups are joined on; empty = the
    // system's choice.
    QString multicastInterface{};
    // The port is this process's alone (a unicast listener: cues and
    // commands sent to it must reach this process and no other). Its socket
    // is bound without address or port reuse, so a port another process
    // holds, even with reuse on, fails with EADDRINUSE, and no process can
    // join the port afterwards. Only the request that opens the port's
    // socket decides; subscribers of this process still share it.
    bool exclusive = false;
    // Called on the subscriber's queue when the kernel dropped datagrams of
    // the port's socket (every subscriber of the port hears it), or a host's
    // share of this subscriber's datagrams was full. It may come before
    // datagrams read ahead of the loss that still wait. Optional.
    std::function<void(const UdpReceiveLoss&)> lost{};
    // The handler runs on the port's reader thread itself, as each datagram
    // is read, instead of on the subscriber's queue: no hop through a queue.
    // The reader's time for the handler is shared among the sending hosts
    // instead of a queue's room: while the reader is behind, a host that
    // used its share of the last few milliseconds has its datagrams dropped
    // unread (reported through `lost` after the batch, with its address),
    // and hosts first heard then share one place (see ReaderShares in the
    // source), each such subscriber of a shared port (Art-Net's, sACN's)
    // its own; in that place each address still has one datagram a moment
    // of its own handed over (a source first heard behind a crowd is
    // heard), a bounded number a moment of all of them. For an input that does its work as it reads. The handler
    // must never block; the datagram's payload is valid only during the
    // call (copy what is kept).
    // `lost` still runs on the subscriber's queue.
    bool onReader = false;
    // With onReader: called on the reader after each batch of datagrams it
    // handed over (read together, up to readerBatch, or up to the socket's
    // queue read empty), so work gathered over a burst goes on at once.
    std::function<void()> readerBatchEnded{};
    // With onReader: whether the subscriber expects the sender of a
    // datagram whose host holds no place of its own yet (a configured
    // console, a host that earned a desk's place); such a host takes one
    // even while the reader is behind or every place is held, in place of
    // one it does not expect. Called on the reader; must never block.
    // Optional.
    std::function<bool(const UdpDatagram&)> expected{};
    // With expected: a count that changes (never to zero) whenever what
    // expected answers may; each host's answer is then kept until it
    // changes, so a flood of strangers is not asked about datagram by
    // datagram. Called on the reader; must be cheap (an atomic's load) and
    // never block. Optional: without it, expected is asked each time.
    std::function<quint64()> expectedGeneration{};
    // With onReader: whether a datagram is one the subscriber must see
    // whoever sends it (a Record or a Stop, which no later datagram
    // repeats), asked only of a datagram its host's share would drop; a few
    // of each host's own (ReaderShares::kUrgentBurst, one back each
    // kUrgentRefill; a host's place is found by a keyed hash of its whole
    // address, so none of another network shares a desk's) are handed over
    // all the same.
    // Called on the reader; must be cheap and never block. Optional.
    std::function<bool(const UdpDatagram&)> urgent{};
};

// A subscriber's place at the hub. Destroying it (or cancel()) ends the
// subscription: from then on its handler is not called again, except for a
// call already running at that moment on the subscriber's queue. For a
// subscriber on the reader (onReader) cancel() returns once a call of its
// handler (or readerBatchEnded) under way there has returned (unless called
// on its own port's reader: from its own handler), so the handler may use
// what its owner holds until the owner cancels. Handlers on several readers
// cancelling each other's subscriptions at once never wait for each other
// for good: one of the ring returns without waiting.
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
    // The receive queue the port's socket got when it opened.
    UdpReceiveBuffer receiveBuffer() const;
    // Datagrams the kernel dropped at the port's socket since it opened
    // (not those a full host share dropped).
    quint64 droppedCount() const;
    // Datagrams read for this subscriber that its queue has not taken yet.
    std::size_t waitingCount() const;

    struct State;  // opaque

private:
    friend class UdpPortHub;
    explicit UdpSubscription(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// One UDP socket per local port, shared by every consumer of that port, opened
// and joined on the hub's own SerialQueue and read by a thread of its own
// ("udp-<port>"), which drains the socket's queue as soon as a datagram is
// there, so one port's traffic or a busy subscriber never holds up the
// reading of another, and the kernel's queue stays near empty however small
// the system lets it be. On Linux a unicast datagram reaches only one of
// several sockets sharing a port, so consumers of one port (timecode input and
// the DMX trigger on 6454 and 5568) must share a socket; the hub hands every
// datagram to each subscriber of its port on the subscriber's own queue.
// What waits for a subscriber is kept one share per sending host
// (UdpPortHubInbox: bounded per host and in all, taken from each host in
// turn), so a host that floods the port fills its own share and loses its
// own datagrams, never another host's.
//
// A subscriber with multicast groups receives the datagrams sent to those
// groups plus every unicast and broadcast datagram of the port; a subscriber
// without groups receives unicast and broadcast only. Group joins are counted
// per socket: the group is left when its last subscriber goes. Sockets are
// bound to any local IPv4 address with address and port reuse (unless the
// request is exclusive) and broadcast on; a socket closes with its last
// subscriber.
//
// Each socket asks for a receive queue of socketReceiveBufferBytes, forced
// past the system's limit for unprivileged sockets where the process may
// (CAP_NET_ADMIN), else as much of it as the limit (net.core.rmem_max)
// allows; what the kernel drops all the same is counted and reported to the
// subscribers that ask (UdpSubscriptionRequest::lost).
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
    // Runs `work` on the hub's queue (where sockets open, join groups and
    // close); the sockets are read meanwhile.
    void onHubQueue(std::function<void()> work);
    // Runs `work` on the hub's queue with every reader held: no socket of the
    // hub is read until it returns (as on a machine too busy to run them).
    void holdingReaders(std::function<void()> work);
    // Size of the hub's receive buffer: longer datagrams arrive truncated.
    static constexpr int receiveBufferSize = 65536;
    // Datagrams read in one system call.
    static constexpr int readerBatch = 16;
    // The host a subscriber's `lost` is told for the senders past the
    // first few whose losses were joined while its queue was busy.
    static inline const QString kOtherSenders = QStringLiteral("other senders");
    // The receive queue asked for each socket: a second of the fastest desk's
    // traffic, 1,000 datagrams a second, each charged up to 2 KB by the
    // kernel (its buffer as a network card fills it, whatever the datagram's
    // length); the kernel doubles the figure for its own bookkeeping.
    static constexpr int socketReceiveBufferBytes = 1000 * 2048;

    struct Impl;  // opaque

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace corvallet
