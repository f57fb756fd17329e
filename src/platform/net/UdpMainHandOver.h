#pragma once

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "platform/net/HostKey.h"
#include "platform/net/UdpFloodLog.h"
#include "platform/net/UdpHandOver.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace corvallet {

// A listener's hand-over to the main thread, for a listener that reads,
// parses and judges each datagram on its own thread (its queue) and hands
// the main thread only what it made of it, an Item: through a UdpHandOver
// (bounded, one share per sending host, a host's own order kept), taken on
// the main thread one turn a look (one item of each host in turn, at most
// kTakenAtOnce), the looks taking at most a tenth of each second of its time
// (kBurst saved up at most), what is over said once (UdpFloodLog). Every
// UDP listener of the application that is open to the venue network hands
// over this way (the OSC inputs through OSCInput, which reads cues early).
//
// Made on the main thread and held by shared_ptr, which the listener's
// handler keeps: put() from the listener's thread, at any time; the handler
// runs on the main thread for each item taken until stop(), after which what
// waits is let go unhandled.
template <typename Item>
class UdpMainHandOver : public std::enable_shared_from_this<UdpMainHandOver<Item>> {
public:
    using Handler = std::function<void(Item& item)>;

    static constexpr int kMainShareDivisor = 10;
    static constexpr std::chrono::milliseconds kBurst{20};
    static constexpr std::size_t kTakenAtOnce = 64;

    struct Options {
        UdpHandOverLimits limits;
        // The listener as the flood lines name it ("Millumin listener"),
        // and the words for what it hands over, by kind.
        QString what;
        std::array<QString, kUdpHandOverKinds> kinds{};
        UdpFloodLog::Write write;
    };

    static std::shared_ptr<UdpMainHandOver> make(Options options, Handler handler)
    {
        return std::shared_ptr<UdpMainHandOver>(new UdpMainHandOver(std::move(options), std::move(handler)));
    }

    // Any thread (the listener's): hands `item` of the sender at `address`
    // over in `lane`; false when that host's share had no room.
    bool put(const QString& address, UdpLane lane, int kind, Item item, std::size_t bytes = 0)
    {
        if (m_stopped.load())
            return false;
        const UdpHandOverBook::Commit commit =
            m_handOver.put(hostKey(address), lane, kind, std::move(item), bytes + kCharge);
        if (commit.wake)
            runOnMain([weak = this->weak_from_this()] {
                if (const auto self = weak.lock())
                    self->take();
            });
        return commit.queued;
    }

    // Main thread: no item is handled from now on.
    void stop()
    {
        m_stopped = true;
        m_handler = nullptr;
    }

    // Items lost to a full share since this was made; any thread.
    quint64 dropped() const { return m_dropped.load(); }
    std::size_t waiting() const { return m_handOver.waiting(); }

private:
    static constexpr std::size_t kCharge = 256;

    UdpMainHandOver(Options options, Handler handler)
        : m_handOver(options.limits)
        , m_flood(mainThreadScheduler(), options.what, options.kinds, std::move(options.write))
        , m_handler(std::move(handler))
        , m_allowance(kBurst)
        , m_allowanceAt(monotonicNow())
    {
        m_flood.setUnreportedDrops([this] { return m_handOver.holdsDrops(); });
    }

    static QString hostKey(const QString& address)
    {
        return senderShareKey(address);
    }

    // Main thread. One look takes one turn (at most kTakenAtOnce items of
    // each lane, one of each host in turn), so what a look hands the main
    // thread is bounded however many hosts send: an item waits behind at
    // most one item of each other host and the rest of the turn it is taken
    // in. Further turns are further looks, each after other work had its
    // turn, as long as the allowance lasts.
    void take()
    {
        const auto keep = this->shared_from_this();
        const std::chrono::nanoseconds start = monotonicNow();
        m_allowance = std::min<std::chrono::nanoseconds>(kBurst, m_allowance + (start - m_allowanceAt) / kMainShareDivisor);
        m_allowanceAt = start;
        m_handOver.take(m_turn, kTakenAtOnce, kTakenAtOnce);
        for (const UdpHandOverDrops& drops : m_turn.drops)
            m_dropped += drops.total();
        m_flood.note(m_turn.drops);
        const bool waiting = m_turn.firstWaiting > 0 || m_turn.restWaiting > 0;
        const bool took = !m_turn.taken.empty();
        for (const int slot : m_turn.taken) {
            Item& item = m_handOver.at(slot);
            if (m_handler && !m_stopped.load())
                m_handler(item);
            item = Item{};
        }
        if (took)
            m_handOver.giveBack(m_turn);
        m_allowance -= monotonicNow() - start;
        if ((!took && !waiting) || m_lookPending || m_stopped.load())
            return;
        // Looks again after other work had its turn, or once the allowance
        // has grown again.
        m_lookPending = true;
        const std::chrono::nanoseconds after = std::max<std::chrono::nanoseconds>(
            std::chrono::milliseconds(1), -m_allowance * kMainShareDivisor);
        (void)runOnMainAfter(after, [weak = this->weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->m_lookPending = false;
                self->take();
            }
        });
    }

    UdpHandOver<Item> m_handOver;
    typename UdpHandOver<Item>::Turn m_turn;
    UdpFloodLog m_flood;
    Handler m_handler;
    std::atomic<bool> m_stopped{false};
    std::atomic<quint64> m_dropped{0};
    std::chrono::nanoseconds m_allowance{0};
    std::chrono::nanoseconds m_allowanceAt{0};
    bool m_lookPending = false;
};

}  // namespace corvallet
