#pragma once

#include "foundation/PriorityInheritingMutex.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvallet {

// Where an item handed over waits, and how the taker takes it.
enum class UdpLane : std::uint8_t {
    // What must never wait behind another host's datagrams (a desk's Record,
    // Stop and cues): taken first at every turn, host by host in turn.
    first = 0,
    // Everything else that acts: a bounded number per turn, host by host in
    // turn, after the first lane.
    rest = 1,
    // What only changes what is shown: only the newest is kept, the one it
    // replaces is let go (counted as coalesced, not as dropped).
    newest = 2,
};

struct UdpHandOverLimits {
    // The first lane's room, shared by the hosts that hold any of it: each
    // may have up to its share waiting (this divided among them, at least
    // hostFirstFloor); past this much in all, only hosts holding less than
    // hostFirstFloor add more, up to twice this much. Nothing waiting there
    // is ever dropped (a desk's cue waiting there is in the take already).
    std::size_t firstShare = 2048;
    std::size_t hostFirstFloor = 16;
    // Items all together may have waiting in the rest lane, and one host at
    // least (it may hold up to the lane divided among the hosts that hold
    // any of it).
    std::size_t hostRest = 32;
    std::size_t restTotal = 512;
    // Bytes (as the producer counts them) one host, and all together, may
    // have waiting.
    std::size_t hostBytes = std::size_t(1) << 20;
    std::size_t totalBytes = std::size_t(16) << 20;
    // Items one turn takes at most from the first and the rest lane.
    std::size_t firstPerTurn = 1024;
    std::size_t restPerTurn = 32;

    // A listener whose datagrams all wait in the rest lane (nothing of
    // theirs is in a take yet): `hostRest` a host at least, `restTotal` in
    // all, `restPerTurn` taken a turn.
    static UdpHandOverLimits restOnly(std::size_t hostRest, std::size_t restTotal, std::size_t restPerTurn)
    {
        UdpHandOverLimits limits;
        limits.firstShare = 0;
        limits.hostFirstFloor = 0;
        limits.firstPerTurn = 0;
        limits.hostRest = hostRest;
        limits.restTotal = restTotal;
        limits.restPerTurn = restPerTurn;
        return limits;
    }
};

// What one host lost since the last turn, by the producer's kinds.
inline constexpr int kUdpHandOverKinds = 8;
struct UdpHandOverDrops {
    // The host's key (shareHostKey); empty: hosts the table had no room for.
    QString host;
    std::array<quint64, kUdpHandOverKinds> dropped{};
    quint64 total() const;
};

// The bookkeeping of UdpHandOver, without its items: slots, hosts, lanes and
// drops, under one lock. See UdpHandOver.
class UdpHandOverBook {
public:
    explicit UdpHandOverBook(const UdpHandOverLimits& limits);
    ~UdpHandOverBook();
    UdpHandOverBook(const UdpHandOverBook&) = delete;
    UdpHandOverBook& operator=(const UdpHandOverBook&) = delete;

    struct Place {
        int slot = -1;
        int host = -1;
        // The host's share of the first lane had room: a place there is
        // held for it until the commit.
        bool firstRoom = false;
        explicit operator bool() const { return slot >= 0; }
    };
    struct Commit {
        bool queued = false;
        // Nobody is going to look: the producer must wake the taker.
        bool wake = false;
    };
    struct Turn {
        // Slots taken, in the order to handle them.
        std::vector<int> taken;
        std::vector<UdpHandOverDrops> drops;
        // Items the newest lane let go since the last turn.
        quint64 coalesced = 0;
        // Items the first phase (hosts with a first-lane item) and the
        // rest took.
        std::size_t firstTaken = 0;
        std::size_t restTaken = 0;
        // Items still waiting after this turn.
        std::size_t firstWaiting = 0;
        std::size_t restWaiting = 0;
    };

    std::size_t slotCount() const { return m_slots.size(); }
    Place reserve(const QString& host);
    Commit commit(Place& place, UdpLane lane, int kind, std::size_t bytes, bool kept);
    // A place not handed over: counted as a drop of `kind`.
    void drop(Place& place, int kind);
    // A place not needed (what was read waits elsewhere): no drop.
    void release(Place& place);
    // `firstAllowed`, `restAllowed`: the most the first and the rest lane
    // may give this turn (at most firstPerTurn and restPerTurn).
    void take(Turn& turn, std::size_t firstAllowed, std::size_t restAllowed);
    void giveBack(Turn& turn);
    std::size_t waiting() const;
    // Whether drops wait to be reported at the next turn.
    bool holdsDrops() const;

private:
    struct Slot {
        int next = -1;
        int prev = -1;
        int host = -1;
        UdpLane lane = UdpLane::rest;
        int kind = 0;
        std::size_t bytes = 0;
        bool kept = false;
    };
    // A host's items, in the order they came, whatever their lanes: a
    // host's own datagrams are never taken out of their order.
    struct Host {
        QString key;
        bool used = false;
        int head = -1;
        int tail = -1;
        std::array<std::size_t, 2> counts{};
        // Of them, committed as kept (never given up for another).
        std::array<std::size_t, 2> kept{};
        // In the first lane's turn, in the rest lane's.
        std::array<bool, 2> inTurn{};
        std::size_t bytes = 0;
        int pins = 0;
        std::size_t firstReserved = 0;
        bool dropsListed = false;
        std::array<quint64, kUdpHandOverKinds> dropped{};
        // Its place among the hosts holding as many of the rest lane.
        int restNext = -1;
        int restPrev = -1;
    };
    // Hosts in turn: a ring of host indices.
    struct Ring {
        std::vector<int> hosts;
        std::size_t head = 0;
        std::size_t size = 0;
        void push(int host);
        int pop();
        int at(std::size_t i) const { return hosts[(head + i) % hosts.size()]; }
    };

    void giveUp(Place& place, int kind, bool counted);
    int findHost(const QString& key);
    int makeHost(const QString& key);
    void forgetIfIdle(int host);
    void noteDrop(int host, int kind);
    void freeSlot(int slot);
    int popFree();
    void link(int host, int slot, UdpLane lane);
    void unlink(int slot);
    bool hasRoom(const Host& host, UdpLane lane, std::size_t bytes, bool reservedFirst) const;
    // What a host holds of the first lane (waiting and held for it), and
    // the change of it by `delta`, kept with the count of hosts holding any.
    static std::size_t firstHeld(const Host& host) { return host.counts[0] + host.firstReserved; }
    void changeFirst(Host& host, std::size_t& field, int delta);
    // The rest lane is full: the host holding most of it gives up its
    // newest item there (not kept) when it holds two more than `newcomer`
    // (so the shares come closer), else, with every holder that has such an
    // item at one item more at most (hosts holding only kept items, however
    // many, are passed over), one of a few in turn holding at least what
    // `newcomer` would; whether one did.
    bool evictForRest(int newcomer);
    // Hosts by what they hold of the rest lane, those with an item there
    // to give up (one not kept): `count`'s list; restListed is the list a
    // host is in (0: none).
    static std::size_t restListed(const Host& host) { return host.kept[1] < host.counts[1] ? host.counts[1] : 0; }
    void restCountChanged(int host, std::size_t from, std::size_t to);
    int restFullest(int newcomer, std::size_t atLeast);
    // The same for the first lane, whose full room a host holding less than
    // hostFirstFloor finds: an item that is not kept gives way.
    bool evictForFirst(int newcomer);
    // Of the few hosts in `lane`'s turn from the cursor on, the one holding
    // most of it if that is more than `than` and it has an item to give up
    // (its newest of the lane, not kept): that item's slot, else -1.
    int evictable(std::size_t lane, int newcomer, std::size_t than);
    void enterTurn(int host, std::size_t lane);

    mutable PriorityInheritingMutex m_lock;
    const UdpHandOverLimits m_limits;
    std::vector<Slot> m_slots;
    std::vector<int> m_free;
    std::vector<Host> m_hosts;
    std::vector<int> m_freeHosts;
    // Open addressing over m_hosts (linear probing, -1 empty).
    std::vector<int> m_index;
    int m_crowd = -1;
    std::array<Ring, 2> m_turns;
    std::array<std::size_t, 2> m_queued{};
    std::size_t m_firstReserved = 0;
    std::size_t m_firstHosts = 0;
    std::size_t m_restHosts = 0;
    // Heads of the lists of hosts holding n items of the rest lane, and
    // the highest n that may have one.
    std::vector<int> m_restHolding;
    std::size_t m_restMost = 0;
    std::size_t m_bytes = 0;
    int m_newest = -1;
    quint64 m_coalesced = 0;
    std::vector<int> m_dropHosts;
    std::size_t m_evictCursor = 0;
    bool m_looking = false;
    bool m_woken = false;
};

// What a UDP listener's thread hands to the main thread: bounded, and shared
// fairly among the hosts that send (each host its key, shareHostKey: an IPv4
// address or an IPv6 /64). The listener's thread reads, parses and judges
// each datagram and hands over only what needs the main thread, into one of
// three lanes (UdpLane): the first lane (what must never wait behind a
// stranger's datagrams: a desk's Record, Stop and cues), the rest lane, and
// the newest lane (what only changes what is shown: one item, the newest).
// Each host keeps its items in the order they came, whatever their lanes.
// A host may have waiting its share of each lane (the lane divided among the
// hosts holding any of it; at least hostFirstFloor of the first, hostRest of
// the rest, so a lone desk's burst waits whole), and hostBytes in all; all
// hosts together at most firstShare (twice that for hosts holding less than
// the floor), restTotal and totalBytes. A full lane makes room for a host
// holding less by dropping the newest item of one holding as much or more,
// never an item committed as kept (a cue already in the take), so however
// many hosts send, a new one gets its item in. The taker takes, host by host
// in turn, first from each host with a first-lane item everything it sent up
// to that item (at most hostRest before it), then the newest, then one item
// of each host with items, up to firstPerTurn and restPerTurn a turn, so the
// main thread's work per turn is bounded however many hosts send, and a
// host's first item waits behind at most one first item of each other host.
// What a host lost (by the producer's kinds) is reported at the next turn,
// for the taker to say once (UdpFloodLog).
//
// Items live in slots made once, filled in place by the producer and handed
// back by the taker, so in steady state neither side takes from the heap
// (an item's room, a payload's, is used again). One lock, held briefly by
// each side (priority inheriting: the producer may be a real-time reader);
// one producer thread at a time, the taker on one thread.
template <typename Item>
class UdpHandOver {
public:
    using Place = UdpHandOverBook::Place;
    using Commit = UdpHandOverBook::Commit;
    using Turn = UdpHandOverBook::Turn;

    explicit UdpHandOver(const UdpHandOverLimits& limits = {}) : m_book(limits), m_items(m_book.slotCount()) {}

    // Producer: a slot for a datagram of `host`, to fill outside the lock
    // (none: no slot free, counted as a drop when given to drop()).
    Place reserve(const QString& host) { return m_book.reserve(host); }
    Item& item(const Place& place) { return m_items[std::size_t(place.slot)]; }
    // Puts the filled place into `lane`; dropped (and counted as `kind`)
    // when the host's share of that lane is full. `kept`: never dropped
    // once waiting (a cue already in the take), to make room for another.
    Commit commit(Place& place, UdpLane lane, int kind, std::size_t bytes = 0, bool kept = false)
    {
        return m_book.commit(place, lane, kind, bytes, kept);
    }
    void drop(Place& place, int kind) { m_book.drop(place, kind); }
    void release(Place& place) { m_book.release(place); }
    // reserve, the item moved in, commit.
    Commit put(const QString& host, UdpLane lane, int kind, Item value, std::size_t bytes = 0)
    {
        Place place = reserve(host);
        if (!place) {
            m_book.drop(place, kind);
            return {};
        }
        item(place) = std::move(value);
        return commit(place, lane, kind, bytes, false);
    }

    // Taker: what this turn takes (see Turn), each item at(slot) until
    // giveBack(). A turn that takes anything, or leaves any waiting, means
    // the taker looks again on its own: producers do not wake it meanwhile.
    void take(Turn& turn, std::size_t firstAllowed = static_cast<std::size_t>(-1),
              std::size_t restAllowed = static_cast<std::size_t>(-1))
    {
        m_book.take(turn, firstAllowed, restAllowed);
    }
    Item& at(int slot) { return m_items[std::size_t(slot)]; }
    void giveBack(Turn& turn) { m_book.giveBack(turn); }
    std::size_t waiting() const { return m_book.waiting(); }
    bool holdsDrops() const { return m_book.holdsDrops(); }

private:
    UdpHandOverBook m_book;
    std::vector<Item> m_items;
};

}  // namespace corvallet
