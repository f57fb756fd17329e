// Boost 1.74's Asio needs <utility> ahead of it under C++20.
#include <utility>
#include "platform/net/CloseOnExec.h"

#include "platform/net/UdpPortHub.h"
#include "platform/net/SocketDrops.h"

#include "foundation/RealtimeThreadPriority.h"
#include "foundation/SerialQueue.h"
#include "platform/net/UdpPortHubInbox.h"

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <QDebug>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace asio = boost::asio;
using asio::ip::udp;

namespace corvallet {

namespace {
// Datagrams a subscriber's queue takes in one item of work before it lets
// the queue's other work run.
constexpr int kDeliveriesPerTurn = 256;

std::chrono::nanoseconds clockTime(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Now on the monotonic clock.
std::chrono::nanoseconds readTime()
{
    return clockTime(CLOCK_MONOTONIC);
}

// One instant on both the monotonic and the wall clock, read once for all
// the datagrams of a batch.
struct ReadInstant {
    std::chrono::nanoseconds monotonic{0};
    std::chrono::nanoseconds wall{0};

    static ReadInstant now()
    {
        // The wall clock read on both sides of the monotonic one: their
        // middle is the monotonic reading's instant.
        const std::chrono::nanoseconds wallBefore = clockTime(CLOCK_REALTIME);
        const std::chrono::nanoseconds monotonic = clockTime(CLOCK_MONOTONIC);
        const std::chrono::nanoseconds wallAfter = clockTime(CLOCK_REALTIME);
        return {monotonic, wallBefore + (wallAfter - wallBefore) / 2};
    }

    // The kernel's receive time (wall clock) on the monotonic clock; none
    // when it lies ahead of this instant or more than a few seconds back
    // (the wall clock was set meanwhile).
    std::optional<std::chrono::nanoseconds> arrival(const timespec& received) const
    {
        const std::chrono::nanoseconds age =
            wall - (std::chrono::seconds(received.tv_sec) + std::chrono::nanoseconds(received.tv_nsec));
        if (age < -std::chrono::milliseconds(1) || age > std::chrono::seconds(5))
            return std::nullopt;
        return monotonic - std::max(age, std::chrono::nanoseconds(0));
    }
};

// A group and the interface it is joined on (host order) as the system
// takes them.
ip_mreq membership(quint32 group, quint32 interface)
{
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_interface.s_addr = htonl(interface);
    return request;
}

QString systemErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

Error socketError(const char* call, int code)
{
    return makeError(QStringLiteral("net"), code, QString::fromLatin1(call) + QStringLiteral(" failed: ") + systemErrorText(code));
}

// Asks for the hub's receive queue, past the system's limit where the
// process may; what the kernel granted is read back.
UdpReceiveBuffer sizeReceiveQueue(int fd)
{
    UdpReceiveBuffer buffer;
    buffer.asked = UdpPortHub::socketReceiveBufferBytes;
    buffer.forced = ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer.asked, sizeof buffer.asked) == 0;
    if (!buffer.forced)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer.asked, sizeof buffer.asked);
    int reported = 0;
    socklen_t length = sizeof reported;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &reported, &length) == 0)
        buffer.granted = reported / 2;
    return buffer;
}

// The socket's own count of datagrams the kernel dropped, read when its
// queue is empty (no datagram left to carry the count).
//
// The kernel drops only while the socket's queue is full, and a queue read
// empty after one held a whole batch or more; otherwise the count is read
// about once per kDropCheckInterval (never sooner than kDropCheckEarly
// before its end), so a reader woken for each datagram does not ask for it
// each time: as its queue is read empty once the interval is all but
// kDropCheckEarly up, else as its wait ends a whole interval after the last
// read found none waiting (so within two intervals of the last check). The wait is
// timed from that read, not from the last check: a steady stream of
// datagrams (a console's cues) is never met by the wait's timer going off
// just as the next of them arrives.
constexpr std::chrono::nanoseconds kDropCheckInterval = std::chrono::milliseconds(20);
constexpr std::chrono::nanoseconds kDropCheckEarly = std::chrono::milliseconds(1);



// The reader's time for the handlers of a subscriber on the reader
// (UdpSubscriptionRequest::onReader), shared among the hosts that send to
// it, so a host that floods the port costs only its own datagrams. The
// reader's processor time (the waits' ends, the reads and the handlers: the
// thread's clock read after each batch while it is behind, else once per
// kChargeInterval) is split among the datagrams it handed over meanwhile,
// each charged to its host (at the last cost per datagram as it is handed
// over, put right when the time is known); while the reader is behind (its last read filled a whole batch)
// a host that used its share of the last two windows (kBudget each, over
// the hosts heard in them) has its datagrams dropped before anything reads
// them, so the reader keeps up and the others' datagrams go on (a host
// alone in them never is: there are no others to keep up for). A host gets
// a place of its own when first heard on a port the reader keeps up with, up
// to kHosts of them (a place unheard for kIdle is given up); a host first
// heard while the reader is behind, or with every place taken, shares the
// strangers' one place: a flood of source addresses takes one share, never
// an established host's place. Whether a host is expected is asked again
// while the reader is behind, so a host that earned a desk's place takes it
// at its next datagram (only once the subscriber's expectedGeneration
// changed, where it tells one: each answer is kept until then, those of
// hosts without a place in kExpectedSlots found by the address); a datagram
// the subscriber must see (a Record, a Stop) still passes a spent share
// while its host's own passes last (kUrgentBurst, one back each
// kUrgentRefill), so a crowd's urgent floods spend only their own and never
// a desk's one Record, however many hosts flood (kUrgentSlots). A datagram
// of the strangers' spent place still goes on, charged to that place, when
// its address had none go on that way for kRareMoment (a tracking system's
// frame, a timecode frame, a desk's level, first heard while the reader is
// behind): each address one a moment (kRareSlots places found as the urgent
// ones are), at most kRarePerMoment of all of them and kRareBudget of the
// reader's time, so a crowd of 200 addresses each sending twice a moment
// passes one each and leaves room for a source heard after it, and an
// address heard again in a later moment (a desk) is favoured over those
// heard once (a sender forging a fresh source on every datagram). The
// strangers' place holding two addresses or more is never taken for a host
// alone on the port: a port opened amid a flood, every sender in that
// place, still keeps the reader's room for one more. Reader only.
struct ReaderShares {
    static constexpr std::size_t kHosts = 32;
    static constexpr std::chrono::nanoseconds kWindow = std::chrono::milliseconds(10);
    // The rest of the window is the reader's own: reading, and dropping
    // what is over its share, keeps ahead of a flood.
    static constexpr std::chrono::nanoseconds kBudget = kWindow * 3 / 4;
    static constexpr std::chrono::nanoseconds kIdle = std::chrono::seconds(120);
    // While the reader keeps up, its processor time is read at most this
    // often and split among the datagrams handed over meanwhile.
    static constexpr std::chrono::nanoseconds kChargeInterval = std::chrono::milliseconds(1);
    // Datagrams the subscriber must see (UdpSubscriptionRequest::urgent)
    // that still pass a spent share: each host's own (a bucket of
    // kUrgentBurst, one back each kUrgentRefill), held in a table of
    // kUrgentSlots places, each host among kUrgentProbe of them from one
    // found by a hash of its whole address keyed by a secret of this
    // reader's (urgentKey), so no sender can choose an address that lands
    // where a desk's passes are (another network's host with the desk's
    // last bits among them); a host whose kUrgentProbe places are all held
    // by others (their buckets not full) shares kUrgentPerWindow a window
    // with the others so placed; a host the subscriber expects (a desk)
    // takes a place from one it does not expect. At most kUrgentBurst at
    // once and one each kUrgentRefill of each host beyond its share.
    static constexpr std::size_t kUrgentSlots = std::size_t(1) << 16;
    static constexpr std::size_t kUrgentProbe = 4;
    static constexpr double kUrgentBurst = 2;
    static constexpr std::chrono::nanoseconds kUrgentRefill = std::chrono::milliseconds(500);
    static constexpr int kUrgentPerWindow = 2;
    struct UrgentHost {
        quint32 address = 0;
        bool expected = false;
        float passes = float(kUrgentBurst);
        std::chrono::nanoseconds at{0};
        // Its passes at `now`, filled again since `at`.
        double passesAt(std::chrono::nanoseconds now) const
        {
            return std::min(kUrgentBurst, double(passes) + double((now - at).count()) / double(kUrgentRefill.count()));
        }
    };
    // Made when the first datagram asks for a pass.
    std::unique_ptr<UrgentHost[]> urgentHosts;
    const std::size_t urgentKey = std::size_t(QRandomGenerator::system()->generate64());
    // `address`'s place among its kUrgentProbe: its own, else a free one
    // (or one whose bucket is full again: it holds nothing of its host's),
    // else, for an expected host, one of a host not expected; none: all
    // are held.
    UrgentHost* urgentPlaceFor(quint32 address, bool expected, std::chrono::nanoseconds now)
    {
        if (!urgentHosts)
            urgentHosts = std::make_unique<UrgentHost[]>(kUrgentSlots);
        const std::size_t mask = kUrgentSlots - 1;
        const std::size_t home = qHash(quint64(address), urgentKey) & mask;
        UrgentHost* free = nullptr;
        UrgentHost* unexpected = nullptr;
        for (std::size_t n = 0; n < kUrgentProbe; ++n) {
            UrgentHost& place = urgentHosts[(home + n) & mask];
            if (place.address == address)
                return &place;
            if (place.address == 0 || place.passesAt(now) >= kUrgentBurst) {
                if (!free)
                    free = &place;
                continue;
            }
            if (expected && !place.expected && !unexpected)
                unexpected = &place;
        }
        UrgentHost* place = free ? free : unexpected;
        if (place)
            *place = {address, expected, float(kUrgentBurst), now};
        return place;
    }

    // Datagrams of the strangers' spent place passed as their address's
    // one a moment: each address heard, in a table of kRareSlots places,
    // each address among kRareProbe of them from its keyed hash, at most
    // kRarePerMoment of them a moment in all. An address heard again (in
    // a moment after the one it was first heard in: a desk, a tracking
    // system sending every moment) is favoured over one heard once (a
    // crowd of fresh addresses, one sender forging a new source on every
    // datagram): it passes on kRareAgainPerMoment and kRareAgainBudget a
    // moment of its own first, beside those of all; an address heard once
    // takes only a free place or one of an address heard once and unheard
    // for kRareOnceKept, one heard again keeps its place until unheard for
    // kRareAgainKept. So a forging sender fills only the places and spends
    // only the passes of those heard once, never a real peer's. When the
    // passes of those heard again ran out in a moment, the next moment's go
    // first to those heard the longest (each place keeps when its address
    // was first heard there): half as many as passed of the askers of the
    // last kRareAgainKept heard longest, so a crowd sending
    // the same addresses every moment, all of them heard again, spends
    // none of a desk's heard since long before the crowd began.
    static constexpr std::size_t kRareSlots = std::size_t(1) << 14;
    static constexpr std::size_t kRareProbe = 4;
    static constexpr std::chrono::nanoseconds kRareMoment = std::chrono::milliseconds(50);
    static constexpr int kRarePerMoment = 256;
    static constexpr int kRareAgainPerMoment = 64;
    // Long enough for a source sending every moment or two to be heard
    // again, short enough that 5,000 fresh addresses a moment leave free
    // places for a source first heard among them.
    static constexpr std::chrono::nanoseconds kRareOnceKept = 4 * kRareMoment;
    static constexpr std::chrono::nanoseconds kRareAgainKept = std::chrono::seconds(2);
    // And at most this much of the reader's time a moment (at the last
    // cost per datagram, 15 % of the moment), so readings that take long
    // pass fewer.
    static constexpr std::chrono::nanoseconds kRareBudget = kBudget;
    static constexpr std::chrono::nanoseconds kRareAgainBudget = kRareBudget / 4;
    std::chrono::nanoseconds rareMomentStart{0};
    int rareLeft = kRarePerMoment;
    int rareAgainLeft = kRareAgainPerMoment;
    std::chrono::nanoseconds rareSpent{0};
    std::chrono::nanoseconds rareAgainSpent{0};
    // The askers heard again in the last kRareAgainKept heard the longest
    // (when each was first heard, oldest first), and whether the passes of
    // those heard again ran out this moment; then the next moment passes
    // those of them first heard no later than rareEldest.
    struct RareAsker {
        quint32 address = 0;
        std::chrono::nanoseconds since{0};
        std::chrono::nanoseconds asked{0};
    };
    std::array<RareAsker, kRareAgainPerMoment> rareAskers{};
    std::size_t rareAskersCount = 0;
    bool rareAgainOut = false;
    // Whether an asker heard again was refused for being heard too
    // shortly, and how many such passes a moment had room for when they
    // last ran out.
    bool rareAgainRefused = false;
    int rareAgainRoom = 0;
    std::chrono::nanoseconds rareEldest = std::chrono::nanoseconds::max();
    struct RareHost {
        quint32 address = 0;
        bool again = false;  // heard in a moment after its first
        std::chrono::nanoseconds since{0};  // first heard in this place
        std::chrono::nanoseconds heard{0};
        // Never, as given.
        std::chrono::nanoseconds passed{std::chrono::nanoseconds::min() / 2};
    };
    std::unique_ptr<RareHost[]> rareHosts;
    void noteAsker(const RareHost& place, std::chrono::nanoseconds now);
    // Drops the askers unheard for kRareAgainKept (at a moment's start).
    void forgetAskers(std::chrono::nanoseconds now)
    {
        std::size_t kept = 0;
        for (std::size_t n = 0; n < rareAskersCount; ++n)
            if (now - rareAskers[n].asked < kRareAgainKept)
                rareAskers[kept++] = rareAskers[n];
        rareAskersCount = kept;
    }
    // Whether one of this moment's passes is left for an address heard
    // again (`again`: those of its own first) or once; taken when there is.
    bool rareTake(const RareHost& place)
    {
        if (place.again) {
            noteAsker(place, rareMomentStart);
            if (place.since <= rareEldest) {
                if (rareAgainLeft > 0 && rareAgainSpent < kRareAgainBudget) {
                    --rareAgainLeft;
                    rareAgainSpent += estimate;
                    return true;
                }
                rareAgainOut = true;
            } else {
                rareAgainRefused = true;
            }
        }
        if (rareLeft <= 0 || rareSpent >= kRareBudget)
            return false;
        --rareLeft;
        rareSpent += estimate;
        return true;
    }
    // Notes `address` heard in the strangers' place: its place, found or given (none: every one of its
    // kRareProbe is held by an address that keeps it), so its next
    // datagram, a moment later, finds it heard again whether or not this
    // one passes.
    RareHost* rareHeard(quint32 address, std::chrono::nanoseconds now)
    {
        if (now - rareMomentStart >= kRareMoment) {
            // Those heard again outran their passes: the next moment's go
            // to as many as passed of the askers heard longest, and to any
            // heard longer still.
            const int passedAgain = kRareAgainPerMoment - rareAgainLeft;
            if (rareAgainOut)
                rareAgainRoom = passedAgain;
            else if (rareAgainRefused)
                rareAgainRoom = std::max(rareAgainRoom, passedAgain);
            const bool crowded = rareAgainOut || rareAgainRefused;
            forgetAskers(now);
            // Half the room, so those heard longer still find passes left.
            const std::size_t eldest = std::size_t(std::max(1, rareAgainRoom / 2));
            rareEldest = crowded && rareAgainRoom > 0 && rareAskersCount > 0
                ? rareAskers[std::min(eldest, rareAskersCount) - 1].since
                : std::chrono::nanoseconds::max();
            rareAgainOut = false;
            rareAgainRefused = false;
            rareMomentStart = now;
            rareLeft = kRarePerMoment;
            rareAgainLeft = kRareAgainPerMoment;
            rareSpent = std::chrono::nanoseconds(0);
            rareAgainSpent = std::chrono::nanoseconds(0);
        }
        if (!rareHosts)
            rareHosts = std::make_unique<RareHost[]>(kRareSlots);
        const std::size_t mask = kRareSlots - 1;
        const std::size_t home = qHash(quint64(address) ^ 0x5a5a5a5a00000000ULL, urgentKey) & mask;
        RareHost* given = nullptr;
        for (std::size_t n = 0; n < kRareProbe; ++n) {
            RareHost& place = rareHosts[(home + n) & mask];
            if (place.address == address) {
                if (place.heard < rareMomentStart)
                    place.again = true;
                place.heard = now;
                return &place;
            }
            if (place.address != 0 && now - place.heard < (place.again ? kRareAgainKept : kRareOnceKept))
                continue;
            // A free place first, else the one heard longest ago.
            if (!given || (given->address != 0 && (place.address == 0 || place.heard < given->heard)))
                given = &place;
        }
        if (given)
            *given = RareHost{address, false, now, now};
        return given;
    }
    // Whether the address of `place` (from rareHeard, this datagram, which
    // arrived at `arrived`) may pass one now (it then has passed). One a
    // moment by when they arrived, so a reader held up a while, reading a
    // source's datagram late and its next on time, still passes both.
    bool rarePass(RareHost* place, std::chrono::nanoseconds arrived)
    {
        if (!place || arrived - place->passed < kRareMoment || !rareTake(*place))
            return false;
        place->passed = arrived;
        return true;
    }

    struct Host {
        quint32 address = 0;  // network order
        std::chrono::nanoseconds charged{0};  // this window
        std::chrono::nanoseconds before{0};  // the last window
        std::chrono::nanoseconds heard{0};
        // The subscriber expects it (UdpSubscriptionRequest::expected),
        // as answered at that generation.
        bool expected = false;
        quint64 expectedAt = 0;
    };
    // The answers of expected for hosts without a place of their own, at
    // a generation (zero: none), one place for each address's last bits.
    static constexpr std::size_t kExpectedSlots = 4096;
    struct ExpectedAnswer {
        quint32 address = 0;
        bool expected = false;
        quint64 at = 0;
    };
    std::unique_ptr<ExpectedAnswer[]> expectedAnswers;
    std::vector<Host> hosts;
    Host strangers;
    // Whether the strangers' place was handed datagrams of two addresses or
    // more this window, the last: then it is a crowd, never a lone host.
    quint32 strangerSeen = 0;
    bool strangersMany = false;
    bool strangersManyBefore = false;
    void noteStranger(quint32 address)
    {
        if (strangerSeen == 0)
            strangerSeen = address;
        else if (strangerSeen != address)
            strangersMany = true;
    }
    std::chrono::nanoseconds windowStart{0};
    int urgentLeft = kUrgentPerWindow;
    // Datagrams dropped since the last report, by sending host.
    std::vector<std::pair<QString, quint64>> dropped;
    // The datagrams handed over in the batch at hand, by host (the
    // strangers' place as address 0 with `stranger`), each charged
    // `estimate` so far.
    struct Handed {
        quint32 address = 0;
        bool stranger = false;
        int count = 0;
    };
    std::vector<Handed> handed;
    std::chrono::nanoseconds estimate{0};

    // `host` (from hostFor) gets a datagram handed over in this batch.
    void noteHanded(Host& host, quint32 address)
    {
        const bool stranger = &host == &strangers;
        host.charged += estimate;
        for (Handed& each : handed)
            if (each.stranger == stranger && (stranger || each.address == address)) {
                ++each.count;
                return;
            }
        handed.push_back({stranger ? 0 : address, stranger, 1});
    }
    int handedCount() const
    {
        int count = 0;
        for (const Handed& each : handed)
            count += each.count;
        return count;
    }
    // The batch took `each` per datagram handed over: the hosts' charges
    // are put right, and `each` is the estimate for the next batch.
    void charge(std::chrono::nanoseconds each)
    {
        for (const Handed& handedOver : handed) {
            Host* host = &strangers;
            if (!handedOver.stranger) {
                const auto found = std::find_if(hosts.begin(), hosts.end(), [&](const Host& one) {
                    return one.address == handedOver.address;
                });
                if (found == hosts.end())
                    continue;
                host = &*found;
            }
            host->charged = std::max(std::chrono::nanoseconds(0), host->charged + (each - estimate) * handedOver.count);
        }
        handed.clear();
        estimate = each;
    }

    // Whether the subscriber expects `address` (`host`'s, when it has a
    // place): asked again only when `generation` (zero: none told) is not
    // the one its answer was given at.
    bool expectedNow(quint32 address, Host* host, quint64 generation, const std::function<bool()>& expected)
    {
        if (!expected)
            return false;
        if (host) {
            if (generation == 0 || host->expectedAt != generation) {
                host->expected = expected();
                host->expectedAt = generation;
            }
            return host->expected;
        }
        if (generation == 0)
            return expected();
        if (!expectedAnswers)
            expectedAnswers = std::make_unique<ExpectedAnswer[]>(kExpectedSlots);
        ExpectedAnswer& answer = expectedAnswers[ntohl(address) & (kExpectedSlots - 1)];
        if (answer.address != address || answer.at != generation)
            answer = {address, expected(), generation};
        return answer.expected;
    }

    Host& hostFor(quint32 address, bool behind, std::chrono::nanoseconds now,
                  const std::function<bool()>& expected = {}, quint64 generation = 0)
    {
        if (now - windowStart >= kWindow) {
            const bool lastWindow = now - windowStart < 2 * kWindow;
            const auto roll = [lastWindow](Host& each) {
                each.before = lastWindow ? each.charged : std::chrono::nanoseconds(0);
                each.charged = std::chrono::nanoseconds(0);
            };
            roll(strangers);
            for (Host& each : hosts)
                roll(each);
            strangersManyBefore = lastWindow && strangersMany;
            strangersMany = false;
            strangerSeen = 0;
            windowStart = now;
            urgentLeft = kUrgentPerWindow;
        }
        for (Host& each : hosts)
            if (each.address == address) {
                each.heard = now;
                // While the reader is behind, where it matters: whether the
                // subscriber expects it now (a desk that earned a place
                // after its first datagrams, or one that gave its place back).
                if (behind)
                    expectedNow(address, &each, generation, expected);
                return each;
            }
        // A host the subscriber expects (its console) takes a place
        // whenever it is first heard: while the reader is behind, and with
        // every place held, that of the host heard longest ago that is not
        // expected (a crowd holding every place before it came never keeps
        // it in the strangers' share).
        const bool isExpected = expectedNow(address, nullptr, generation, expected);
        if (behind && !isExpected)
            return strangers;
        if (hosts.size() == kHosts) {
            auto idle = std::find_if(hosts.begin(), hosts.end(), [&](const Host& each) { return now - each.heard >= kIdle; });
            if (idle == hosts.end() && isExpected) {
                for (auto each = hosts.begin(); each != hosts.end(); ++each)
                    if (!each->expected && (idle == hosts.end() || each->heard < idle->heard))
                        idle = each;
            }
            if (idle == hosts.end())
                return strangers;
            hosts.erase(idle);
        }
        hosts.push_back({address, {}, {}, now, isExpected, generation});
        return hosts.back();
    }

    // Whether `host` used its share of this window.
    bool spent(const Host& host) const
    {
        const auto active = [](const Host& each) { return each.charged.count() > 0 || each.before.count() > 0; };
        if (host.expected) {
            // An expected host (a desk, bounded by what the subscriber
            // takes of it) shares the reader only with the others expected:
            // a GO sequence sent at once is never cut short by a crowd.
            std::size_t desks = active(host) ? 0 : 1;
            for (const Host& each : hosts)
                desks += each.expected && active(each) ? 1 : 0;
            return desks > 1 && host.charged + host.before >= 2 * kBudget / desks;
        }
        std::size_t sharing = active(host) ? 0 : 1;
        sharing += active(strangers) ? 1 : 0;
        for (const Host& each : hosts)
            sharing += active(each) ? 1 : 0;
        // A crowd in the strangers' place (every sender first heard while
        // the reader was behind: a port opened or restarted amid a flood)
        // keeps room for one more sender, one of them or one heard next.
        if (&host == &strangers && (strangersMany || strangersManyBefore))
            sharing = std::max<std::size_t>(sharing, 2);
        // Alone on the port (a lone console catching up after a wait): no
        // other host's datagrams to keep room for, so nothing of its own is
        // dropped; the reader's time is bounded by its scheduling budget.
        if (sharing <= 1)
            return false;
        // Over this window and the last, so the reader catching up after
        // a wait (its backlog handled in one window) is not taken for a flood.
        return host.charged + host.before >= 2 * kBudget / std::max<std::size_t>(sharing, 1);
    }

    // Whether a datagram of `address`'s spent share still goes on: one the
    // subscriber must see (`urgent`), while its host's own passes last (or,
    // with its place held by a host of another network, the window's few
    // shared ones). `expected`: the subscriber expects the host.
    bool passesUrgent(const std::function<bool(const UdpDatagram&)>& urgent, const UdpDatagram& datagram,
                      quint32 address, bool expected, std::chrono::nanoseconds now)
    {
        if (!urgent || !urgent(datagram))
            return false;
        UrgentHost* found = urgentPlaceFor(address, expected, now);
        if (!found) {
            if (urgentLeft <= 0)
                return false;
            --urgentLeft;
            return true;
        }
        UrgentHost& place = *found;
        place.expected = expected;
        const double passes = place.passesAt(now);
        place.at = now;
        if (passes < 1) {
            place.passes = float(passes);
            return false;
        }
        place.passes = float(passes - 1);
        return true;
    }

    void noteDropped(const QString& host)
    {
        const auto said = std::find_if(dropped.begin(), dropped.end(), [&](const auto& each) { return each.first == host; });
        if (said == dropped.end())
            dropped.emplace_back(host, 1);
        else
            ++said->second;
    }
};

// Keeps `place`'s address among the askers heard longest, as asked in the
// moment begun at `now`.
void ReaderShares::noteAsker(const RareHost& place, std::chrono::nanoseconds now)
{
    for (std::size_t n = 0; n < rareAskersCount; ++n)
        if (rareAskers[n].address == place.address) {
            rareAskers[n].asked = now;
            if (rareAskers[n].since == place.since)
                return;
            // Its place was given anew: heard since then.
            for (std::size_t m = n + 1; m < rareAskersCount; ++m)
                rareAskers[m - 1] = rareAskers[m];
            --rareAskersCount;
            break;
        }
    if (rareAskersCount == rareAskers.size() && place.since >= rareAskers.back().since)
        return;
    std::size_t at = std::min(rareAskersCount, rareAskers.size() - 1);
    for (; at > 0 && rareAskers[at - 1].since > place.since; --at)
        rareAskers[at] = rareAskers[at - 1];
    rareAskers[at] = {place.address, place.since, now};
    rareAskersCount = std::min(rareAskersCount + 1, rareAskers.size());
}

}  // namespace

struct PortSocket;

// The socket whose reader this thread is (none on every other thread): a
// subscription cancelled on its own port's reader (from its own handler)
// waits for no call; one cancelled on another port's reader waits as any
// other thread does.
static thread_local const PortSocket* tReaderOf = nullptr;

namespace {

// The readers waiting in a cancel for a handler's call on another port's
// reader, and the reader each waits for: two handlers on two readers that
// end each other's subscriptions (or a longer ring of them) would otherwise
// wait for each other for good. In such a ring one reader (the same one
// whichever looks) gives up its wait, so its handler returns and the others'
// waits end as usual. Only the end of a call waited for, or a wait's start
// or end, tells the waiting: the calls of every other subscription take no
// lock of all the readers' and wake nobody.
struct ReaderCallWaits {
    std::mutex lock;
    std::condition_variable ended;
    std::map<const PortSocket*, const PortSocket*> waiting;  // under lock
    static ReaderCallWaits& shared()
    {
        // Never destroyed: a reader may still end a call at exit.
        static ReaderCallWaits* const waits = new ReaderCallWaits;
        return *waits;
    }
};

// A subscription's calls on the reader: held across each, so a cancel
// waits for the one under way, and the readers waiting in a cancel for it.
struct ReaderCallLock {
    std::mutex call;
    std::atomic<int> waiters{0};
};

// A handler's call on the reader (or of readerBatchEnded): held across it,
// so a cancel waits for the one under way; a reader waiting in a cancel for
// it is told when it ends.
class ReaderCall {
public:
    explicit ReaderCall(ReaderCallLock& call) : m_call(call) { m_call.call.lock(); }
    ~ReaderCall()
    {
        m_call.call.unlock();
        // Against a waiter's count taken before its try of the call: one
        // of the two sees the other (waitForCallOnAnotherReader).
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (m_call.waiters.load(std::memory_order_relaxed) == 0)
            return;
        ReaderCallWaits& waits = ReaderCallWaits::shared();
        { const std::lock_guard hold(waits.lock); }
        waits.ended.notify_all();
    }
    ReaderCall(const ReaderCall&) = delete;
    ReaderCall& operator=(const ReaderCall&) = delete;

private:
    ReaderCallLock& m_call;
};

// On a port's reader: waits for the call under way of a subscriber on
// `target`'s reader (another port's), unless that reader waits, through
// none or more others, for this one and this one is the ring's given-up wait.
void waitForCallOnAnotherReader(ReaderCallLock& call, const PortSocket* target)
{
    ReaderCallWaits& waits = ReaderCallWaits::shared();
    std::unique_lock hold(waits.lock);
    call.waiters.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    waits.waiting[tReaderOf] = target;
    // A reader waiting for this one looks again for a ring.
    waits.ended.notify_all();
    for (;;) {
        if (call.call.try_lock()) {
            call.call.unlock();
            break;
        }
        bool ring = false;
        const PortSocket* least = tReaderOf;
        const PortSocket* at = target;
        for (std::size_t hops = 0; at && hops <= waits.waiting.size(); ++hops) {
            if (at == tReaderOf) {
                ring = true;
                break;
            }
            if (std::less<const PortSocket*>{}(at, least))
                least = at;
            const auto next = waits.waiting.find(at);
            at = next == waits.waiting.end() ? nullptr : next->second;
        }
        if (ring && least == tReaderOf)
            break;
        // Told when the call ends or a reader begins or ends a wait; the
        // bound only covers a try that failed with the call already over.
        waits.ended.wait_for(hold, std::chrono::milliseconds(50));
    }
    waits.waiting.erase(tReaderOf);
    call.waiters.fetch_sub(1);
    hold.unlock();
    waits.ended.notify_all();
}

}  // namespace

struct UdpSubscription::State {
    std::mutex mutex;
    std::atomic<bool> active{true};
    SerialQueue* deliverOn = nullptr;  // guarded by mutex: cleared on cancel
    UdpPortHub::Handler handler;
    std::set<quint32> groups;  // host byte order; what the subscriber receives
    std::vector<std::pair<quint32, quint32>> joined;  // (group, interface) joins it holds a count of
    QString interfaceAddress;
    quint16 port = 0;
    QString joinError;
    std::function<void(const UdpReceiveLoss&)> lost;
    // Losses told but not yet handed to `lost`, joined by host: one piece
    // of the subscriber's queue's work waits for them at a time, however
    // many hosts (a sender forging a fresh source on every datagram) lose
    // datagrams meanwhile. Past kPendingLossHosts hosts the rest are told
    // together as kOtherSenders. Under lossLock.
    static constexpr std::size_t kPendingLossHosts = 32;
    std::mutex lossLock;
    std::vector<UdpReceiveLoss> pendingLosses;
    bool lossPosted = false;
    std::weak_ptr<UdpPortHub::Impl> hub;
    std::weak_ptr<PortSocket> socket;
    // What the port's reader handed over and the subscriber's queue has not
    // taken yet, one share per sending host.
    UdpPortHubInbox inbox;
    // Datagrams lost because their host's share was full; reader only.
    quint64 shareDropped = 0;
    // The handler runs on the reader (UdpSubscriptionRequest::onReader).
    bool onReader = false;
    // Held by the reader across each of its calls of the handler (and of
    // readerBatchEnded), so a cancel waits for the one under way.
    ReaderCallLock readerCall;
    std::function<void()> readerBatchEnded;
    std::function<bool(const UdpDatagram&)> expected;
    std::function<quint64()> expectedGeneration;
    std::function<bool(const UdpDatagram&)> urgent;
    ReaderShares shares;  // reader only
};

// One bound socket and its subscribers, opened, joined and closed on the
// hub's queue and read by a thread of its own.
struct PortSocket {
    explicit PortSocket(asio::io_context& context) : socket(context) {}
    ~PortSocket()
    {
        if (waits >= 0)
            ::close(waits);
        if (wake >= 0)
            ::close(wake);
        if (fd >= 0)
            ::close(fd);
    }

    // Made and bound through asio on the hub's queue, then released from
    // its reactor (`fd`): asio watches every socket it holds for readiness,
    // so each datagram would wake the hub's queue too, for nothing, beside
    // the reader.
    udp::socket socket;
    int fd = -1;
    quint16 requestedPort = 0;
    quint16 boundPort = 0;
    // Changed on the hub's queue, read by the reader, under subscribersLock.
    std::mutex subscribersLock;
    std::vector<std::shared_ptr<UdpSubscription::State>> subscribers;
    // (group, interface) -> subscribers that asked for it; hub queue only.
    std::map<std::pair<quint32, quint32>, int> joins;
    // Reader only: room for one batch of datagrams read in one call (left
    // untouched until a datagram fills it), and what each one came with.
    static constexpr int batch = UdpPortHub::readerBatch;
    static constexpr std::size_t controlBytes =
        CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(quint32));
    std::unique_ptr<char[]> buffer{new char[std::size_t(batch) * UdpPortHub::receiveBufferSize]};
    std::array<mmsghdr, batch> messages{};
    std::array<iovec, batch> vectors{};
    std::array<sockaddr_in, batch> senders{};
    struct alignas(cmsghdr) Control {
        char bytes[controlBytes];
    };
    std::array<Control, batch> controls{};
    // The addresses' texts last made, kept while the same ones come again.
    quint32 lastSender = 0;
    QString lastSenderText;
    quint32 lastDestination = 0;
    QString lastDestinationText;
    // The subscribers whose handler runs here, for the datagram at hand.
    std::vector<std::shared_ptr<UdpSubscription::State>> onReader;
    // Hub queue only.
    bool closed = false;
    // The reader: it waits for the socket (or `wake`) and reads every
    // datagram queued as soon as it can, whatever the hub's queue or the
    // subscribers' queues are doing.
    std::thread reader;
    int wake = -1;  // an eventfd that ends the reader's wait
    // An epoll set of the socket and `wake`, made once: each wait then
    // costs no setting up of the two.
    int waits = -1;
    std::atomic<bool> stopping{false};
    // Set when the socket opens, read from any thread afterwards.
    UdpReceiveBuffer receiveBuffer;
    std::atomic<quint64> dropped{0};
    // The kernel's 32-bit drop counter as last read (it wraps).
    quint32 kernelDrops = 0;
    // Reader only: when the socket's drop count was last asked for, and
    // whether a queue read empty since has not asked (kDropCheckInterval):
    // then its wait ends at dropCheckAt.
    std::chrono::nanoseconds dropsCheckedAt{0};
    bool dropCheckDue = false;
    std::chrono::nanoseconds dropCheckAt{0};
    // Reader only: the thread's processor time when last read after a batch
    // (zero: not yet), and when that was on the monotonic clock.
    std::chrono::nanoseconds cpuAt{0};
    std::chrono::nanoseconds chargedAt{0};
};

struct UdpPortHub::Impl {
    Impl() : queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.udp-hub"))) {}

    std::unique_ptr<SerialQueue> queue;
    std::atomic<int> openSockets{0};
    // Queue-only.
    std::vector<std::shared_ptr<PortSocket>> sockets;
    bool closed = false;
    // Work run by onHubQueue holds every reader while it runs.
    std::mutex holdLock;
    std::condition_variable holdEnded;
    int holds = 0;  // under holdLock
    std::atomic<int> held{0};  // the same, read by a reader between datagrams

    Expected<std::shared_ptr<PortSocket>> open(quint16 port, bool exclusive);
    void closeSocket(const std::shared_ptr<PortSocket>& socket);
    void remove(const std::shared_ptr<UdpSubscription::State>& state);
    void read(PortSocket& socket);
    // False once the socket is stopping.
    bool waitWhileHeld(PortSocket& socket);
    void drain(PortSocket& socket);
    // After a batch read: the readerBatchEnded of the subscribers on the reader.
    // `now`: when the batch was read; `behind`: it filled the whole batch.
    static void batchEnded(PortSocket& socket, std::chrono::nanoseconds now, bool behind);
    // `sender` in network order; `behind`: the read that brought it filled a
    // whole batch (more wait in the socket's queue).
    static void dispatch(PortSocket& socket, const UdpDatagram& datagram, quint32 destination, quint32 sender,
                         bool behind, std::chrono::nanoseconds now);
    // Reads the socket's drop count (its queue read empty).
    static void checkKernelDrops(PortSocket& socket, int fd, std::chrono::nanoseconds now);
    static void deliver(const std::shared_ptr<UdpSubscription::State>& state);
    static void report(const std::shared_ptr<UdpSubscription::State>& state, const UdpReceiveLoss& loss);
    static void noteKernelDrops(PortSocket& socket, quint32 counter);
};

Expected<std::shared_ptr<PortSocket>> UdpPortHub::Impl::open(quint16 port, bool exclusive)
{
    auto entry = std::make_shared<PortSocket>(queue->ioContext());
    boost::system::error_code ec;
    entry->socket.open(udp::v4(), ec);
    if (ec)
        return socketError("socket()", ec.value());
    const int fd = entry->socket.native_handle();
    closeOnExec(fd);
    const int one = 1;
    const int zero = 0;
    entry->receiveBuffer = sizeReceiveQueue(fd);
    // Each datagram read carries the count of those the kernel dropped.
    ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof one);
    if (!exclusive) {
        entry->socket.set_option(asio::socket_base::reuse_address(true), ec);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    }
    entry->socket.set_option(asio::socket_base::broadcast(true), ec);
    // Only the groups this socket joined, not every group some other socket
    // of the machine joined on the same port.
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);
    // The destination address tells group traffic apart for the subscribers.
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    // The kernel's receive time of each datagram: when it arrived, however
    // late this thread gets to read it.
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
    entry->socket.bind(udp::endpoint(asio::ip::address_v4::any(), port), ec);
    if (ec) {
        const int code = ec.value();
        boost::system::error_code ignored;
        entry->socket.close(ignored);
        return socketError("bind()", code);
    }
    entry->socket.non_blocking(true, ec);
    entry->requestedPort = port;
    entry->boundPort = entry->socket.local_endpoint(ec).port();
    entry->fd = entry->socket.release(ec);
    if (ec || entry->fd < 0) {
        const int code = ec ? ec.value() : EBADF;
        boost::system::error_code ignored;
        entry->socket.close(ignored);
        return socketError("socket()", code);
    }
    entry->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (entry->wake >= 0) {
        entry->waits = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event socketReady{EPOLLIN, {.fd = fd}};
        epoll_event woken{EPOLLIN, {.fd = entry->wake}};
        if (entry->waits < 0 || ::epoll_ctl(entry->waits, EPOLL_CTL_ADD, fd, &socketReady) != 0
            || ::epoll_ctl(entry->waits, EPOLL_CTL_ADD, entry->wake, &woken) != 0) {
            const int code = errno;
            return socketError("epoll_create1()", code);
        }
    }
    if (entry->wake < 0) {
        const int code = errno;
        return socketError("eventfd()", code);
    }
    entry->reader = std::thread([this, socket = entry.get()] { read(*socket); });
    sockets.push_back(entry);
    openSockets.store(static_cast<int>(sockets.size()));
    return entry;
}

bool UdpPortHub::Impl::waitWhileHeld(PortSocket& socket)
{
    std::unique_lock hold(holdLock);
    holdEnded.wait(hold, [&] { return holds == 0 || socket.stopping.load(); });
    return !socket.stopping.load();
}

void UdpPortHub::Impl::read(PortSocket& socket)
{
    const QByteArray name = QByteArrayLiteral("udp-") + QByteArray::number(socket.boundPort);
    ::pthread_setname_np(::pthread_self(), name.constData());
    tReaderOf = &socket;
    (void)RealtimeThreadPriority::shared().raiseCurrentInputThread();
    const int fd = socket.fd;
    while (!socket.stopping.load()) {
        int timeout = -1;
        if (socket.dropCheckDue) {
            const auto left = socket.dropCheckAt - readTime();
            timeout = int(std::clamp<std::int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0,
                std::chrono::duration_cast<std::chrono::milliseconds>(kDropCheckInterval).count()));
        }
        epoll_event events[2] = {};
        const int ready = ::epoll_wait(socket.waits, events, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            qWarning().noquote() << "UDP wait on port" << socket.boundPort << "failed:" << systemErrorText(errno);
            return;
        }
        if (!waitWhileHeld(socket))
            return;
        const bool readable = std::any_of(events, events + std::max(ready, 0), [fd](const epoll_event& each) {
            return each.data.fd == fd && each.events != 0;
        });
        if (readable)
            drain(socket);
        else if (ready == 0 && socket.dropCheckDue)
            checkKernelDrops(socket, fd, readTime());
    }
}

// Reads until the socket's queue is empty, a batch of datagrams per call.
void UdpPortHub::Impl::drain(PortSocket& socket)
{
    const int fd = socket.fd;
    bool fullBatch = false;
    while (held.load() == 0) {
        for (int i = 0; i < PortSocket::batch; ++i) {
            socket.vectors[size_t(i)] = {socket.buffer.get() + std::size_t(i) * UdpPortHub::receiveBufferSize,
                                         std::size_t(UdpPortHub::receiveBufferSize)};
            msghdr& message = socket.messages[size_t(i)].msg_hdr;
            message = {};
            message.msg_name = &socket.senders[size_t(i)];
            message.msg_namelen = sizeof(sockaddr_in);
            message.msg_iov = &socket.vectors[size_t(i)];
            message.msg_iovlen = 1;
            message.msg_control = socket.controls[size_t(i)].bytes;
            message.msg_controllen = PortSocket::controlBytes;
            socket.messages[size_t(i)].msg_len = 0;
        }
        // MSG_TRUNC: each length is the datagram's real one, so an
        // oversized one is recognised instead of passing as a shorter one.
        const int count = ::recvmmsg(fd, socket.messages.data(), PortSocket::batch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
        // The queue is empty (or was, as a short batch was read): the drop
        // count is read now if due, else at the wait's end.
        const auto emptied = [&] {
            const std::chrono::nanoseconds now = readTime();
            if (fullBatch || now - socket.dropsCheckedAt >= kDropCheckInterval - kDropCheckEarly) {
                checkKernelDrops(socket, fd, now);
            } else {
                socket.dropCheckDue = true;
                socket.dropCheckAt = now + kDropCheckInterval;
            }
        };
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                qWarning().noquote() << "UDP receive on port" << socket.boundPort << "failed:" << systemErrorText(errno);
                return;
            }
            emptied();
            return;
        }
        fullBatch = fullBatch || count == PortSocket::batch;
        const ReadInstant readAt = ReadInstant::now();
        for (int i = 0; i < count; ++i) {
            msghdr& message = socket.messages[size_t(i)].msg_hdr;
            const sockaddr_in& from = socket.senders[size_t(i)];
            const std::size_t length = socket.messages[size_t(i)].msg_len;
            UdpDatagram datagram;
            datagram.arrivedAt = readAt.monotonic;
            const auto kept = std::min<std::size_t>(length, std::size_t(UdpPortHub::receiveBufferSize));
            // In place: dispatch copies it for whoever keeps it.
            datagram.payload = QByteArray::fromRawData(static_cast<const char*>(socket.vectors[size_t(i)].iov_base),
                                                       static_cast<qsizetype>(kept));
            datagram.truncated = (message.msg_flags & MSG_TRUNC) != 0 || length > std::size_t(UdpPortHub::receiveBufferSize);
            if (from.sin_family == AF_INET) {
                const quint32 sender = from.sin_addr.s_addr;
                if (sender != socket.lastSender || socket.lastSenderText.isEmpty()) {
                    char text[INET_ADDRSTRLEN] = {};
                    if (::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text)) {
                        socket.lastSender = sender;
                        socket.lastSenderText = QString::fromLatin1(text);
                    }
                }
                if (sender == socket.lastSender)
                    datagram.senderAddress = socket.lastSenderText;
            }
            datagram.senderPort = ntohs(from.sin_port);
            quint32 destination = 0;
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(header), sizeof info);
                    destination = ntohl(info.ipi_addr.s_addr);
                    if (destination != socket.lastDestination || socket.lastDestinationText.isEmpty()) {
                        char destinationText[INET_ADDRSTRLEN] = {};
                        if (::inet_ntop(AF_INET, &info.ipi_addr, destinationText, sizeof destinationText)) {
                            socket.lastDestination = destination;
                            socket.lastDestinationText = QString::fromLatin1(destinationText);
                        }
                    }
                    if (destination == socket.lastDestination)
                        datagram.destinationAddress = socket.lastDestinationText;
                } else if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec received{};
                    std::memcpy(&received, CMSG_DATA(header), sizeof received);
                    if (const auto arrived = readAt.arrival(received))
                        datagram.arrivedAt = *arrived;
                } else if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SO_RXQ_OVFL) {
                    quint32 counter = 0;
                    std::memcpy(&counter, CMSG_DATA(header), sizeof counter);
                    noteKernelDrops(socket, counter);
                }
            }
            dispatch(socket, datagram, destination, from.sin_addr.s_addr, count == PortSocket::batch,
                     readAt.monotonic);
            RealtimeThreadPriority::shared().noteInputWork();
        }
        batchEnded(socket, readAt.monotonic, count == PortSocket::batch);
        // A short batch took all that waited: what came since wakes the
        // wait at once, without a read that finds nothing.
        if (count < PortSocket::batch) {
            emptied();
            return;
        }
    }
}

void UdpPortHub::Impl::checkKernelDrops(PortSocket& socket, int fd, std::chrono::nanoseconds now)
{
    socket.dropsCheckedAt = now;
    socket.dropCheckDue = false;
    if (const auto drops = socketDropCount(fd))
        noteKernelDrops(socket, *drops);
}

void UdpPortHub::Impl::batchEnded(PortSocket& socket, std::chrono::nanoseconds now, bool behind)
{
    {
        std::lock_guard hold(socket.subscribersLock);
        for (const auto& state : socket.subscribers)
            if (state->onReader && state->active.load())
                socket.onReader.push_back(state);
    }
    // The reader's processor time since the clock was read last, split
    // among the datagrams handed over since (a batch that handed none over,
    // all of it dropped, is the reader's own). Read after each batch while
    // the reader is behind, when the shares decide, else at most once per
    // kChargeInterval.
    int handed = 0;
    for (const auto& state : socket.onReader)
        handed += state->shares.handedCount();
    if (!socket.onReader.empty() && (behind || handed == 0 || now - socket.chargedAt >= ReaderShares::kChargeInterval)) {
        socket.chargedAt = now;
        const std::chrono::nanoseconds cpu = clockTime(CLOCK_THREAD_CPUTIME_ID);
        const bool measured = socket.cpuAt.count() > 0 && cpu > socket.cpuAt;
        const std::chrono::nanoseconds took = measured ? cpu - socket.cpuAt : std::chrono::nanoseconds(0);
        socket.cpuAt = cpu;
        if (handed > 0)
            for (const auto& state : socket.onReader)
                state->shares.charge(measured ? took / handed : state->shares.estimate);
    }
    for (const auto& state : socket.onReader) {
        if (!state->active.load())
            continue;
        // What the shares dropped in the batch, one report per host.
        quint64 said = state->shareDropped;
        for (const auto& [host, count] : state->shares.dropped)
            said -= count;
        for (const auto& [host, count] : state->shares.dropped) {
            said += count;
            report(state, {socket.boundPort, count, said, host});
        }
        state->shares.dropped.clear();
        if (state->readerBatchEnded) {
            const ReaderCall call(state->readerCall);
            if (state->active.load())
                state->readerBatchEnded();
        }
    }
    socket.onReader.clear();
}

void UdpPortHub::Impl::report(const std::shared_ptr<UdpSubscription::State>& state, const UdpReceiveLoss& loss)
{
    if (!state->active.load() || !state->lost || loss.newlyDropped == 0)
        return;
    {
        const std::lock_guard joined(state->lossLock);
        auto& pending = state->pendingLosses;
        const bool crowded = !loss.host.isEmpty() && pending.size() >= UdpSubscription::State::kPendingLossHosts
            && std::none_of(pending.begin(), pending.end(), [&](const UdpReceiveLoss& each) { return each.host == loss.host; });
        const QString host = crowded ? UdpPortHub::kOtherSenders : loss.host;
        const auto same = std::find_if(pending.begin(), pending.end(), [&](const UdpReceiveLoss& each) {
            return each.host == host;
        });
        if (same == pending.end()) {
            pending.push_back(loss);
            pending.back().host = host;
        } else {
            same->newlyDropped += loss.newlyDropped;
            same->dropped = std::max(same->dropped, loss.dropped);
        }
        if (std::exchange(state->lossPosted, true))
            return;
    }
    std::lock_guard lock(state->mutex);
    if (!state->active.load() || !state->deliverOn)
        return;
    state->deliverOn->async([state] {
        std::vector<UdpReceiveLoss> losses;
        {
            const std::lock_guard joined(state->lossLock);
            losses.swap(state->pendingLosses);
            state->lossPosted = false;
        }
        for (const UdpReceiveLoss& each : losses)
            if (state->active.load())
                state->lost(each);
    });
}

void UdpPortHub::Impl::noteKernelDrops(PortSocket& socket, quint32 counter)
{
    const quint32 fresh = counter - socket.kernelDrops;
    if (fresh == 0)
        return;
    socket.kernelDrops = counter;
    const UdpReceiveLoss loss{socket.boundPort, fresh, socket.dropped.fetch_add(fresh) + fresh, {}};
    std::lock_guard lock(socket.subscribersLock);
    for (const auto& state : socket.subscribers)
        report(state, loss);
}

// On the subscriber's queue: a share of what waits, one datagram of each
// host in turn, then the queue's other work before the rest.
void UdpPortHub::Impl::deliver(const std::shared_ptr<UdpSubscription::State>& state)
{
    for (int i = 0; i < kDeliveriesPerTurn; ++i) {
        if (!state->active.load())
            return;
        std::optional<UdpDatagram> datagram = state->inbox.take();
        if (!datagram)
            return;
        state->handler(*datagram);
        // On a show-control input's queue (the OSC cues'): within its budget.
        RealtimeThreadPriority::shared().noteInputWork();
    }
    std::lock_guard lock(state->mutex);
    if (state->active.load() && state->deliverOn)
        state->deliverOn->async([state] { deliver(state); });
}

void UdpPortHub::Impl::dispatch(PortSocket& socket, const UdpDatagram& datagram, quint32 destination, quint32 sender,
                               bool behind, std::chrono::nanoseconds now)
{
    const bool multicast = IN_MULTICAST(destination);
    // The payload lies in the reader's buffer: a subscriber's queue gets a
    // copy of its own, made once for all of them.
    std::optional<UdpDatagram> kept;
    {
        std::lock_guard hold(socket.subscribersLock);
        for (const auto& state : socket.subscribers) {
            if (!state->active.load())
                continue;
            if (multicast && !state->groups.count(destination))
                continue;
            if (state->onReader) {
                socket.onReader.push_back(state);
                continue;
            }
            if (!kept) {
                kept = datagram;
                kept->payload = QByteArray(datagram.payload.constData(), datagram.payload.size());
            }
            UdpPortHubInbox::Put put = state->inbox.put(*kept);
            for (const UdpPortHubInbox::Dropped& dropped : put.dropped) {
                state->shareDropped += dropped.count;
                report(state, {socket.boundPort, dropped.count, state->shareDropped, dropped.host});
            }
            if (!put.wake)
                continue;
            std::lock_guard lock(state->mutex);
            if (state->active.load() && state->deliverOn)
                state->deliverOn->async([state] { deliver(state); });
        }
    }
    // Outside the subscribers' lock, so the hub's queue never waits for a
    // handler (a subscription cancelled meanwhile is called no more).
    for (const auto& state : socket.onReader) {
        // A cancel waits for this call; one made before it finds the
        // subscription ended.
        const ReaderCall call(state->readerCall);
        if (!state->active.load())
            continue;
        const quint64 generation = state->expectedGeneration ? state->expectedGeneration() : 0;
        ReaderShares::Host& host = state->shares.hostFor(
            sender, behind, now,
            state->expected ? std::function<bool()>([&] { return state->expected(datagram); }) : std::function<bool()>(),
            generation);
        const bool stranger = &host == &state->shares.strangers;
        if (stranger)
            state->shares.noteStranger(sender);
        // Every address of the strangers' place is noted as heard, passing
        // or not, so a source heard again is told from one heard once.
        ReaderShares::RareHost* rare = stranger ? state->shares.rareHeard(sender, now) : nullptr;
        if (behind && state->shares.spent(host)
            && !state->shares.passesUrgent(state->urgent, datagram, sender, host.expected, now)
            && !(stranger && state->shares.rarePass(rare, datagram.arrivedAt))) {
            // Dropped unread; reported after the batch (batchEnded).
            ++state->shareDropped;
            state->shares.noteDropped(datagram.senderAddress);
            continue;
        }
        // Charged for the batch's time in batchEnded.
        state->shares.noteHanded(host, sender);
        state->handler(datagram);
    }
    socket.onReader.clear();
}

void UdpPortHub::Impl::closeSocket(const std::shared_ptr<PortSocket>& socket)
{
    socket->closed = true;
    {
        // Under the lock the reader waits on, so a held reader hears it.
        std::lock_guard hold(holdLock);
        socket->stopping.store(true);
    }
    holdEnded.notify_all();
    const quint64 one = 1;
    (void)!::write(socket->wake, &one, sizeof one);
    if (socket->reader.joinable())
        socket->reader.join();
    ::close(std::exchange(socket->fd, -1));
    sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
    openSockets.store(static_cast<int>(sockets.size()));
}

void UdpPortHub::Impl::remove(const std::shared_ptr<UdpSubscription::State>& state)
{
    const std::shared_ptr<PortSocket> socket = state->socket.lock();
    if (!socket || socket->closed)
        return;
    bool last = false;
    {
        std::lock_guard hold(socket->subscribersLock);
        auto& list = socket->subscribers;
        const auto it = std::find(list.begin(), list.end(), state);
        if (it == list.end())
            return;
        list.erase(it);
        last = list.empty();
    }
    if (last) {
        closeSocket(socket);
        return;
    }
    for (const auto& key : state->joined) {
        const auto join = socket->joins.find(key);
        if (join == socket->joins.end() || --join->second > 0)
            continue;
        socket->joins.erase(join);
        const ip_mreq leave = membership(key.first, key.second);
        (void)::setsockopt(socket->fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &leave, sizeof leave);
    }
}

UdpSubscription::UdpSubscription(std::shared_ptr<State> state) : m_state(std::move(state)) {}

UdpSubscription::~UdpSubscription()
{
    cancel();
}

UdpSubscription::UdpSubscription(UdpSubscription&& other) noexcept : m_state(std::move(other.m_state)) {}

UdpSubscription& UdpSubscription::operator=(UdpSubscription&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void UdpSubscription::cancel()
{
    if (!m_state)
        return;
    const std::shared_ptr<State> state = std::move(m_state);
    {
        std::lock_guard lock(state->mutex);
        state->active.store(false);
        state->deliverOn = nullptr;
    }
    // A handler on the reader uses what its owner holds, as one on the
    // owner's queue does: the call under way ends before the owner goes on
    // (handlers on the reader never block, so this is short).
    // On another port's reader (a handler there ending this subscription)
    // it waits as any thread does, but never for good: a ring of readers
    // each waiting for the next gives one wait up (waitForCallOnAnotherReader).
    if (state->onReader) {
        const std::shared_ptr<PortSocket> socket = state->socket.lock();
        if (!tReaderOf) {
            state->readerCall.call.lock();
            state->readerCall.call.unlock();
        } else if (tReaderOf != socket.get()) {
            waitForCallOnAnotherReader(state->readerCall, socket.get());
        }
    }
    if (const auto hub = state->hub.lock()) {
        if (hub->queue->isCurrent())
            hub->remove(state);
        else
            hub->queue->async([weak = std::weak_ptr<UdpPortHub::Impl>(hub), state] {
                if (const auto alive = weak.lock(); alive && !alive->closed)
                    alive->remove(state);
            });
    }
}

bool UdpSubscription::isActive() const
{
    return m_state && m_state->active.load();
}

quint16 UdpSubscription::port() const
{
    return m_state ? m_state->port : 0;
}

QString UdpSubscription::joinError() const
{
    return m_state ? m_state->joinError : QString();
}

UdpReceiveBuffer UdpSubscription::receiveBuffer() const
{
    const std::shared_ptr<PortSocket> socket = m_state ? m_state->socket.lock() : nullptr;
    return socket ? socket->receiveBuffer : UdpReceiveBuffer{};
}

quint64 UdpSubscription::droppedCount() const
{
    const std::shared_ptr<PortSocket> socket = m_state ? m_state->socket.lock() : nullptr;
    return socket ? socket->dropped.load() : 0;
}

std::size_t UdpSubscription::waitingCount() const
{
    return m_state ? m_state->inbox.size() : 0;
}

UdpPortHub::UdpPortHub() : m_impl(std::make_shared<Impl>()) {}

UdpPortHub::~UdpPortHub()
{
    m_impl->queue->sync([impl = m_impl.get()] {
        impl->closed = true;
        for (const auto& socket : std::vector<std::shared_ptr<PortSocket>>(impl->sockets)) {
            impl->closeSocket(socket);
            for (const auto& state : socket->subscribers) {
                std::lock_guard lock(state->mutex);
                state->active.store(false);
                state->deliverOn = nullptr;
            }
        }
    });
}

UdpPortHub& UdpPortHub::shared()
{
    static UdpPortHub hub;
    return hub;
}

int UdpPortHub::socketCount() const
{
    return m_impl->openSockets.load();
}

void UdpPortHub::onHubQueue(std::function<void()> work)
{
    m_impl->queue->async(std::move(work));
}

void UdpPortHub::holdingReaders(std::function<void()> work)
{
    m_impl->queue->async([impl = m_impl.get(), work = std::move(work)] {
        {
            std::lock_guard hold(impl->holdLock);
            ++impl->holds;
            impl->held.fetch_add(1);
        }
        work();
        {
            std::lock_guard hold(impl->holdLock);
            --impl->holds;
            impl->held.fetch_sub(1);
        }
        impl->holdEnded.notify_all();
    });
}

Expected<UdpSubscription> UdpPortHub::subscribe(const UdpSubscriptionRequest& request, SerialQueue& deliverOn, Handler handler)
{
    auto state = std::make_shared<UdpSubscription::State>();
    state->deliverOn = &deliverOn;
    state->handler = std::move(handler);
    state->interfaceAddress = request.multicastInterface.trimmed();
    state->lost = request.lost;
    state->onReader = request.onReader;
    state->readerBatchEnded = request.readerBatchEnded;
    state->expected = request.expected;
    state->expectedGeneration = request.expectedGeneration;
    state->urgent = request.urgent;
    state->hub = m_impl;

    const std::optional<Error> failure = m_impl->queue->sync([impl = m_impl.get(), &request, state]() -> std::optional<Error> {
        std::shared_ptr<PortSocket> socket;
        if (request.port != 0) {
            for (const auto& candidate : impl->sockets) {
                if (candidate->requestedPort == request.port)
                    socket = candidate;
            }
        }
        if (!socket) {
            auto opened = impl->open(request.port, request.exclusive);
            if (!opened)
                return opened.error();
            socket = *opened;
        }
        state->port = socket->boundPort;
        state->socket = socket;

        boost::system::error_code ec;
        quint32 ifaceValue = 0;
        if (!state->interfaceAddress.isEmpty()) {
            const auto iface = asio::ip::make_address_v4(state->interfaceAddress.toStdString(), ec);
            if (ec)
                state->joinError = QStringLiteral("invalid interface address ") + state->interfaceAddress;
            else
                ifaceValue = iface.to_uint();
        }
        for (const QString& text : request.multicastGroups) {
            const auto group = asio::ip::make_address_v4(text.trimmed().toStdString(), ec);
            if (ec || !group.is_multicast()) {
                state->joinError = QStringLiteral("not a multicast group: ") + text;
                continue;
            }
            state->groups.insert(group.to_uint());
            const auto key = std::make_pair(group.to_uint(), ifaceValue);
            if (std::find(state->joined.begin(), state->joined.end(), key) != state->joined.end())
                continue;
            if (!socket->joins.count(key)) {
                const ip_mreq join = membership(group.to_uint(), ifaceValue);
                if (::setsockopt(socket->fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
                    state->joinError = QStringLiteral("joining ") + text + QStringLiteral(" failed: ") + systemErrorText(errno);
                    continue;
                }
            }
            ++socket->joins[key];
            state->joined.push_back(key);
        }
        std::lock_guard hold(socket->subscribersLock);
        socket->subscribers.push_back(state);
        return std::nullopt;
    });
    if (failure)
        return *failure;
    return UdpSubscription(state);
}

}  // namespace corvallet
