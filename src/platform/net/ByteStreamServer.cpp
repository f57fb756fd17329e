// Boost 1.74's Asio needs <utility> ahead of it under C++20.
#include <utility>
#include "platform/net/CloseOnExec.h"

#include "platform/net/ByteStreamServer.h"

#include "foundation/SerialQueue.h"
#include "platform/net/HostKey.h"
#include "platform/net/HostShare.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QHash>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;

namespace corvallet {

namespace {
std::atomic<quint64> g_nextConnectionID{1};
// Orders the moments connections became idle.
std::atomic<quint64> g_idleStamp{1};

QString hostText(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return QString::fromStdString(asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string());
    return QString::fromStdString(address.to_string());
}

// The network an address is shared with (shareHostKey): an IPv6 address's
// /64, as one device (or one attacker) may take any address of it; an IPv4
// address itself.
QString networkText(const asio::ip::address& address)
{
    return shareHostKey(hostText(address));
}

// Connections refused at accept that are still given their answer: beyond
// this many at once, a refused connection is closed without one.
constexpr std::size_t kMaxRefusedAnswering = 128;
// How long a refused connection is kept for its answer to be read.
constexpr std::chrono::milliseconds kRefusedLinger{1000};
// How long accepting pauses when the process has no file left to open.
constexpr std::chrono::milliseconds kNoDescriptorPause{100};
// A shared message this long and longer is kept in a file (sendfile).
constexpr qsizetype kSharedMessageFileFrom = 16384;
// Files the process keeps for everything but a server's connections.
constexpr std::size_t kDescriptorsKept = 256;

// The process's limit on open files, raised first (once) to what the system
// allows (at most 65,536): a server that holds thousands of streams needs a
// file for each.
std::size_t openFileLimit()
{
    static const std::size_t limit = [] {
        rlimit current{};
        if (::getrlimit(RLIMIT_NOFILE, &current) != 0)
            return std::size_t(1024);
        const rlim_t wanted = current.rlim_max == RLIM_INFINITY ? rlim_t(65536) : std::min<rlim_t>(current.rlim_max, 65536);
        if (current.rlim_cur != RLIM_INFINITY && current.rlim_cur < wanted) {
            rlimit raised = current;
            raised.rlim_cur = wanted;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                current = raised;
        }
        return current.rlim_cur == RLIM_INFINITY ? std::size_t(65536) : std::size_t(current.rlim_cur);
    }();
    return limit;
}
}  // namespace

// ---- Connection -----------------------------------------------------------

// The server's io side as its connections see it: the io_context while the
// server lives, nothing once it is gone. An owner may keep a connection (and
// call it from its own thread) long after the server and its queue are gone;
// such calls must then find nothing to post to instead of a freed io_context.
struct ByteStreamIoSide {
    ByteStreamIoSide(SerialQueue& home, asio::io_context& context) : queue(&home), io(&context) {}

    // Runs `work` on the queue; false, and `work` dropped on the caller's
    // thread, when the server is gone. The lock spans the post so the server
    // cannot withdraw the io_context half-way through it.
    template <typename F>
    bool post(F&& work)
    {
        std::lock_guard guard(lock);
        if (!io)
            return false;
        asio::post(*io, std::forward<F>(work));
        return true;
    }

    // Runs `work` at once when called on the queue while the server lives,
    // else as post() does. Both the check and withdraw() run on the queue.
    template <typename F>
    bool run(F&& work)
    {
        if (SerialQueue::current() == queue && io) {
            work();
            return true;
        }
        return post(std::forward<F>(work));
    }

    // On the queue, only while the server lives.
    asio::io_context& context()
    {
        std::lock_guard guard(lock);
        return *io;
    }

    void withdraw()
    {
        std::lock_guard guard(lock);
        io = nullptr;
    }

    // Compared only, never called: the queue may be gone.
    SerialQueue* const queue;
    std::mutex lock;
    asio::io_context* io;
};

// The open connections and claimed stream slots of one server, per remote
// address and per network (an IPv6 /64, an IPv4 address): shared by the
// server and its connections (which may outlive it), and read and changed
// from any thread under its lock. A connection that holds a session's stream
// takes the room kept for sessions: it counts against no share of the
// connections, of its address or of its network.
struct ByteStreamHostLedger {
    using IntakeEvent = ByteStreamServer::IntakeEvent;
    using StreamClaim = ByteStreamConnection::StreamClaim;

    struct Host {
        std::size_t connections = 0;
        // Open streams, and those in the room for sessions.
        std::size_t streams = 0;
        std::size_t sessionStreams = 0;
        // A connection of the host sent a whole head.
        bool spoke = false;
    };
    using Clock = std::chrono::steady_clock;
    // How an open stream came by its slot: to room that was free, by
    // trading places with another at a full cap, or (either way) from an
    // address or network that had a stream given up lately (returnedLately).
    enum class Entry { freeRoom, traded, returned };
    // One open stream of a network, the address it came from, when it
    // claimed its slot, and how.
    struct Holder {
        std::weak_ptr<ByteStreamConnection> connection;
        QString host;
        Clock::time_point openedAt;
        Entry entry = Entry::freeRoom;
    };
    struct Network {
        std::size_t connections = 0;
        std::size_t streams = 0;  // open streams
        std::size_t sessionStreams = 0;
        // The network's open streams by when they claimed their slots (a
        // stamp of g_idleStamp): the newest last.
        std::map<quint64, Holder> holders;
    };
    // What a connection holds of the stream caps.
    enum class Held { none, open, session };
    // Which cap a new connection finds full, if any.
    enum class Admission { admitted, hostFull, networkFull };

    // The connections of an address or a network that count against its
    // share: those holding a session's stream are not.
    static std::size_t shared(std::size_t connections, std::size_t sessionStreams)
    {
        return connections > sessionStreams ? connections - sessionStreams : 0;
    }
    static std::size_t shared(const Host& host) { return shared(host.connections, host.sessionStreams); }
    static std::size_t shared(const Network& network) { return shared(network.connections, network.sessionStreams); }

    // Under `lock`: which cap of its own a new connection of `host` (of
    // `network`) finds full.
    Admission fullCapLocked(const QString& host, const QString& network, std::size_t perHost,
                            std::size_t perNetwork) const
    {
        if (shared(hosts.value(host)) >= perHost)
            return Admission::hostFull;
        if (shared(networks.value(network)) >= perNetwork)
            return Admission::networkFull;
        return Admission::admitted;
    }

    // On the queue: which cap of its own a new connection would find full.
    Admission wouldAdmit(const QString& host, const QString& network, std::size_t perHost, std::size_t perNetwork)
    {
        std::lock_guard guard(lock);
        return fullCapLocked(host, network, perHost, perNetwork);
    }

    // On the queue, at accept: counts the connection, unless its address or
    // network already holds its share.
    Admission admit(const QString& host, const QString& network, std::size_t perHost, std::size_t perNetwork)
    {
        std::lock_guard guard(lock);
        const Admission admission = fullCapLocked(host, network, perHost, perNetwork);
        if (admission != Admission::admitted)
            return admission;
        ++hosts[host].connections;
        ++networks[network].connections;
        return admission;
    }

    // Under `lock`, as the connection closes.
    void releaseLocked(const QString& host, const QString& network, Held held, quint64 streamSince)
    {
        releaseStreamLocked(host, network, held, streamSince);
        if (const auto it = hosts.find(host); it != hosts.end()) {
            if (it->connections > 0)
                --it->connections;
            if (it->connections == 0 && it->streams == 0 && it->sessionStreams == 0)
                hosts.erase(it);
        }
        if (const auto it = networks.find(network); it != networks.end()) {
            if (it->connections > 0)
                --it->connections;
            if (it->connections == 0 && it->streams == 0 && it->sessionStreams == 0)
                networks.erase(it);
        }
    }

    // Under `lock`: the stream slot held since `since` is free again.
    void releaseStreamLocked(const QString& host, const QString& network, Held held, quint64 since)
    {
        if (held == Held::none)
            return;
        const auto h = hosts.find(host);
        const auto n = networks.find(network);
        if (held == Held::session) {
            if (h != hosts.end() && h->sessionStreams > 0)
                --h->sessionStreams;
            if (n != networks.end() && n->sessionStreams > 0)
                --n->sessionStreams;
            if (sessionStreams > 0)
                --sessionStreams;
            return;
        }
        if (h != hosts.end() && h->streams > 0)
            --h->streams;
        if (n != networks.end()) {
            n->holders.erase(since);
            if (n->streams > 0)
                --n->streams;
        }
        if (streams > 0)
            --streams;
    }

    // What one address of a network holds of its open streams.
    struct Holding {
        std::size_t streams = 0;
        // Its newest stream, and when that claimed its slot.
        quint64 newestSince = 0;
        Clock::time_point newestOpenedAt;
        Entry newestEntry = Entry::freeRoom;
        std::weak_ptr<ByteStreamConnection> newest;
    };
    static QHash<QString, Holding> holdingsOf(const Network& network)
    {
        QHash<QString, Holding> holdings;
        for (const auto& [since, holder] : network.holders) {
            Holding& holding = holdings[holder.host];
            ++holding.streams;
            // The map runs oldest first.
            holding.newestSince = since;
            holding.newestOpenedAt = holder.openedAt;
            holding.newestEntry = holder.entry;
            holding.newest = holder.connection;
        }
        return holdings;
    }

    // Where hosts that each hold as many as a newcomer would trade places
    // (a full cap of strangers holding one each), the order in which they
    // give way: the larger first; none for a stream that may not give way to
    // this newcomer. One whose newest stream has been open streamSettle
    // already goes before one let in since (a screen just let in is never
    // the first to give way). Of those settled, a stream from a host given up
    // lately that came back first, then one let into free room, then one let
    // in by trading, each the newest first (a screen that traded its way in
    // goes only once the crowd's own have); of those let in since, the same
    // kinds, the oldest first. A newcomer that was given up lately itself
    // takes no place a stream traded its way into: the stranger a screen
    // displaced, reopening, takes another of the crowd's places, never the
    // screen's, however long the screen has held it.
    using TradeRank = std::tuple<int, int, qint64>;
    std::optional<TradeRank> tradeRank(Entry entry, quint64 since, Clock::time_point openedAt, bool newcomerReturned,
                                       Clock::time_point now) const
    {
        if (newcomerReturned && entry == Entry::traded)
            return std::nullopt;
        const bool settled = now - openedAt >= streamSettle;
        const int kind = entry == Entry::returned ? 2 : entry == Entry::freeRoom ? 1 : 0;
        return TradeRank{settled ? 1 : 0, kind, settled ? qint64(since) : -qint64(since)};
    }

    // Under `lock`: whether `key` (a network, or an address within its
    // network's share) gave a stream up to another within streamSettle: it
    // takes no place by trading until then, so a stranger that reopens as
    // soon as it is given up never takes back the place it just left (nor,
    // one after another, every place held before it).
    bool tradedAwayLately(const QString& key, Clock::time_point now)
    {
        pruneTradedAway(now);
        const auto it = givenUpAt.constFind(key);
        return it != givenUpAt.cend() && now - *it < streamSettle;
    }
    // Under `lock`: `key` gave a stream up now.
    void noteGivenUp(const QString& key, Clock::time_point now)
    {
        pruneTradedAway(now);
        givenUpAt.insert(key, now);
        givenUpOrder.emplace_back(now, key);
        // Bounded whatever the rate: the oldest notes go first.
        while (givenUpOrder.size() > kGivenUpKept) {
            const auto& [at, oldest] = givenUpOrder.front();
            if (const auto it = givenUpAt.find(oldest); it != givenUpAt.end() && *it == at)
                givenUpAt.erase(it);
            givenUpOrder.pop_front();
        }
    }
    void pruneTradedAway(Clock::time_point now)
    {
        while (!givenUpOrder.empty() && now - givenUpOrder.front().first >= streamSettle) {
            const auto& [at, oldest] = givenUpOrder.front();
            if (const auto it = givenUpAt.find(oldest); it != givenUpAt.end() && *it == at)
                givenUpAt.erase(it);
            givenUpOrder.pop_front();
        }
    }
    static constexpr std::size_t kGivenUpKept = 4096;

    // Under `lock`: whether `key` (an address or a network) had a stream
    // given up within kReturnRemembered settling times (at most
    // kGivenUpKept remembered, the oldest forgotten first).
    bool returnedLately(const QString& key, Clock::time_point now)
    {
        pruneReturned(now);
        return returnedAt.contains(key);
    }
    void noteReturning(const QString& key, Clock::time_point now)
    {
        pruneReturned(now);
        returnedAt.insert(key, now);
        returnedOrder.emplace_back(now, key);
        while (returnedOrder.size() > kGivenUpKept) {
            const auto& [at, oldest] = returnedOrder.front();
            if (const auto it = returnedAt.find(oldest); it != returnedAt.end() && *it == at)
                returnedAt.erase(it);
            returnedOrder.pop_front();
        }
    }
    void pruneReturned(Clock::time_point now)
    {
        while (!returnedOrder.empty() && now - returnedOrder.front().first >= streamSettle * kReturnRemembered) {
            const auto& [at, oldest] = returnedOrder.front();
            if (const auto it = returnedAt.find(oldest); it != returnedAt.end() && *it == at)
                returnedAt.erase(it);
            returnedOrder.pop_front();
        }
    }
    static constexpr int kReturnRemembered = 60;
    // Of `holdings`, the address holding the most that `givesWay` lets give
    // one up (of equals, the one whose newest stream is newest); "" when none.
    template <typename GivesWay>
    static QString mostHolding(const QHash<QString, Holding>& holdings, GivesWay givesWay)
    {
        QString chosen;
        const Holding* most = nullptr;
        for (auto it = holdings.cbegin(); it != holdings.cend(); ++it) {
            if (!givesWay(it.key(), it->streams))
                continue;
            if (!most || it->streams > most->streams
                || (it->streams == most->streams && it->newestSince > most->newestSince)) {
                most = &*it;
                chosen = it.key();
            }
        }
        return chosen;
    }

    // Under `lock`: of the networks that give way to `newcomer` (see
    // HostShare, with a lead of 1) by what `count` says they hold of `cap`,
    // the one holding the most (of equals, the one whose newest open stream
    // is newest), and of its addresses the one holding the most open
    // streams, and that address's newest; none when no network that holds an
    // open stream gives way. `event` gets the share's figures.
    // With `tradePlaces` (a stream's claim), where no network is ahead of
    // the newcomer one over its share that would hold as many gives up its
    // newest stream (which of such, tradesBefore): a new screen always gets
    // in, unless the newcomer itself gave a stream up lately
    // (tradedAwayLately).
    std::shared_ptr<ByteStreamConnection> newestStreamToGiveUp(const QString& newcomer, std::size_t cap,
                                                               std::size_t (*count)(const Network&),
                                                               IntakeEvent& event, bool tradePlaces)
    {
        const Clock::time_point now = Clock::now();
        if (tradePlaces && tradedAwayLately(newcomer, now))
            tradePlaces = false;
        const bool newcomerReturned = tradePlaces && returnedLately(newcomer, now);
        TradeRank chosenRank{};
        QHash<QString, std::size_t> held;
        for (auto it = networks.cbegin(); it != networks.cend(); ++it)
            held.insert(it.key(), count(*it));
        const HostShare share(held, newcomer, cap);
        event.hosts = share.hosts();
        event.cap = cap;
        const Network* chosen = nullptr;
        QString chosenNetwork;
        std::size_t chosenHolds = 0;
        // A network ahead of the newcomer first; where none is (every one
        // holds as few as it would, one stream each when the cap is full of
        // strangers), one over its share that would hold as many trades
        // places: of those, the first by tradesBefore.
        for (const std::size_t lead : {std::size_t(1), std::size_t(0)}) {
            if (lead == 0 && !tradePlaces)
                break;
            for (auto it = networks.cbegin(); it != networks.cend(); ++it) {
                const std::size_t holds = count(*it);
                if (it.key() == newcomer || it->holders.empty() || !share.givesWay(holds, lead))
                    continue;
                const auto& newest = *it->holders.rbegin();
                TradeRank rank{};
                if (lead == 0) {
                    const auto ranked =
                        tradeRank(newest.second.entry, newest.first, newest.second.openedAt, newcomerReturned, now);
                    if (!ranked)
                        continue;
                    rank = *ranked;
                }
                const bool before =
                    chosen && (lead == 1 ? newest.first > chosen->holders.rbegin()->first : rank > chosenRank);
                if (!chosen || holds > chosenHolds || (holds == chosenHolds && before)) {
                    chosen = &*it;
                    chosenNetwork = it.key();
                    chosenHolds = holds;
                    chosenRank = rank;
                }
            }
            if (chosen)
                break;
        }
        if (!chosen)
            return nullptr;
        const QHash<QString, Holding> holdings = holdingsOf(*chosen);
        const QString address = mostHolding(holdings, [](const QString&, std::size_t) { return true; });
        auto victim = holdings.value(address).newest.lock();
        if (!victim)
            return nullptr;
        event.kind = IntakeEvent::Kind::streamGivenUp;
        event.host = victim->remoteHost();
        event.network = chosenNetwork;
        event.held = chosenHolds;
        return victim;
    }

    // Under `lock`, at the cap of open streams of `network`: of its
    // addresses that give way to `newcomer` (its share of the network's cap
    // shared among the addresses holding any, with a lead of 1), the one
    // holding the most, and its newest open stream; else, as at the cap in
    // all, of those that would hold as many the first by tradesBefore,
    // unless the newcomer gave a stream up lately; none when none gives way.
    // `event` gets the share's figures.
    std::shared_ptr<ByteStreamConnection> newestStreamInNetworkToGiveUp(const Network& net, const QString& newcomer,
                                                                        IntakeEvent& event)
    {
        const Clock::time_point now = Clock::now();
        const QHash<QString, Holding> holdings = holdingsOf(net);
        QHash<QString, std::size_t> held;
        for (auto it = holdings.cbegin(); it != holdings.cend(); ++it)
            held.insert(it.key(), it->streams);
        const HostShare share(held, newcomer, maxStreamsPerNetwork);
        // As networks do at the cap in all: one ahead of the newcomer, else
        // one of those that would hold as many (a /64's addresses holding
        // one stream each give way to a new address of it).
        QString address = mostHolding(holdings, [&](const QString& host, std::size_t streams) {
            return host != newcomer && share.givesWay(streams, 1);
        });
        if (address.isEmpty() && !tradedAwayLately(newcomer, now)) {
            const bool newcomerReturned = returnedLately(newcomer, now);
            const Holding* first = nullptr;
            TradeRank firstRank;
            for (auto it = holdings.cbegin(); it != holdings.cend(); ++it) {
                if (it.key() == newcomer || !share.givesWay(it->streams, 0))
                    continue;
                const auto rank = tradeRank(it->newestEntry, it->newestSince, it->newestOpenedAt, newcomerReturned, now);
                if (!rank)
                    continue;
                if (!first || it->streams > first->streams || (it->streams == first->streams && *rank > firstRank)) {
                    first = &*it;
                    firstRank = *rank;
                    address = it.key();
                }
            }
        }
        if (address.isEmpty())
            return nullptr;
        auto victim = holdings.value(address).newest.lock();
        if (!victim)
            return nullptr;
        event.kind = IntakeEvent::Kind::streamGivenUp;
        event.host = address;
        event.held = holdings.value(address).streams;
        event.perNetwork = true;
        event.cap = maxStreamsPerNetwork;
        event.hosts = share.hosts();
        return victim;
    }

    std::mutex lock;
    QHash<QString, Host> hosts;
    QHash<QString, Network> networks;
    std::size_t streams = 0;
    std::size_t sessionStreams = 0;
    std::size_t maxStreams = 64;
    std::size_t maxStreamsPerHost = 64;
    std::size_t maxStreamsPerNetwork = 64;
    std::size_t maxSessionStreams = 0;
    std::size_t maxSessionStreamsPerHost = 0;
    std::chrono::milliseconds streamSettle{10000};
    // The networks and addresses that gave a stream up, and when (at most
    // kGivenUpKept, none older than streamSettle), oldest first.
    QHash<QString, Clock::time_point> givenUpAt;
    std::deque<std::pair<Clock::time_point, QString>> givenUpOrder;
    // The addresses and networks that had a stream given up, and when (at
    // most kGivenUpKept, none older than kReturnRemembered settling times).
    QHash<QString, Clock::time_point> returnedAt;
    std::deque<std::pair<Clock::time_point, QString>> returnedOrder;
    ByteStreamServer::IntakeHandler report;
};

struct ByteStreamConnection::Impl {
    explicit Impl(std::shared_ptr<ByteStreamIoSide> ioSide, std::shared_ptr<ByteStreamHostLedger> hostLedger,
                  tcp::socket&& s)
        : side(std::move(ioSide)), ledger(std::move(hostLedger)), socket(std::move(s))
    {
    }

    const std::shared_ptr<ByteStreamIoSide> side;
    const std::shared_ptr<ByteStreamHostLedger> ledger;
    // Which stream slot is held, and since when (a stamp of g_idleStamp);
    // under the ledger's lock.
    ByteStreamHostLedger::Held stream = ByteStreamHostLedger::Held::none;
    quint64 streamSince = 0;
    // Reset as the connection closes, so a connection object that outlives
    // the queue holds no Asio object.
    std::optional<tcp::socket> socket;
    std::optional<asio::steady_timer> deadline;
    // When the connection is cancelled unless cleared before; the timer is
    // set for deadlineArmedFor (never later than deadlineAt) while armed.
    std::optional<std::chrono::steady_clock::time_point> deadlineAt;
    std::chrono::steady_clock::time_point deadlineArmedFor;
    bool deadlineArmed = false;
    // What the reads take in (see read()).
    std::vector<char> readBuffer;
    bool readPending = false;
    // Sent as `prefix` then `bytes` from `skip` on: `size` bytes in all.
    struct Pending {
        QByteArray prefix;
        QByteArray bytes;
        std::size_t skip = 0;
        std::size_t size = 0;
        WriteHandler done;
        // `bytes` also in this file: sent from it.
        std::shared_ptr<const SharedMessage> file;
        // Run once it is all written (a reply turn's next).
        std::function<void()> next;
    };
    std::deque<Pending> writes;
    std::size_t queuedBytes = 0;
    std::size_t queueLimit = std::size_t(16) << 20;
    // Bytes of the front message already taken by the system.
    std::size_t frontSent = 0;
    bool writing = false;
    bool closeAfterFlush = false;
    // How long a message may wait on a peer that takes none of it, and how
    // long any one message may take from its first byte (see Options).
    std::chrono::milliseconds stallBound{10000};
    std::chrono::milliseconds messageBound{60000};
    // When the front message began, and when the peer last took a byte.
    std::chrono::steady_clock::time_point frontStarted;
    std::chrono::steady_clock::time_point lastProgress;
    bool frontStartKnown = false;
    // Ends the connection once a message outlasts either bound.
    std::optional<asio::steady_timer> stallTimer;
    std::chrono::steady_clock::time_point stallArmedFor;
    bool stallArmed = false;
    // When the system last took nothing more of a message for a peer that
    // does not read (a stamp of g_idleStamp); 0 while it takes them. Such a
    // connection may be closed to make room, unless it holds a session's
    // stream. On the queue.
    quint64 stalledSince = 0;
    ReplyTurn turn;
    // When the connection became idle (a stamp of g_idleStamp); 0 while it
    // is not. On the queue.
    quint64 idleSince = 0;
    // When it began to wait for a head, or for a body anyone may be sending
    // (a stamp of the same counter); 0 while it does not.
    quint64 awaitingSince = 0;
    // Read from any thread.
    std::atomic<std::uint64_t> bytesSent{0};
    std::atomic<bool> waitingForPeer{false};
    std::atomic<bool> open{true};
    // This connection's host has spoken (see hostHasSpoken), as last seen
    // while the connection was open.
    std::atomic<bool> hostSpoke{false};
    std::function<void()> closed;
    std::function<void(quint64)> unregister;
};

ByteStreamConnection::ByteStreamConnection(quint64 id, QString remoteHost, QString remoteNetwork,
                                           std::unique_ptr<Impl> impl)
    : m_id(id), m_remoteHost(std::move(remoteHost)), m_remoteNetwork(std::move(remoteNetwork)), m_impl(std::move(impl))
{
}

ByteStreamConnection::~ByteStreamConnection() = default;

bool ByteStreamConnection::isOpen() const
{
    return m_impl->open.load();
}

bool ByteStreamConnection::claimStreamSlot(StreamClaim claim)
{
    using Held = ByteStreamHostLedger::Held;
    Impl& d = *m_impl;
    ByteStreamHostLedger& ledger = *d.ledger;
    ByteStreamServer::IntakeEvent event;
    ByteStreamServer::IntakeHandler report;
    std::shared_ptr<ByteStreamConnection> givenUp;
    bool claimed = false;
    {
        std::lock_guard guard(ledger.lock);
        // closeNow clears `open` before it takes the lock to give the slot
        // back: a claim either comes first and is given back, or finds it
        // closed.
        if (!d.open)
            return false;
        if (d.stream != Held::none)
            return true;
        auto it = ledger.hosts.find(m_remoteHost);
        auto net = ledger.networks.find(m_remoteNetwork);
        if (it == ledger.hosts.end() || net == ledger.networks.end())
            return false;
        // A session takes the room kept for sessions first, and is never
        // given up to anyone.
        if (claim == StreamClaim::session && it->sessionStreams < ledger.maxSessionStreamsPerHost
            && ledger.sessionStreams < ledger.maxSessionStreams) {
            ++it->sessionStreams;
            ++net->sessionStreams;
            ++ledger.sessionStreams;
            d.stream = Held::session;
            return true;
        }
        report = ledger.report;
        // Whether this stream comes back after one of its address or network
        // was given up (before this claim gives any other up).
        const auto claimedAt = ByteStreamHostLedger::Clock::now();
        const bool returning =
            ledger.returnedLately(m_remoteHost, claimedAt) || ledger.returnedLately(m_remoteNetwork, claimedAt);
        event.kind = ByteStreamServer::IntakeEvent::Kind::streamRefused;
        event.host = m_remoteHost;
        event.network = m_remoteNetwork;
        event.held = it->streams;
        if (it->streams >= ledger.maxStreamsPerHost) {
            event.perHost = true;
            event.cap = ledger.maxStreamsPerHost;
        } else if (net->streams >= ledger.maxStreamsPerNetwork) {
            // The addresses of one network share its cap as networks share
            // the cap in all.
            givenUp = ledger.newestStreamInNetworkToGiveUp(*net, m_remoteHost, event);
            if (!givenUp) {
                event.perNetwork = true;
                event.held = net->streams;
                event.cap = ledger.maxStreamsPerNetwork;
            }
        } else if (ledger.streams < ledger.maxStreams) {
            claimed = true;
        } else {
            givenUp = ledger.newestStreamToGiveUp(
                m_remoteNetwork, ledger.maxStreams, [](const ByteStreamHostLedger::Network& n) { return n.streams; },
                event, true);
            if (!givenUp)
                event.held = net->streams;
        }
        if (givenUp) {
            // Its slot is this one's from now; the stream itself is
            // cancelled on the queue.
            Impl& other = *givenUp->m_impl;
            event.forHost = m_remoteHost;
            // It takes no place back by trading for a while: neither its
            // network at the cap in all, nor its address at its network's.
            const auto now = ByteStreamHostLedger::Clock::now();
            ledger.noteGivenUp(givenUp->m_remoteNetwork == m_remoteNetwork ? givenUp->m_remoteHost
                                                                           : givenUp->m_remoteNetwork,
                               now);
            // A stream it opens later comes back (tradeRank): its address's,
            // and where it gave way at the cap in all, its network's.
            ledger.noteReturning(givenUp->m_remoteHost, now);
            if (givenUp->m_remoteNetwork != m_remoteNetwork)
                ledger.noteReturning(givenUp->m_remoteNetwork, now);
            ledger.releaseStreamLocked(givenUp->m_remoteHost, givenUp->m_remoteNetwork, other.stream,
                                       other.streamSince);
            other.stream = Held::none;
            other.streamSince = 0;
            claimed = true;
        }
        if (claimed) {
            using Entry = ByteStreamHostLedger::Entry;
            const Entry entry = returning ? Entry::returned : givenUp ? Entry::traded : Entry::freeRoom;
            d.streamSince = g_idleStamp.fetch_add(1);
            net->holders.emplace(d.streamSince, ByteStreamHostLedger::Holder{weak_from_this(), m_remoteHost,
                                                                             ByteStreamHostLedger::Clock::now(), entry});
            ++it->streams;
            ++net->streams;
            ++ledger.streams;
            d.stream = Held::open;
        }
    }
    if (givenUp)
        givenUp->cancel();
    if (report && (givenUp || !claimed))
        report(event);
    return claimed;
}

std::size_t ByteStreamConnection::hostConnectionCount() const
{
    ByteStreamHostLedger& ledger = *m_impl->ledger;
    std::lock_guard guard(ledger.lock);
    return ledger.hosts.value(m_remoteHost).connections;
}

void ByteStreamConnection::runOnQueue(std::function<void()> work)
{
    m_impl->side->post(std::move(work));
}

void ByteStreamConnection::read(std::size_t maxBytes, ReadHandler handler)
{
    // Posted even on the queue: the work already waiting there (other
    // connections' requests) goes first, and by then the peer's next request
    // has often come, so the first try reads it.
    m_impl->side->post([self = shared_from_this(), maxBytes, handler = std::move(handler)]() mutable {
        Impl& d = *self->m_impl;
        if (!d.open || !d.socket) {
            handler({});
            return;
        }
        // The connection's own buffer takes a read in, and the handler gets
        // a copy of just the bytes that came; a second read asked for while
        // one is on its way gets a buffer of its own.
        const std::size_t room = std::max<std::size_t>(maxBytes, 1);
        std::shared_ptr<std::vector<char>> own;
        char* into = nullptr;
        if (d.readPending) {
            own = std::make_shared<std::vector<char>>(room);
            into = own->data();
        } else {
            if (d.readBuffer.size() < room)
                d.readBuffer.resize(room);
            d.readPending = true;
            into = d.readBuffer.data();
        }
        d.socket->async_read_some(asio::buffer(into, room),
                                  [self, own, into, handler = std::move(handler)](const boost::system::error_code& ec,
                                                                                   std::size_t n) {
                                      if (!own)
                                          self->m_impl->readPending = false;
                                      if (ec || n == 0 || !self->isOpen()) {
                                          self->closeNow();
                                          handler({});
                                          return;
                                      }
                                      handler(QByteArray(into, qsizetype(n)));
                                  });
    });
}

void ByteStreamConnection::write(QByteArray message, WriteHandler handler)
{
    m_impl->side->post([self = shared_from_this(), message = std::move(message), handler = std::move(handler)]() mutable {
        Impl& d = *self->m_impl;
        if (!d.open || d.closeAfterFlush) {
            if (handler)
                handler(false);
            return;
        }
        // The owner writes outside a reply: the connection is its now.
        d.turn = {};
        self->enqueue(std::move(message), {}, std::move(handler));
    });
}

bool ByteStreamConnection::enqueue(QByteArray message, ReplyEdit edit, WriteHandler handler,
                                   std::shared_ptr<const SharedMessage> file, std::function<void()> next)
{
    Impl& d = *m_impl;
    const std::size_t skip = std::min(edit.skip, std::size_t(message.size()));
    const std::size_t size = std::size_t(edit.prefix.size()) + std::size_t(message.size()) - skip;
    if (d.queuedBytes + size > d.queueLimit) {
        closeNow();
        if (handler)
            handler(false);
        return false;
    }
    d.queuedBytes += size;
    d.writes.push_back({std::move(edit.prefix), std::move(message), skip, size, std::move(handler), std::move(file),
                        std::move(next)});
    if (!d.writing)
        pumpWrites(shared_from_this());
    return true;
}

// On the queue. Writes the waiting messages in order, each as far as the
// system takes it at once; where it takes nothing more (its buffers for this
// connection are full: the peer is not reading), waits until it can take
// more. Between two messages other work of the queue gets its turn.
void ByteStreamConnection::pumpWrites(const std::shared_ptr<ByteStreamConnection>& conn)
{
    Impl& d = *conn->m_impl;
    if (!d.open || !d.socket)
        return;
    if (d.writes.empty()) {
        d.writing = false;
        d.waitingForPeer = false;
        d.stalledSince = 0;
        if (d.closeAfterFlush)
            conn->closeNow();
        return;
    }
    d.writing = true;
    boost::system::error_code ec;
    if (!d.socket->non_blocking())
        d.socket->non_blocking(true, ec);
    const Impl::Pending& front = d.writes.front();
    const std::size_t prefixSize = std::size_t(front.prefix.size());
    const std::uint64_t sentBefore = d.bytesSent.load();
    if (!d.frontStartKnown) {
        d.frontStartKnown = true;
        d.frontStarted = std::chrono::steady_clock::now();
        d.lastProgress = d.frontStarted;
    }
    if (front.file && d.frontSent == 0) {
        d.waitingForPeer = false;
        const std::size_t n = conn->teeFront(d.socket->native_handle(), ec);
        d.bytesSent += n;
        d.frontSent += n;
    }
    while (!ec && d.frontSent < front.size) {
        // Cleared before the attempt: a reader that has the bytes never
        // finds the connection still marked as waiting for it.
        d.waitingForPeer = false;
        std::array<asio::const_buffer, 2> parts;
        std::size_t count = 0;
        std::size_t bodyFrom = front.skip;
        if (d.frontSent < prefixSize)
            parts[count++] = asio::buffer(front.prefix.constData() + d.frontSent, prefixSize - d.frontSent);
        else
            bodyFrom += d.frontSent - prefixSize;
        std::size_t n = 0;
        if (front.file) {
            // The prefix goes out with the file's first pages (MSG_MORE),
            // the rest straight from the file.
            const int socket = d.socket->native_handle();
            ssize_t taken = 0;
            if (d.frontSent < prefixSize) {
                taken = ::send(socket, front.prefix.constData() + d.frontSent, prefixSize - d.frontSent,
                               MSG_NOSIGNAL | MSG_DONTWAIT | MSG_MORE);
            } else {
                off_t offset = off_t(bodyFrom);
                taken = ::sendfile(socket, front.file->fileDescriptor(), &offset,
                                   std::size_t(front.bytes.size()) - bodyFrom);
            }
            if (taken < 0)
                ec = boost::system::error_code(errno, asio::error::get_system_category());
            else if (taken == 0)
                ec = asio::error::broken_pipe;  // the file ended early: never so
            else
                n = std::size_t(taken);
        } else {
            if (bodyFrom < std::size_t(front.bytes.size()))
                parts[count++] = asio::buffer(front.bytes.constData() + bodyFrom, std::size_t(front.bytes.size()) - bodyFrom);
            n = count == 2 ? d.socket->write_some(parts, ec) : d.socket->write_some(parts[0], ec);
        }
        if (ec)
            break;
        d.bytesSent += n;
        d.frontSent += n;
    }
    if (d.bytesSent.load() != sentBefore) {
        d.lastProgress = std::chrono::steady_clock::now();
        d.stalledSince = 0;
    }
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        d.waitingForPeer = true;
        if (d.stalledSince == 0) {
            bool session = false;
            {
                std::lock_guard guard(d.ledger->lock);
                session = d.stream == ByteStreamHostLedger::Held::session;
            }
            if (!session)
                d.stalledSince = g_idleStamp.fetch_add(1);
        }
        armStall(conn);
        d.socket->async_wait(tcp::socket::wait_write, [conn](const boost::system::error_code& waitError) {
            Impl& i = *conn->m_impl;
            if (!i.open || !i.socket)
                return;  // closed meanwhile: handlers already told
            if (waitError) {
                conn->failFrontWrite();
                return;
            }
            pumpWrites(conn);
        });
        return;
    }
    if (ec) {
        conn->failFrontWrite();
        return;
    }
    Impl::Pending done = std::move(d.writes.front());
    d.writes.pop_front();
    d.frontSent = 0;
    d.frontStartKnown = false;
    d.stalledSince = 0;
    d.queuedBytes -= done.size;
    if (done.done)
        done.done(true);
    if (done.next)
        done.next();
    // With nothing more to write it ends here; else the next message waits
    // for the queue's turn.
    if (d.writes.empty() || !d.side->post([conn] { pumpWrites(conn); })) {
        if (d.writes.empty())
            pumpWrites(conn);
        else
            d.writing = false;
    }
}

// On the queue: while a message waits on its peer, the connection is closed
// once the peer has taken nothing of it for stallBound, or once it has been
// written for messageBound from its first byte. A stream is many messages:
// it is bounded by its peer's reading, never by its length.
void ByteStreamConnection::armStall(const std::shared_ptr<ByteStreamConnection>& conn)
{
    Impl& d = *conn->m_impl;
    if (!d.open || !d.socket || d.writes.empty())
        return;
    const auto due = std::min(d.lastProgress + d.stallBound, d.frontStarted + d.messageBound);
    if (std::chrono::steady_clock::now() >= due) {
        conn->closeNow();
        return;
    }
    if (d.stallArmed && d.stallArmedFor <= due)
        return;
    if (!d.stallTimer)
        d.stallTimer.emplace(d.side->context());
    d.stallTimer->expires_at(due);
    d.stallArmed = true;
    d.stallArmedFor = due;
    std::weak_ptr<ByteStreamConnection> weak = conn;
    d.stallTimer->async_wait([weak](const boost::system::error_code& ec) {
        const auto self = weak.lock();
        if (!self || ec == asio::error::operation_aborted)
            return;
        Impl& i = *self->m_impl;
        i.stallArmed = false;
        // Only a message still waiting on its peer is bounded here; one the
        // peer takes is timed anew once it waits again.
        if (i.open && i.writing && i.waitingForPeer.load())
            armStall(self);
    });
}

// On the queue: the message being written failed, and so does the connection.
void ByteStreamConnection::failFrontWrite()
{
    Impl& d = *m_impl;
    if (!d.writes.empty()) {
        Impl::Pending failed = std::move(d.writes.front());
        d.writes.pop_front();
        d.frontSent = 0;
        d.frontStartKnown = false;
        d.queuedBytes -= failed.size;
        if (failed.done)
            failed.done(false);
    }
    closeNow();
}

std::uint64_t ByteStreamConnection::bytesSent() const
{
    return m_impl->bytesSent.load();
}

bool ByteStreamConnection::waitsForPeer() const
{
    return m_impl->waitingForPeer.load();
}

void ByteStreamConnection::writeAndClose(QByteArray message)
{
    m_impl->side->post([self = shared_from_this(), message = std::move(message)]() mutable {
        self->replyAndClose(std::move(message), nullptr);
    });
}

void ByteStreamConnection::writeAndClose(std::shared_ptr<const SharedMessage> message)
{
    if (message->fileDescriptor() < 0) {
        writeAndClose(message->bytes());
        return;
    }
    m_impl->side->post([self = shared_from_this(), message = std::move(message)]() mutable {
        QByteArray bytes = message->bytes();
        self->replyAndClose(std::move(bytes), std::move(message));
    });
}

void ByteStreamConnection::replyOnQueue(const std::shared_ptr<const SharedMessage>& message)
{
    replyAndClose(message->bytes(), message->fileDescriptor() >= 0 ? message : nullptr);
}

// On the queue.
void ByteStreamConnection::replyAndClose(QByteArray message, std::shared_ptr<const SharedMessage> file)
{
    Impl& d = *m_impl;
    if (!d.open || d.closeAfterFlush)
        return;
    ReplyTurn turn = std::move(d.turn);
    d.turn = {};
    if (turn.finish) {
        if (auto edit = turn.finish(message)) {
            enqueue(std::move(message), std::move(*edit), {}, std::move(file), std::move(turn.next));
            return;
        }
    }
    if (!enqueue(std::move(message), {}, {}, std::move(file)))
        return;
    d.closeAfterFlush = true;
    if (!d.writing && d.writes.empty())
        closeNow();
}

SharedMessage::SharedMessage(QByteArray bytes) : m_bytes(std::move(bytes))
{
    // A short message is copied in the one call that sends it whole; the
    // file pays from a few pages on.
    if (m_bytes.size() < kSharedMessageFileFrom)
        return;
    const int file = ::memfd_create("corvallet-shared-message", MFD_CLOEXEC);
    if (file < 0)
        return;
    qsizetype written = 0;
    while (written < m_bytes.size()) {
        const ssize_t n = ::write(file, m_bytes.constData() + written, std::size_t(m_bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += qsizetype(n);
    }
    if (written != m_bytes.size()) {
        ::close(file);
        return;
    }
    m_file = file;
}

SharedMessage::~SharedMessage()
{
    if (m_file >= 0)
        ::close(m_file);
    if (m_pipe >= 0)
        ::close(m_pipe);
}

int SharedMessage::pipeFor(const QByteArray& prefix, std::size_t skip) const
{
    if (m_file < 0 || skip > std::size_t(m_bytes.size()))
        return -1;
    std::lock_guard guard(m_pipeLock);
    if (m_pipeTried)
        return m_pipeSkip == skip && m_pipePrefix == prefix ? m_pipe : -1;
    m_pipeTried = true;
    m_pipePrefix = prefix;
    m_pipeSkip = skip;
    const std::size_t size = std::size_t(prefix.size()) + std::size_t(m_bytes.size()) - skip;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    // Room for the whole form, or no pipe: a form half in a pipe would be
    // no quicker than the file.
    bool filled = ::fcntl(ends[1], F_SETPIPE_SZ, int(std::min<std::size_t>(size, INT_MAX))) >= 0;
    std::array<iovec, 2> parts{iovec{const_cast<char*>(prefix.constData()), std::size_t(prefix.size())},
                               iovec{const_cast<char*>(m_bytes.constData()) + skip, std::size_t(m_bytes.size()) - skip}};
    std::size_t written = 0;
    while (filled && written < size) {
        std::size_t first = 0;
        std::size_t at = written;
        while (first < parts.size() && at >= parts[first].iov_len)
            at -= parts[first++].iov_len;
        std::array<iovec, 2> rest{};
        std::size_t count = 0;
        for (std::size_t i = first; i < parts.size(); ++i, at = 0)
            rest[count++] = iovec{static_cast<char*>(parts[i].iov_base) + at, parts[i].iov_len - at};
        const ssize_t n = ::writev(ends[1], rest.data(), int(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            filled = false;
        else
            written += std::size_t(n);
    }
    ::close(ends[1]);
    if (!filled) {
        ::close(ends[0]);
        return -1;
    }
    m_pipe = ends[0];
    return m_pipe;
}

namespace {
// The queue thread's own pipe a reply is teed into and spliced out of, as
// large as the largest reply it carried; empty between two replies.
struct TeePipe {
    int read = -1;
    int write = -1;
    std::size_t capacity = 0;
    // Whether `size` bytes fit (grown to it first).
    bool fits(std::size_t size)
    {
        if (read < 0) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
                return false;
            read = ends[0];
            write = ends[1];
            capacity = std::size_t(std::max(::fcntl(write, F_GETPIPE_SZ), 0));
        }
        if (size <= capacity)
            return true;
        const int grown = size > std::size_t(INT_MAX) ? -1 : ::fcntl(write, F_SETPIPE_SZ, int(size));
        if (grown < 0)
            return false;
        capacity = std::size_t(grown);
        return size <= capacity;
    }
    // Throws away `left` bytes the socket did not take.
    void drop(std::size_t left)
    {
        while (left > 0) {
            char sink[16384];
            const ssize_t n = ::read(read, sink, std::min(left, sizeof sink));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Never so; a pipe in an unknown state is not used again.
                ::close(read);
                ::close(write);
                read = write = -1;
                capacity = 0;
                return;
            }
            left -= std::size_t(n);
        }
    }
    ~TeePipe()
    {
        if (read >= 0) {
            ::close(read);
            ::close(write);
        }
    }
};
thread_local TeePipe t_teePipe;
}  // namespace

// On the queue, before anything of the front message is sent: the whole of
// it from its pipe, as far as the socket takes it at once. The rest (the
// socket is full) goes from the file as usual.
std::size_t ByteStreamConnection::teeFront(int socket, boost::system::error_code& ec)
{
    const Impl::Pending& front = m_impl->writes.front();
    const int source = front.file->pipeFor(front.prefix, front.skip);
    if (source < 0 || !t_teePipe.fits(front.size))
        return 0;
    const ssize_t copied = ::tee(source, t_teePipe.write, front.size, SPLICE_F_NONBLOCK);
    if (copied <= 0)
        return 0;
    const ssize_t sent = std::size_t(copied) == front.size
                             ? ::splice(t_teePipe.read, nullptr, socket, nullptr, front.size, SPLICE_F_NONBLOCK)
                             : 0;
    const int error = errno;
    const std::size_t taken = sent > 0 ? std::size_t(sent) : 0;
    if (taken < std::size_t(copied))
        t_teePipe.drop(std::size_t(copied) - taken);
    if (sent < 0 && error != EAGAIN && error != EWOULDBLOCK)
        ec = boost::system::error_code(error, asio::error::get_system_category());
    return taken;
}

void ByteStreamConnection::armReplyTurn(ReplyTurn turn)
{
    if (m_impl->open)
        m_impl->turn = std::move(turn);
}

void ByteStreamConnection::setIdle(bool idle)
{
    Impl& d = *m_impl;
    if (!idle)
        d.idleSince = 0;
    else if (d.idleSince == 0)
        d.idleSince = g_idleStamp.fetch_add(1);
}

void ByteStreamConnection::setAwaitingHead(bool awaiting)
{
    Impl& d = *m_impl;
    if (!awaiting)
        d.awaitingSince = 0;
    else if (d.awaitingSince == 0)
        d.awaitingSince = g_idleStamp.fetch_add(1);
}

void ByteStreamConnection::setAwaitingBody(bool awaiting)
{
    // The head's wait ended as it came in: a body's is counted from its own
    // start.
    setAwaitingHead(awaiting);
}

void ByteStreamConnection::markHeadIn()
{
    setAwaitingHead(false);
    Impl& d = *m_impl;
    if (d.hostSpoke && d.open)
        return;
    ByteStreamHostLedger& ledger = *d.ledger;
    std::lock_guard guard(ledger.lock);
    if (const auto it = ledger.hosts.find(m_remoteHost); it != ledger.hosts.end()) {
        it->spoke = true;
        d.hostSpoke = true;
    }
}

bool ByteStreamConnection::hostHasSpoken() const
{
    // While this connection is open its host's entry stays, and once it
    // spoke it stays so.
    Impl& d = *m_impl;
    if (d.hostSpoke && d.open)
        return true;
    ByteStreamHostLedger& ledger = *d.ledger;
    std::lock_guard guard(ledger.lock);
    const bool spoke = ledger.hosts.value(m_remoteHost).spoke;
    if (spoke && d.open)
        d.hostSpoke = true;
    return spoke;
}

void ByteStreamConnection::cancel()
{
    m_impl->side->post([self = shared_from_this()] { self->closeNow(); });
}

void ByteStreamConnection::setQueueLimit(std::size_t bytes)
{
    m_impl->side->post([self = shared_from_this(), bytes] { self->m_impl->queueLimit = bytes; });
}

void ByteStreamConnection::setDeadline(std::chrono::milliseconds delay)
{
    m_impl->side->run([self = shared_from_this(), delay] {
        Impl& d = *self->m_impl;
        if (!d.open)
            return;
        const auto at = std::chrono::steady_clock::now() + delay;
        d.deadlineAt = at;
        // A timer already set to go off no later wakes in time: it looks
        // again then. Only an earlier deadline sets it anew.
        if (!d.deadlineArmed || at < d.deadlineArmedFor)
            armDeadline(self, at);
    });
}

// On the queue: the deadline's timer goes off at `at`, and then cancels the
// connection if its deadline has passed, or waits again for a later one.
void ByteStreamConnection::armDeadline(const std::shared_ptr<ByteStreamConnection>& conn,
                                       std::chrono::steady_clock::time_point at)
{
    Impl& d = *conn->m_impl;
    if (!d.deadline)
        d.deadline.emplace(d.side->context());
    d.deadline->expires_at(at);
    d.deadlineArmed = true;
    d.deadlineArmedFor = at;
    std::weak_ptr<ByteStreamConnection> weak = conn;
    d.deadline->async_wait([weak](const boost::system::error_code& ec) {
        if (ec)
            return;  // set anew, or closed
        const auto self = weak.lock();
        if (!self)
            return;
        Impl& i = *self->m_impl;
        i.deadlineArmed = false;
        if (!i.open || !i.deadlineAt)
            return;
        if (std::chrono::steady_clock::now() >= *i.deadlineAt)
            self->closeNow();
        else
            armDeadline(self, *i.deadlineAt);
    });
}

void ByteStreamConnection::clearDeadline()
{
    m_impl->side->run([self = shared_from_this()] { self->m_impl->deadlineAt.reset(); });
}

void ByteStreamConnection::setClosedHandler(std::function<void()> handler)
{
    m_impl->closed = std::move(handler);
}

// On the queue.
void ByteStreamConnection::closeNow()
{
    Impl& d = *m_impl;
    if (!d.open.exchange(false))
        return;
    {
        std::lock_guard guard(d.ledger->lock);
        d.ledger->releaseLocked(m_remoteHost, m_remoteNetwork, d.stream, d.streamSince);
        d.stream = ByteStreamHostLedger::Held::none;
        d.streamSince = 0;
    }
    if (d.deadline) {
        d.deadline->cancel();
        d.deadline.reset();
    }
    if (d.stallTimer) {
        d.stallTimer->cancel();
        d.stallTimer.reset();
    }
    d.stallArmed = false;
    d.stalledSince = 0;
    d.frontStartKnown = false;
    if (d.socket) {
        boost::system::error_code ignored;
        d.socket->shutdown(tcp::socket::shutdown_both, ignored);
        d.socket->close(ignored);
        d.socket.reset();
    }
    d.turn = {};
    d.idleSince = 0;
    d.awaitingSince = 0;
    auto writes = std::move(d.writes);
    d.writes.clear();
    d.queuedBytes = 0;
    d.frontSent = 0;
    d.writing = false;
    d.waitingForPeer = false;
    for (auto& pending : writes)
        if (pending.done)
            pending.done(false);
    if (auto closed = std::move(d.closed))
        closed();
    if (auto unregister = std::move(d.unregister))
        unregister(m_id);
}

// ---- Server ---------------------------------------------------------------

struct ByteStreamServer::Impl : std::enable_shared_from_this<ByteStreamServer::Impl> {
    using IntakeEvent = ByteStreamServer::IntakeEvent;

    explicit Impl(SerialQueue& q)
        : queue(q),
          io(q.ioContext()),
          side(std::make_shared<ByteStreamIoSide>(q, q.ioContext())),
          ledger(std::make_shared<ByteStreamHostLedger>())
    {
    }

    SerialQueue& queue;
    asio::io_context& io;
    // Shared with every connection; withdrawn as the server goes.
    const std::shared_ptr<ByteStreamIoSide> side;
    const std::shared_ptr<ByteStreamHostLedger> ledger;
    std::optional<tcp::acceptor> acceptor;
    quint64 generation = 0;
    Options options;
    AcceptHandler accept;
    std::map<quint64, std::shared_ptr<ByteStreamConnection>> connections;
    std::atomic<quint16> port{0};
    std::atomic<std::size_t> count{0};
    // The cap in all, and a network's, as the limit on open files lets them
    // be (see Options).
    std::size_t maxConnections = 64;
    std::size_t maxConnectionsPerNetwork = 64;
    std::size_t refusedAnswering = 0;

    void closeAcceptor()
    {
        ++generation;
        if (acceptor) {
            boost::system::error_code ignored;
            acceptor->close(ignored);
            acceptor.reset();
        }
        port = 0;
    }

    void closeConnections()
    {
        auto open = std::move(connections);
        connections.clear();
        count = 0;
        for (auto& [id, conn] : open)
            conn->closeNow();
    }

    static ListenerState failure(const boost::system::error_code& ec, quint16 port, bool hostUnusable)
    {
        ListenerState state;
        state.port = port;
        state.addressInUse = ec == asio::error::address_in_use;
        state.cannotBind = hostUnusable;
        state.message = hostUnusable ? QStringLiteral("address not available") : QString::fromStdString(ec.message());
        return state;
    }

    void listen(const StateHandler& report)
    {
        closeAcceptor();
        const quint64 mine = generation;
        boost::system::error_code ec;
        std::optional<tcp::endpoint> endpoint;
        const std::string host = options.host.trimmed().toStdString();
        if (host.empty()) {
            endpoint = tcp::endpoint(tcp::v6(), options.port);
        } else {
            const auto address = asio::ip::make_address(host, ec);
            if (!ec) {
                endpoint = tcp::endpoint(address, options.port);
            } else {
                // A name: its first address.
                tcp::resolver resolver(io);
                const auto results = resolver.resolve(host, std::to_string(options.port), ec);
                if (!ec && !results.empty())
                    endpoint = results.begin()->endpoint();
            }
            if (!endpoint) {
                ListenerState state;
                state.port = options.port;
                state.cannotBind = true;
                state.message = QStringLiteral("cannot resolve ") + options.host.trimmed();
                report(state);
                return;
            }
        }
        auto open = [&](const tcp::endpoint& at) -> boost::system::error_code {
            boost::system::error_code err;
            acceptor.emplace(io);
            acceptor->open(at.protocol(), err);
            if (!err)
                closeOnExec(acceptor->native_handle());
            if (!err && at.address().is_v6() && at.address().is_unspecified())
                acceptor->set_option(asio::ip::v6_only(false), err);
            if (!err)
                acceptor->set_option(tcp::acceptor::reuse_address(true), err);
            if (!err)
                acceptor->bind(at, err);
            if (!err)
                acceptor->listen(asio::socket_base::max_listen_connections, err);
            if (err) {
                boost::system::error_code ignored;
                acceptor->close(ignored);
                acceptor.reset();
            }
            return err;
        };
        ec = open(*endpoint);
        if (ec && host.empty() && ec != asio::error::address_in_use)
            ec = open(tcp::endpoint(tcp::v4(), options.port));  // no IPv6 on this machine
        if (ec) {
            report(failure(ec, options.port, ec == boost::system::errc::address_not_available));
            return;
        }
        port = acceptor->local_endpoint(ec).port();
        ListenerState ready;
        ready.ready = true;
        ready.port = port;
        report(ready);
        acceptNext(mine);
    }

    void acceptNext(quint64 mine)
    {
        if (!acceptor || mine != generation)
            return;
        std::weak_ptr<Impl> weak = shared_from_this();
        acceptor->async_accept([weak, mine](const boost::system::error_code& ec, tcp::socket socket) {
            const auto self = weak.lock();
            if (!self || mine != self->generation)
                return;
            if (!ec) {
                closeOnExec(socket.native_handle());
                self->adopt(std::move(socket));
            } else if (ec == asio::error::operation_aborted) {
                return;
            } else if (ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system) {
                // No file left to open: the connection waits in the backlog
                // while others close, instead of the accept failing on and on.
                self->pauseAccepting(mine);
                return;
            }
            self->acceptNext(mine);
        });
    }

    void pauseAccepting(quint64 mine)
    {
        auto timer = std::make_shared<asio::steady_timer>(io, kNoDescriptorPause);
        std::weak_ptr<Impl> weak = shared_from_this();
        timer->async_wait([weak, mine, timer](const boost::system::error_code& ec) {
            if (const auto self = weak.lock(); self && !ec)
                self->acceptNext(mine);
        });
    }

    // When a connection became idle, or its peer stopped taking what it is
    // sent (ByteStreamConnection::Impl::stalledSince); 0 while neither.
    static quint64 idleOrStalledSince(const ByteStreamConnection& conn)
    {
        const ByteStreamConnection::Impl& d = *conn.m_impl;
        return d.idleSince ? d.idleSince : d.stalledSince;
    }

    // Closes the connection idle (or stalled on its peer) longest (of
    // `host`, or of `network`, when given) to make room for a new one; false
    // when none is.
    bool closeIdlest(const QString* host, const QString* network = nullptr)
    {
        std::shared_ptr<ByteStreamConnection> idlest;
        quint64 idlestSince = 0;
        for (const auto& [id, conn] : connections) {
            const quint64 since = idleOrStalledSince(*conn);
            if (since == 0 || (host && conn->remoteHost() != *host) || (network && conn->remoteNetwork() != *network))
                continue;
            if (!idlest || since < idlestSince) {
                idlest = conn;
                idlestSince = since;
            }
        }
        if (!idlest)
            return false;
        idlest->closeNow();
        return true;
    }

    // When a connection became idle, began to wait for the rest of a
    // request anyone may be sending, or for its peer to take what it is
    // sent; 0 while it does none (it is being answered, or is a stream the
    // peer reads).
    static quint64 waitingSince(const ByteStreamConnection& conn)
    {
        const ByteStreamConnection::Impl& d = *conn.m_impl;
        if (d.idleSince)
            return d.idleSince;
        return d.awaitingSince ? d.awaitingSince : d.stalledSince;
    }

    // At the cap of connections of `network`, for a new connection of
    // `host` in it: the addresses of the network share its cap as the
    // networks share the cap in all. Of the addresses holding more than
    // their share (and no fewer than `host` would), the one holding the most
    // closes its connection idle or waiting longest; else the connection of
    // the network idle longest makes room. False when nothing may be closed;
    // `event` then tells the refusal.
    bool makeRoomInNetwork(const QString& host, const QString& network, IntakeEvent& event)
    {
        QHash<QString, std::size_t> held;
        std::size_t networkHolds = 0;
        {
            std::lock_guard guard(ledger->lock);
            for (const auto& [id, conn] : connections) {
                const QString& address = conn->remoteHost();
                if (conn->remoteNetwork() == network && !held.contains(address))
                    held.insert(address, ByteStreamHostLedger::shared(ledger->hosts.value(address)));
            }
            networkHolds = ByteStreamHostLedger::shared(ledger->networks.value(network));
        }
        const HostShare share(held, host, maxConnectionsPerNetwork);
        std::shared_ptr<ByteStreamConnection> victim;
        std::size_t victimHeld = 0;
        quint64 victimSince = 0;
        for (const auto& [id, conn] : connections) {
            const quint64 since = waitingSince(*conn);
            if (since == 0 || conn->remoteNetwork() != network || conn->remoteHost() == host)
                continue;
            const std::size_t count = held.value(conn->remoteHost());
            if (!share.givesWay(count, 0))
                continue;
            if (!victim || count > victimHeld || (count == victimHeld && since < victimSince)) {
                victim = conn;
                victimHeld = count;
                victimSince = since;
            }
        }
        if (victim) {
            closeToMakeRoom(victim);
            return true;
        }
        if (closeIdlest(nullptr, &network))
            return true;
        event.perNetwork = true;
        event.held = networkHolds;
        event.cap = maxConnectionsPerNetwork;
        event.hosts = share.hosts();
        return false;
    }

    // At the cap in all, for a new connection of `host` (of `network`): the
    // networks holding more than their fair share of the cap (and no fewer
    // than `network` would) give way first. Of those, the one holding the
    // most closes a connection idle or waiting longest, of its address
    // holding the most; else the connection idle longest of any host makes
    // room; else, of the networks over their share and holding more than
    // `network` would, the one holding the most gives up an open stream (see
    // newestStreamToGiveUp). Connections holding a session's stream count
    // for no share. False when nothing may be closed; `event` then tells the
    // refusal (a stream given up is reported here).
    bool makeRoomFor(const QString& host, const QString& network, IntakeEvent& event)
    {
        QHash<QString, std::size_t> held;
        QHash<QString, std::size_t> heldByAddress;
        {
            std::lock_guard guard(ledger->lock);
            for (auto it = ledger->networks.cbegin(); it != ledger->networks.cend(); ++it)
                held.insert(it.key(), ByteStreamHostLedger::shared(*it));
            for (auto it = ledger->hosts.cbegin(); it != ledger->hosts.cend(); ++it)
                heldByAddress.insert(it.key(), ByteStreamHostLedger::shared(*it));
        }
        const HostShare share(held, network, maxConnections);
        std::shared_ptr<ByteStreamConnection> victim;
        std::size_t victimHeld = 0;
        std::size_t victimAddressHeld = 0;
        quint64 victimSince = 0;
        for (const auto& [id, conn] : connections) {
            const quint64 since = waitingSince(*conn);
            if (since == 0 || conn->remoteNetwork() == network)
                continue;
            const std::size_t count = held.value(conn->remoteNetwork());
            if (!share.givesWay(count, 0))
                continue;
            const std::size_t ofAddress = heldByAddress.value(conn->remoteHost());
            if (!victim || count > victimHeld || (count == victimHeld && ofAddress > victimAddressHeld)
                || (count == victimHeld && ofAddress == victimAddressHeld && since < victimSince)) {
                victim = conn;
                victimHeld = count;
                victimAddressHeld = ofAddress;
                victimSince = since;
            }
        }
        if (victim) {
            closeToMakeRoom(victim);
            return true;
        }
        if (closeIdlest(nullptr))
            return true;
        IntakeEvent givenUp;
        {
            std::lock_guard guard(ledger->lock);
            victim = ledger->newestStreamToGiveUp(
                network, maxConnections,
                [](const ByteStreamHostLedger::Network& n) { return ByteStreamHostLedger::shared(n); }, givenUp,
                false);
        }
        if (victim) {
            givenUp.forHost = host;
            victim->closeNow();
            if (options.intakeEvents)
                options.intakeEvents(givenUp);
            return true;
        }
        event.held = held.value(network);
        event.cap = maxConnections;
        event.hosts = share.hosts();
        return false;
    }

    // Answers a connection refused at accept and reports the refusal.
    void refuse(tcp::socket& socket, const IntakeEvent& event)
    {
        answerAndClose(socket);
        if (options.intakeEvents)
            options.intakeEvents(event);
    }

    // Closes a connection to make room for another: one still waiting for
    // the rest of a request is answered as a connection refused at accept
    // (its peer learns why); one idle between requests is closed as any
    // persistent connection may be.
    void closeToMakeRoom(const std::shared_ptr<ByteStreamConnection>& victim)
    {
        ByteStreamConnection::Impl& d = *victim->m_impl;
        if (d.idleSince != 0 || d.awaitingSince == 0 || !d.socket) {
            victim->closeNow();
            return;
        }
        // Its own read (and deadline) end with the connection; the socket
        // goes on alone for the answer.
        boost::system::error_code ignored;
        d.socket->cancel(ignored);
        tcp::socket socket = std::move(*d.socket);
        d.socket.reset();
        victim->closeNow();
        answerAndClose(socket);
    }

    // Answers a connection the caps have no room for with the owner's
    // reply, then keeps it (beyond the caps, a bounded few at a time) until
    // the peer closes or a second passes: closed at once with its request
    // unread, the system would reset it and the reply could be lost.
    void answerAndClose(tcp::socket& socket)
    {
        boost::system::error_code ignored;
        if (!options.fullReply.isEmpty() && refusedAnswering < kMaxRefusedAnswering) {
            socket.non_blocking(true, ignored);
            socket.write_some(asio::buffer(options.fullReply.constData(), std::size_t(options.fullReply.size())),
                              ignored);
            socket.shutdown(tcp::socket::shutdown_send, ignored);
            struct Refused {
                tcp::socket socket;
                asio::steady_timer timer;
                std::array<char, 4096> sink{};
            };
            auto refused = std::make_shared<Refused>(Refused{std::move(socket), asio::steady_timer(io, kRefusedLinger)});
            ++refusedAnswering;
            std::weak_ptr<Impl> weak = shared_from_this();
            auto finish = [weak, refused] {
                boost::system::error_code ignore;
                if (!refused->socket.is_open())
                    return;
                refused->timer.cancel();
                refused->socket.close(ignore);
                if (const auto self = weak.lock())
                    --self->refusedAnswering;
            };
            refused->timer.async_wait([finish](const boost::system::error_code&) { finish(); });
            auto drain = std::make_shared<std::function<void()>>();
            *drain = [refused, finish, drain] {
                refused->socket.async_read_some(asio::buffer(refused->sink),
                                                [finish, drain](const boost::system::error_code& ec, std::size_t) {
                                                    if (!ec) {
                                                        (*drain)();
                                                        return;
                                                    }
                                                    finish();
                                                    *drain = nullptr;  // the cycle ends
                                                });
            };
            (*drain)();
        } else {
            socket.close(ignored);
        }
    }

    void adopt(tcp::socket&& socket)
    {
        boost::system::error_code ec;
        const auto remote = socket.remote_endpoint(ec);
        if (ec) {
            socket.close(ec);
            return;
        }
        QString host = hostText(remote.address());
        QString network = networkText(remote.address());
        IntakeEvent refusal;
        refusal.kind = IntakeEvent::Kind::connectionRefused;
        refusal.host = host;
        refusal.network = network;
        using Admission = ByteStreamHostLedger::Admission;
        const std::size_t perHost = options.maxConnectionsPerHost;
        const std::size_t perNetwork = maxConnectionsPerNetwork;
        // The address's own cap, then its network's, then the cap in all:
        // room is made in the narrowest first, where it costs no other
        // network anything.
        Admission admission = ledger->wouldAdmit(host, network, perHost, perNetwork);
        if (admission == Admission::hostFull && closeIdlest(&host))
            admission = ledger->wouldAdmit(host, network, perHost, perNetwork);
        if (admission == Admission::networkFull && makeRoomInNetwork(host, network, refusal))
            admission = ledger->wouldAdmit(host, network, perHost, perNetwork);
        if (admission == Admission::admitted && connections.size() >= maxConnections
            && !makeRoomFor(host, network, refusal)) {
            refuse(socket, refusal);
            return;
        }
        if (admission == Admission::admitted)
            admission = ledger->admit(host, network, perHost, perNetwork);
        if (admission != Admission::admitted) {
            if (admission == Admission::hostFull) {
                refusal.perHost = true;
                refusal.perNetwork = false;
                refusal.cap = perHost;
                refusal.held = perHost;
            } else if (!refusal.perNetwork) {
                refusal.perNetwork = true;
                refusal.cap = perNetwork;
                refusal.held = perNetwork;
            }
            refuse(socket, refusal);
            return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        const quint64 id = g_nextConnectionID.fetch_add(1);
        auto impl = std::make_unique<ByteStreamConnection::Impl>(side, ledger, std::move(socket));
        // Nothing of a request has come yet.
        impl->awaitingSince = g_idleStamp.fetch_add(1);
        impl->stallBound = options.stalledWriteBound;
        impl->messageBound = options.messageWriteBound;
        std::weak_ptr<Impl> weak = shared_from_this();
        impl->unregister = [weak](quint64 closedID) {
            if (const auto self = weak.lock()) {
                self->connections.erase(closedID);
                self->count = self->connections.size();
            }
        };
        std::shared_ptr<ByteStreamConnection> conn(
            new ByteStreamConnection(id, std::move(host), std::move(network), std::move(impl)));
        connections.emplace(id, conn);
        count = connections.size();
        if (accept)
            accept(conn);
    }
};

ByteStreamServer::ByteStreamServer(SerialQueue& queue) : m_impl(std::make_shared<Impl>(queue)) {}

ByteStreamServer::~ByteStreamServer()
{
    m_impl->queue.sync([impl = m_impl] {
        impl->closeAcceptor();
        // Every open connection's socket and timer are closed and released
        // here, on the queue, while its io_context still exists; from now on
        // a connection kept by its owner touches no Asio object, and its calls
        // do nothing. Work already posted still runs on the queue and finds the
        // connection closed.
        impl->closeConnections();
        impl->side->withdraw();
        impl->accept = nullptr;
    });
}

void ByteStreamServer::start(const Options& options, AcceptHandler accept, StateHandler state)
{
    m_impl->queue.async([impl = m_impl, options, accept = std::move(accept), state = std::move(state)] {
        impl->options = options;
        // What the process keeps besides stays free (a server that finds no
        // file left meanwhile pauses its accepting).
        const std::size_t files = openFileLimit();
        const std::size_t fit = files > 2 * kDescriptorsKept ? files - kDescriptorsKept - kMaxRefusedAnswering : 64;
        impl->maxConnections = std::max<std::size_t>(1, std::min(options.maxConnections, fit));
        // With the cap lowered to fit, the streams still leave requests room
        // beside them: at most half the connections for open streams, an
        // eighth for sessions.
        const bool lowered = impl->maxConnections < options.maxConnections;
        const auto open = [&](std::size_t cap) {
            return lowered ? std::min(cap, std::max<std::size_t>(1, impl->maxConnections / 2)) : cap;
        };
        const auto session = [&](std::size_t cap) {
            return lowered ? std::min(cap, impl->maxConnections / 8) : cap;
        };
        impl->maxConnectionsPerNetwork = open(options.maxConnectionsPerNetwork);
        {
            std::lock_guard guard(impl->ledger->lock);
            impl->ledger->maxStreams = open(options.maxStreams);
            impl->ledger->maxStreamsPerHost = options.maxStreamsPerHost;
            impl->ledger->maxStreamsPerNetwork = options.maxStreamsPerNetwork;
            impl->ledger->maxSessionStreams = session(options.sessionStreams);
            impl->ledger->maxSessionStreamsPerHost = options.sessionStreamsPerHost;
            impl->ledger->streamSettle = options.streamSettle;
            impl->ledger->report = options.intakeEvents;
        }
        impl->accept = accept;
        impl->listen(state ? state : StateHandler([](const ListenerState&) {}));
    });
}

void ByteStreamServer::stop()
{
    m_impl->queue.async([impl = m_impl] { impl->closeAcceptor(); });
}

void ByteStreamServer::closeAll()
{
    m_impl->queue.async([impl = m_impl] { impl->closeConnections(); });
}

quint16 ByteStreamServer::boundPort() const
{
    return m_impl->port.load();
}

std::size_t ByteStreamServer::connectionCount() const
{
    return m_impl->count.load();
}

}  // namespace corvallet
