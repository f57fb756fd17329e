#include "platform/net/UdpHandOver.h"

#include <QHash>

#include <algorithm>
#include <mutex>

namespace corvallet {

namespace {

std::size_t powerOfTwoAtLeast(std::size_t n)
{
    std::size_t p = 16;
    while (p < n)
        p *= 2;
    return p;
}

// The most one turn takes: the first lane's share (and what a host sent
// before its last first-lane item), the newest, the rest lane's share.
std::size_t turnMost(const UdpHandOverLimits& limits)
{
    return limits.firstPerTurn + limits.hostRest + 1 + limits.restPerTurn;
}

std::size_t laneIndex(UdpLane lane)
{
    return lane == UdpLane::first ? 0 : 1;
}

}  // namespace

quint64 UdpHandOverDrops::total() const
{
    quint64 sum = 0;
    for (const quint64 each : dropped)
        sum += each;
    return sum;
}

void UdpHandOverBook::Ring::push(int host)
{
    hosts[(head + size) % hosts.size()] = host;
    ++size;
}

int UdpHandOverBook::Ring::pop()
{
    const int host = hosts[head];
    head = (head + 1) % hosts.size();
    --size;
    return host;
}

UdpHandOverBook::UdpHandOverBook(const UdpHandOverLimits& limits) : m_limits(limits)
{
    // Slots waiting, slots the taker holds (a turn's worth) and the
    // producer's one place: a free slot is always there.
    const std::size_t queued = 2 * m_limits.firstShare + m_limits.restTotal + 1;
    const std::size_t slotTotal = queued + turnMost(m_limits) + 1;
    m_slots.resize(slotTotal);
    m_free.reserve(slotTotal);
    for (std::size_t i = slotTotal; i-- > 0;)
        m_free.push_back(int(i));
    // Every host holding an item has its own entry, with room to spare for
    // hosts that only lost datagrams since the last turn; past that they
    // share the crowd's entry.
    const std::size_t hosts = queued + 256;
    m_hosts.resize(hosts + 1);
    m_crowd = int(hosts);
    m_hosts[std::size_t(m_crowd)].used = true;
    m_freeHosts.reserve(hosts);
    for (std::size_t i = hosts; i-- > 0;)
        m_freeHosts.push_back(int(i));
    m_index.assign(powerOfTwoAtLeast(hosts * 2), -1);
    for (Ring& ring : m_turns)
        ring.hosts.assign(hosts + 1, -1);
    m_dropHosts.reserve(hosts + 1);
    // A host holds at most the whole lane (a lone one), the crowd's entry
    // every item of it.
    m_restHolding.assign(queued + 1, -1);
}

UdpHandOverBook::~UdpHandOverBook() = default;

int UdpHandOverBook::findHost(const QString& key)
{
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t i = qHash(key) & mask;; i = (i + 1) & mask) {
        const int at = m_index[i];
        if (at < 0)
            return -1;
        if (m_hosts[std::size_t(at)].key == key)
            return at;
    }
}

int UdpHandOverBook::makeHost(const QString& key)
{
    if (const int found = findHost(key); found >= 0)
        return found;
    if (m_freeHosts.empty())
        return m_crowd;
    const int host = m_freeHosts.back();
    m_freeHosts.pop_back();
    Host& entry = m_hosts[std::size_t(host)];
    entry.key = key;
    entry.used = true;
    const std::size_t mask = m_index.size() - 1;
    std::size_t i = qHash(key) & mask;
    while (m_index[i] >= 0)
        i = (i + 1) & mask;
    m_index[i] = host;
    return host;
}

void UdpHandOverBook::forgetIfIdle(int host)
{
    if (host < 0 || host == m_crowd)
        return;
    Host& entry = m_hosts[std::size_t(host)];
    if (!entry.used || entry.pins > 0 || entry.head >= 0 || entry.dropsListed || entry.inTurn[0] || entry.inTurn[1])
        return;
    // Out of the index, the probe run closed up behind it (backward shift).
    const std::size_t mask = m_index.size() - 1;
    std::size_t i = qHash(entry.key) & mask;
    while (m_index[i] != host)
        i = (i + 1) & mask;
    for (std::size_t j = (i + 1) & mask; m_index[j] >= 0; j = (j + 1) & mask) {
        const std::size_t home = qHash(m_hosts[std::size_t(m_index[j])].key) & mask;
        // The entry at j may move to i when its home is not within (i, j].
        const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (!between) {
            m_index[i] = m_index[j];
            i = j;
        }
    }
    m_index[i] = -1;
    // The key's text is kept until the entry is used again, so the producer
    // never frees a text the taker made, or the other way round.
    entry.used = false;
    entry.bytes = 0;
    entry.firstReserved = 0;
    entry.dropped = {};
    m_freeHosts.push_back(host);
}

void UdpHandOverBook::noteDrop(int host, int kind)
{
    if (host < 0)
        host = m_crowd;
    Host& entry = m_hosts[std::size_t(host)];
    entry.dropped[std::size_t(std::clamp(kind, 0, kUdpHandOverKinds - 1))] += 1;
    if (!entry.dropsListed) {
        entry.dropsListed = true;
        m_dropHosts.push_back(host);
    }
}

int UdpHandOverBook::popFree()
{
    if (m_free.empty())
        return -1;
    const int slot = m_free.back();
    m_free.pop_back();
    return slot;
}

void UdpHandOverBook::freeSlot(int slot)
{
    Slot& s = m_slots[std::size_t(slot)];
    s.next = -1;
    s.prev = -1;
    s.host = -1;
    m_free.push_back(slot);
}

void UdpHandOverBook::changeFirst(Host& host, std::size_t& field, int delta)
{
    const bool held = firstHeld(host) > 0;
    field = std::size_t(std::ptrdiff_t(field) + delta);
    const bool holds = firstHeld(host) > 0;
    if (holds && !held)
        ++m_firstHosts;
    else if (held && !holds)
        --m_firstHosts;
}

void UdpHandOverBook::enterTurn(int host, std::size_t lane)
{
    Host& entry = m_hosts[std::size_t(host)];
    if (entry.inTurn[lane])
        return;
    entry.inTurn[lane] = true;
    m_turns[lane].push(host);
}

void UdpHandOverBook::link(int host, int slot, UdpLane lane)
{
    const std::size_t l = laneIndex(lane);
    Host& entry = m_hosts[std::size_t(host)];
    Slot& s = m_slots[std::size_t(slot)];
    s.next = -1;
    s.prev = entry.tail;
    s.host = host;
    s.lane = lane;
    if (entry.tail >= 0)
        m_slots[std::size_t(entry.tail)].next = slot;
    else
        entry.head = slot;
    entry.tail = slot;
    if (l == 0) {
        changeFirst(entry, entry.counts[0], +1);
        entry.kept[0] += s.kept ? 1 : 0;
    } else {
        const std::size_t listed = restListed(entry);
        if (entry.counts[1]++ == 0)
            ++m_restHosts;
        entry.kept[1] += s.kept ? 1 : 0;
        restCountChanged(host, listed, restListed(entry));
    }
    ++m_queued[l];
    entry.bytes += s.bytes;
    m_bytes += s.bytes;
    // Every host with items is in the rest lane's turn; one with a first
    // lane item also in the first lane's.
    enterTurn(host, 1);
    if (lane == UdpLane::first)
        enterTurn(host, 0);
}

void UdpHandOverBook::unlink(int slot)
{
    Slot& s = m_slots[std::size_t(slot)];
    Host& entry = m_hosts[std::size_t(s.host)];
    if (s.prev >= 0)
        m_slots[std::size_t(s.prev)].next = s.next;
    else
        entry.head = s.next;
    if (s.next >= 0)
        m_slots[std::size_t(s.next)].prev = s.prev;
    else
        entry.tail = s.prev;
    s.next = -1;
    s.prev = -1;
    const std::size_t l = laneIndex(s.lane);
    if (l == 0) {
        changeFirst(entry, entry.counts[0], -1);
        entry.kept[0] -= s.kept ? 1 : 0;
    } else {
        const std::size_t listed = restListed(entry);
        if (--entry.counts[1] == 0)
            --m_restHosts;
        entry.kept[1] -= s.kept ? 1 : 0;
        restCountChanged(s.host, listed, restListed(entry));
    }
    --m_queued[l];
    entry.bytes -= s.bytes;
    m_bytes -= s.bytes;
}

bool UdpHandOverBook::hasRoom(const Host& host, UdpLane lane, std::size_t bytes, bool reservedFirst) const
{
    // A place held before the producer read the datagram is never refused
    // (what it read may be in the take already).
    if (lane == UdpLane::first && reservedFirst)
        return true;
    if (host.bytes + bytes > m_limits.hostBytes || m_bytes + bytes > m_limits.totalBytes)
        return false;
    if (lane == UdpLane::first) {
        const std::size_t held = firstHeld(host);
        const std::size_t waitingFirst = m_queued[0] + m_firstReserved;
        if (held < m_limits.hostFirstFloor)
            return waitingFirst < 2 * m_limits.firstShare;
        const std::size_t hosts = m_firstHosts + (held == 0 ? 1 : 0);
        const std::size_t share =
            std::max(m_limits.hostFirstFloor, m_limits.firstShare / std::max<std::size_t>(hosts, 1));
        return held < share && waitingFirst < m_limits.firstShare;
    }
    // A host holds up to its share of the rest lane (the lane divided
    // among the hosts holding any, at least hostRest): a lone sender's
    // burst waits whole, a crowd's hosts each keep a little.
    const std::size_t held = host.counts[1];
    const std::size_t hosts = m_restHosts + (held == 0 ? 1 : 0);
    return held < std::max(m_limits.hostRest, m_limits.restTotal / std::max<std::size_t>(hosts, 1));
}

int UdpHandOverBook::evictable(std::size_t lane, int newcomer, std::size_t than)
{
    const Ring& ring = m_turns[lane];
    if (ring.size == 0)
        return -1;
    // A few hosts in turn are looked at, from a cursor that moves on: the
    // one holding most among them gives way.
    int fullest = -1;
    std::size_t most = 0;
    const std::size_t looks = std::min<std::size_t>(ring.size, 8);
    for (std::size_t i = 0; i < looks; ++i) {
        const int host = ring.at((m_evictCursor + i) % ring.size);
        const Host& entry = m_hosts[std::size_t(host)];
        const std::size_t held = entry.counts[lane];
        // One whose items there are all kept has none to give up.
        if (host != newcomer && held > most && entry.kept[lane] < held) {
            most = held;
            fullest = host;
        }
    }
    m_evictCursor += looks;
    if (fullest < 0 || most <= than)
        return -1;
    const UdpLane wanted = lane == 0 ? UdpLane::first : UdpLane::rest;
    int slot = m_hosts[std::size_t(fullest)].tail;
    while (slot >= 0 && (m_slots[std::size_t(slot)].lane != wanted || m_slots[std::size_t(slot)].kept))
        slot = m_slots[std::size_t(slot)].prev;
    return slot;
}

void UdpHandOverBook::restCountChanged(int host, std::size_t from, std::size_t to)
{
    Host& entry = m_hosts[std::size_t(host)];
    if (from > 0) {
        if (entry.restPrev >= 0)
            m_hosts[std::size_t(entry.restPrev)].restNext = entry.restNext;
        else
            m_restHolding[from] = entry.restNext;
        if (entry.restNext >= 0)
            m_hosts[std::size_t(entry.restNext)].restPrev = entry.restPrev;
    }
    entry.restNext = -1;
    entry.restPrev = -1;
    if (to == 0)
        return;
    entry.restNext = m_restHolding[to];
    if (entry.restNext >= 0)
        m_hosts[std::size_t(entry.restNext)].restPrev = host;
    m_restHolding[to] = host;
    m_restMost = std::max(m_restMost, to);
}

int UdpHandOverBook::restFullest(int newcomer, std::size_t atLeast)
{
    while (m_restMost > 0 && m_restHolding[m_restMost] < 0)
        --m_restMost;
    // A few of the fullest hosts that have an item to give up (the lists
    // hold no host whose items there are all kept).
    int looks = 8;
    for (std::size_t count = m_restMost; count >= atLeast && count > 0 && looks > 0; --count)
        for (int host = m_restHolding[count]; host >= 0 && looks > 0; host = m_hosts[std::size_t(host)].restNext, --looks) {
            if (host == newcomer)
                continue;
            for (int slot = m_hosts[std::size_t(host)].tail; slot >= 0; slot = m_slots[std::size_t(slot)].prev)
                if (m_slots[std::size_t(slot)].lane == UdpLane::rest && !m_slots[std::size_t(slot)].kept)
                    return slot;
        }
    return -1;
}

bool UdpHandOverBook::evictForRest(int newcomer)
{
    // A datagram that waits costs nothing to lose, so the fullest host
    // gives way to one holding two fewer: a sender with one item waiting
    // (a desk's one reading) keeps it against a crowd however it churns.
    // Only with every holder at most one item ahead (more hosts than the
    // lane holds, one each) does one holding as much as the newcomer would
    // give way, so a new host always gets one in however many share it.
    const std::size_t holds = m_hosts[std::size_t(newcomer)].counts[1];
    int slot = restFullest(newcomer, holds + 2);
    if (slot < 0 && m_restMost <= holds + 1) {
        slot = evictable(1, newcomer, holds);
        // The few looked at in turn hold only kept items: the fullest of
        // those with one to give up.
        if (slot < 0)
            slot = restFullest(newcomer, holds + 1);
    }
    if (slot < 0)
        return false;
    const int host = m_slots[std::size_t(slot)].host;
    unlink(slot);
    noteDrop(host, m_slots[std::size_t(slot)].kind);
    freeSlot(slot);
    return true;
}

bool UdpHandOverBook::evictForFirst(int newcomer)
{
    const Host& entry = m_hosts[std::size_t(newcomer)];
    if (firstHeld(entry) >= m_limits.hostFirstFloor)
        return false;
    const int slot = evictable(0, newcomer, firstHeld(entry));
    if (slot < 0)
        return false;
    const int host = m_slots[std::size_t(slot)].host;
    unlink(slot);
    noteDrop(host, m_slots[std::size_t(slot)].kind);
    freeSlot(slot);
    return true;
}

UdpHandOverBook::Place UdpHandOverBook::reserve(const QString& host)
{
    const std::lock_guard hold(m_lock);
    Place place;
    place.host = makeHost(host);
    place.slot = popFree();
    Host& entry = m_hosts[std::size_t(place.host)];
    ++entry.pins;
    if (place.slot >= 0 && hasRoom(entry, UdpLane::first, 0, false)) {
        place.firstRoom = true;
        changeFirst(entry, entry.firstReserved, +1);
        ++m_firstReserved;
    }
    return place;
}

UdpHandOverBook::Commit UdpHandOverBook::commit(Place& place, UdpLane lane, int kind, std::size_t bytes, bool kept)
{
    const std::lock_guard hold(m_lock);
    Commit commit;
    const int host = std::exchange(place.host, -1);
    const int slot = std::exchange(place.slot, -1);
    const bool reservedFirst = std::exchange(place.firstRoom, false);
    if (host < 0) {
        noteDrop(m_crowd, kind);
        return commit;
    }
    Host& entry = m_hosts[std::size_t(host)];
    if (reservedFirst) {
        changeFirst(entry, entry.firstReserved, -1);
        --m_firstReserved;
    }
    --entry.pins;
    if (slot < 0) {
        noteDrop(host, kind);
        forgetIfIdle(host);
        return commit;
    }
    Slot& s = m_slots[std::size_t(slot)];
    s.kind = kind;
    s.bytes = 0;
    s.kept = kept;
    if (lane == UdpLane::newest) {
        if (m_newest >= 0) {
            freeSlot(m_newest);
            ++m_coalesced;
        }
        m_newest = slot;
        s.host = host;
        s.lane = lane;
        commit.queued = true;
    } else {
        const bool held = reservedFirst && lane == UdpLane::first;
        bool room = hasRoom(entry, lane, bytes, held);
        if (room && lane == UdpLane::rest && m_queued[1] >= m_limits.restTotal)
            room = evictForRest(host);
        // The first lane full of others': one holding more gives way to a
        // host holding less than the floor.
        if (!room && lane == UdpLane::first && firstHeld(entry) < m_limits.hostFirstFloor
            && entry.bytes + bytes <= m_limits.hostBytes && m_bytes + bytes <= m_limits.totalBytes)
            room = evictForFirst(host);
        if (room) {
            s.bytes = bytes;
            link(host, slot, lane);
            commit.queued = true;
        } else {
            noteDrop(host, kind);
            freeSlot(slot);
        }
    }
    forgetIfIdle(host);
    if (commit.queued && !m_looking && !m_woken) {
        m_woken = true;
        commit.wake = true;
    }
    return commit;
}

void UdpHandOverBook::drop(Place& place, int kind)
{
    giveUp(place, kind, true);
}

void UdpHandOverBook::release(Place& place)
{
    giveUp(place, 0, false);
}

void UdpHandOverBook::giveUp(Place& place, int kind, bool counted)
{
    const std::lock_guard hold(m_lock);
    const int host = std::exchange(place.host, -1);
    const int slot = std::exchange(place.slot, -1);
    const bool reservedFirst = std::exchange(place.firstRoom, false);
    if (host < 0) {
        if (counted)
            noteDrop(m_crowd, kind);
        return;
    }
    Host& entry = m_hosts[std::size_t(host)];
    if (reservedFirst) {
        changeFirst(entry, entry.firstReserved, -1);
        --m_firstReserved;
    }
    --entry.pins;
    if (slot >= 0)
        freeSlot(slot);
    if (counted)
        noteDrop(host, kind);
    forgetIfIdle(host);
}

void UdpHandOverBook::take(Turn& turn, std::size_t firstAllowed, std::size_t restAllowed)
{
    turn.taken.clear();
    turn.drops.clear();
    turn.coalesced = 0;
    turn.firstTaken = 0;
    turn.restTaken = 0;
    // Room for a whole turn, made once (the taker's lists keep it).
    if (turn.taken.capacity() < turnMost(m_limits))
        turn.taken.reserve(turnMost(m_limits));
    if (turn.drops.capacity() < m_hosts.size())
        turn.drops.reserve(m_hosts.size());
    const std::lock_guard hold(m_lock);
    m_woken = false;
    // The hosts with a first-lane item, in turn: each gives its items up to
    // and including that one (its own order kept).
    const std::size_t firstMost = std::min(firstAllowed, m_limits.firstPerTurn);
    std::size_t first = 0;
    Ring& firstTurn = m_turns[0];
    while (first < firstMost && firstTurn.size > 0) {
        const int host = firstTurn.pop();
        Host& entry = m_hosts[std::size_t(host)];
        entry.inTurn[0] = false;
        // What it sent before that one comes along, up to hostRest of it a
        // turn (the rest of it next turn).
        std::size_t before = 0;
        while (entry.counts[0] > 0 && entry.head >= 0) {
            const int slot = entry.head;
            const bool isFirst = m_slots[std::size_t(slot)].lane == UdpLane::first;
            if (!isFirst && before == m_limits.hostRest)
                break;
            unlink(slot);
            turn.taken.push_back(slot);
            ++first;
            if (isFirst)
                break;
            ++before;
        }
        if (entry.counts[0] > 0)
            enterTurn(host, 0);
        forgetIfIdle(host);
    }
    if (m_newest >= 0)
        turn.taken.push_back(std::exchange(m_newest, -1));
    turn.coalesced = std::exchange(m_coalesced, 0);
    // Then every host with items, in turn, one item each.
    const std::size_t restMost = std::min(restAllowed, m_limits.restPerTurn);
    std::size_t rest = 0;
    Ring& restTurn = m_turns[1];
    while (rest < restMost && restTurn.size > 0) {
        const int host = restTurn.pop();
        Host& entry = m_hosts[std::size_t(host)];
        entry.inTurn[1] = false;
        if (entry.head >= 0) {
            const int slot = entry.head;
            unlink(slot);
            turn.taken.push_back(slot);
            ++rest;
        }
        if (entry.head >= 0)
            enterTurn(host, 1);
        forgetIfIdle(host);
    }
    for (const int host : m_dropHosts) {
        Host& entry = m_hosts[std::size_t(host)];
        entry.dropsListed = false;
        UdpHandOverDrops drops;
        if (host != m_crowd)
            drops.host = entry.key;
        drops.dropped = std::exchange(entry.dropped, {});
        turn.drops.push_back(std::move(drops));
        forgetIfIdle(host);
    }
    m_dropHosts.clear();
    turn.firstTaken = first;
    turn.restTaken = rest;
    turn.firstWaiting = m_queued[0];
    turn.restWaiting = m_queued[1];
    m_looking = !turn.taken.empty() || m_queued[0] > 0 || m_queued[1] > 0;
}

void UdpHandOverBook::giveBack(Turn& turn)
{
    const std::lock_guard hold(m_lock);
    for (const int slot : turn.taken)
        freeSlot(slot);
    turn.taken.clear();
}

std::size_t UdpHandOverBook::waiting() const
{
    const std::lock_guard hold(m_lock);
    return m_queued[0] + m_queued[1] + (m_newest >= 0 ? 1 : 0);
}

bool UdpHandOverBook::holdsDrops() const
{
    const std::lock_guard hold(m_lock);
    return !m_dropHosts.empty();
}

}  // namespace corvallet
