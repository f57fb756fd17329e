#include "platform/net/HttpServing.h"

#include "foundation/MainThread.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequest.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace corvallet {

namespace {

// Work for the main thread, gathered on the server's queue: one piece of
// main-thread work takes every entry since the last, in the order they came
// (so in order per connection). `put` adds one under the lock, with the
// list and its `Index` (what the list is looked through by, started afresh
// with each take).
template <typename Entry, typename Index>
struct GatheredList {
    std::mutex mutex;
    std::vector<Entry> pending;
    Index index{};
    bool posted = false;

    // On the queue: whether the main thread is to be posted to.
    template <typename Put>
    bool add(Put&& put)
    {
        const std::lock_guard lock(mutex);
        put(pending, index);
        return !std::exchange(posted, true);
    }
    // On the main thread.
    std::vector<Entry> take()
    {
        std::vector<Entry> taken;
        const std::lock_guard lock(mutex);
        taken.swap(pending);
        index = Index{};
        posted = false;
        return taken;
    }
};

// When a list of connections is looked through for those let go.
struct PruneAt {
    std::size_t at = 256;
};

// Entries about connections handed to the main thread with a share for
// each network (ByteStreamConnection::remoteNetwork): within a network its
// addresses take turns, each address's wait in arrival order, and the
// networks take turns, one entry each a round, the round going on from
// where the last take stopped. A take runs at most
// kMainSharePerNetwork rounds and kMainTurnEntries entries in all, the rest
// waiting for the next take, so a crowd of one network, or of a thousand,
// costs the main thread bounded turns, and another network's entry waits
// behind at most one entry of each network a round (another address's of
// its own network, behind one of each of the network's addresses in its
// turns). An entry whose
// connection closed before its turn is the taker's to let go; as the lists
// grow those are let go at once (`gone`), so they hold no more than the
// connections open (a connection has one request, or one head, at a time
// before its answer).
template <typename Entry>
struct SharedForMain {
    // One network's entries, by address: its addresses take turns the same
    // way within the network's share (a venue's Wi-Fi is one /64, and any
    // address of it costs nothing).
    struct Network {
        QHash<QString, std::deque<Entry>> byHost;
        std::deque<QString> hosts;
    };
    std::mutex mutex;
    QHash<QString, Network> waiting;
    std::deque<QString> rotation;
    std::size_t count = 0;
    PruneAt prune;
    bool posted = false;

    // On the queue: whether the main thread is to be posted to.
    bool add(Entry entry, std::vector<Entry>& gone)
    {
        const std::lock_guard lock(mutex);
        const QString network = entry.connection->remoteNetwork();
        Network& of = waiting[network];
        if (of.hosts.empty())
            rotation.push_back(network);
        const QString host = entry.connection->remoteHost();
        std::deque<Entry>& ofHost = of.byHost[host];
        if (ofHost.empty())
            of.hosts.push_back(host);
        ofHost.push_back(std::move(entry));
        ++count;
        if (count >= prune.at)
            letGoClosed(gone);
        if (count == 0)
            return false;
        return !std::exchange(posted, true);
    }
    // On the main thread: the entries of the take, and whether more wait
    // for the next (the taker posts it after running these).
    std::vector<Entry> take(std::vector<Entry>& gone, bool& more)
    {
        std::vector<Entry> taken;
        const std::lock_guard lock(mutex);
        for (std::size_t round = 0; round < kMainSharePerNetwork && taken.size() < kMainTurnEntries; ++round) {
            const std::size_t networks = rotation.size();
            for (std::size_t n = 0; n < networks && taken.size() < kMainTurnEntries; ++n) {
                const QString network = std::move(rotation.front());
                rotation.pop_front();
                const auto found = waiting.find(network);
                if (found == waiting.end())
                    continue;
                Network& of = found.value();
                // The network's next address with an entry still open; an
                // address's closed ones on the way are let go.
                while (!of.hosts.empty()) {
                    const QString host = std::move(of.hosts.front());
                    of.hosts.pop_front();
                    const auto ofHost = of.byHost.find(host);
                    if (ofHost == of.byHost.end())
                        continue;
                    std::deque<Entry>& entries = ofHost.value();
                    bool took = false;
                    while (!entries.empty() && !took) {
                        Entry next = std::move(entries.front());
                        entries.pop_front();
                        --count;
                        if (next.connection->isOpen()) {
                            taken.push_back(std::move(next));
                            took = true;
                        } else {
                            gone.push_back(std::move(next));
                        }
                    }
                    if (entries.empty())
                        of.byHost.erase(ofHost);
                    else
                        of.hosts.push_back(host);
                    if (took)
                        break;
                }
                if (of.hosts.empty())
                    waiting.erase(found);
                else
                    rotation.push_back(network);
            }
        }
        more = count > 0;
        posted = more;
        return taken;
    }

private:
    void letGoClosed(std::vector<Entry>& gone)
    {
        const auto open = [](const Entry& e) { return e.connection->isOpen(); };
        for (auto network = waiting.begin(); network != waiting.end();) {
            Network& of = network.value();
            for (auto host = of.byHost.begin(); host != of.byHost.end();) {
                std::deque<Entry>& entries = host.value();
                const auto left = std::stable_partition(entries.begin(), entries.end(), open);
                count -= std::size_t(std::distance(left, entries.end()));
                gone.insert(gone.end(), std::make_move_iterator(left), std::make_move_iterator(entries.end()));
                entries.erase(left, entries.end());
                host = entries.empty() ? of.byHost.erase(host) : std::next(host);
            }
            std::erase_if(of.hosts, [&of](const QString& host) { return !of.byHost.contains(host); });
            network = of.hosts.empty() ? waiting.erase(network) : std::next(network);
        }
        std::erase_if(rotation, [this](const QString& network) { return !waiting.contains(network); });
        prune.at = std::max<std::size_t>(256, count * 2);
    }
};

}  // namespace

struct GatheredIntake::Impl {
    // Where each host's event lies in the list, by what tells it apart;
    // and the entry of each kind for the hosts past kHosts.
    struct Index {
        QHash<QString, std::size_t> at;
        std::vector<std::pair<ByteStreamServer::IntakeEvent::Kind, std::size_t>> others;
    };
    GatheredList<ByteStreamServer::IntakeEvent, Index> list;
};

GatheredIntake::GatheredIntake() : m_impl(std::make_unique<Impl>()) {}

GatheredIntake::~GatheredIntake() = default;

bool GatheredIntake::add(const ByteStreamServer::IntakeEvent& event)
{
    // What tells one host's event from another's: its kind, its host and
    // network, and the cap it met.
    const QString key = QString::number(int(event.kind)) + QLatin1Char(' ') + event.host + QLatin1Char(' ')
                        + event.network + QLatin1Char(' ') + QString::number(event.perHost) + QLatin1Char(' ')
                        + QString::number(event.perNetwork) + QLatin1Char(' ') + QString::number(event.cap);
    return m_impl->list.add([&](std::vector<ByteStreamServer::IntakeEvent>& pending, Impl::Index& index) {
        if (const auto found = index.at.constFind(key); found != index.at.cend()) {
            ByteStreamServer::IntakeEvent& told = pending[*found];
            const std::size_t times = told.times;
            told = event;
            told.times = times + std::max<std::size_t>(1, event.times);
            return;
        }
        if (std::size_t(index.at.size()) < kHosts) {
            index.at.insert(key, pending.size());
            pending.push_back(event);
            pending.back().times = std::max<std::size_t>(1, event.times);
            return;
        }
        // Past the hosts told one by one: its kind's entry of no host.
        const auto other = std::find_if(index.others.begin(), index.others.end(),
                                        [&](const auto& each) { return each.first == event.kind; });
        if (other != index.others.end()) {
            pending[other->second].times += std::max<std::size_t>(1, event.times);
            return;
        }
        index.others.emplace_back(event.kind, pending.size());
        ByteStreamServer::IntakeEvent others;
        others.kind = event.kind;
        others.times = std::max<std::size_t>(1, event.times);
        pending.push_back(std::move(others));
    });
}

std::vector<ByteStreamServer::IntakeEvent> GatheredIntake::take()
{
    return m_impl->list.take();
}

HttpHeadCheck gatheredHeadCheck(const QObject* owner, HttpMainHeadJudge judge, HttpQueueHeadCheck refuseOnQueue)
{
    struct Waiting {
        std::shared_ptr<ByteStreamConnection> connection;
        HttpRequest head;
        std::function<void(HttpHeadVerdict)> decide;
    };
    const QPointer<const QObject> self(owner);
    const auto heads = std::make_shared<SharedForMain<Waiting>>();
    const auto judgeHeads = std::make_shared<std::function<void()>>();
    *judgeHeads = [self, heads, judge = std::move(judge), again = std::weak_ptr(judgeHeads)] {
        std::vector<Waiting> gone;
        bool more = false;
        std::vector<Waiting> taken = heads->take(gone, more);
        for (Waiting& one : gone)
            one.decide({HttpHeadVerdict::Kind::drop});
        for (Waiting& one : taken) {
            if (!self || !one.connection->isOpen())
                one.decide({HttpHeadVerdict::Kind::drop});
            else
                judge(one.connection, one.head, std::move(one.decide));
        }
        if (const auto next = again.lock(); more && next)
            runOnMain([next] { (*next)(); });
    };
    return [heads, judgeHeads, refuseOnQueue = std::move(refuseOnQueue)](
               const std::shared_ptr<ByteStreamConnection>& connection, const HttpRequest& head,
               std::function<void(HttpHeadVerdict)> decide) {
        if (refuseOnQueue && refuseOnQueue(connection, head)) {
            decide({HttpHeadVerdict::Kind::answered});
            return;
        }
        std::vector<Waiting> gone;
        const bool post = heads->add({connection, head, std::move(decide)}, gone);
        for (Waiting& one : gone)
            one.decide({HttpHeadVerdict::Kind::drop});
        if (post)
            runOnMain([judgeHeads] { (*judgeHeads)(); });
    };
}

void serveHttpOnMain(ByteStreamServer& server, const ByteStreamServer::Options& options, HttpReadLimits limits,
                     const QObject* owner, HttpMainThreadHandlers handlers)
{
    using Connection = HttpMainThreadHandlers::Connection;
    const QPointer<const QObject> self(owner);
    const auto shared = std::make_shared<const HttpMainThreadHandlers>(std::move(handlers));
    ByteStreamServer::Options served = options;
    if (shared->intake) {
        // What happened at accept, gathered on the queue as the closes are.
        const auto intake = std::make_shared<GatheredIntake>();
        const auto hearIntake = [self, shared, intake] {
            for (const ByteStreamServer::IntakeEvent& told : intake->take())
                if (self)
                    shared->intake(told);
        };
        served.intakeEvents = [intake, hearIntake](const ByteStreamServer::IntakeEvent& event) {
            if (intake->add(event))
                runOnMain(hearIntake);
        };
    }
    // The closes the main thread is still to hear of, gathered on the queue:
    // one piece of work on the main thread hears every close since the
    // last, however many connections a stranger opens and closes while it
    // is busy. Only a connection still held by someone (the main thread's
    // streams) is there to hear of; those nobody holds are let go as the
    // list grows, so it holds no more than the connections held open.
    using Closes = GatheredList<std::weak_ptr<ByteStreamConnection>, PruneAt>;
    const auto closes = std::make_shared<Closes>();
    const auto hearCloses = [self, shared, closes] {
        const std::vector<std::weak_ptr<ByteStreamConnection>> heard = closes->take();
        if (!self)
            return;
        for (const auto& weak : heard) {
            if (const auto c = weak.lock(); c && self)
                shared->closed(c);
        }
    };
    // The complete requests the main thread is still to answer, gathered the
    // same way: one piece of main-thread work answers every request since
    // the last, in order; one whose connection closed before its turn has
    // nobody to answer and is let go. A connection has one request at a
    // time before its answer, so the list holds no more than the
    // connections open.
    struct Request {
        Connection connection;
        QByteArray buffer;
    };
    const auto requests = std::make_shared<SharedForMain<Request>>();
    const auto hearRequests = std::make_shared<std::function<void()>>();
    *hearRequests = [self, shared, requests, again = std::weak_ptr(hearRequests)] {
        std::vector<Request> gone;
        bool more = false;
        const std::vector<Request> taken = requests->take(gone, more);
        for (const Request& one : gone)
            one.connection->cancel();
        for (const Request& one : taken) {
            if (self && one.connection->isOpen())
                shared->request(one.connection, one.buffer);
            else
                one.connection->cancel();
        }
        if (const auto next = again.lock(); more && next)
            runOnMain([next] { (*next)(); });
    };
    server.start(
        served,
        [self, shared, limits, closes, hearCloses, requests, hearRequests](const Connection& connection) {
            // On the queue: the close of a stream must reach the main thread.
            // Only a connection the main thread was handed (a head to judge,
            // a request to answer) can be held there: the close of one
            // answered or refused on the queue alone is nobody's news.
            const auto handed = std::make_shared<std::atomic<bool>>(false);
            connection->setClosedHandler([closes, hearCloses, handed,
                                          weak = std::weak_ptr<ByteStreamConnection>(connection)] {
                if (!handed->load())
                    return;
                const bool post = closes->add([&](std::vector<std::weak_ptr<ByteStreamConnection>>& pending,
                                                   PruneAt& prune) {
                    pending.push_back(weak);
                    if (pending.size() >= prune.at) {
                        std::erase_if(pending, [](const auto& w) { return w.expired(); });
                        prune.at = std::max<std::size_t>(256, pending.size() * 2);
                    }
                });
                if (post)
                    runOnMain(hearCloses);
            });
            HttpReadLimits read = limits;
            if (limits.checkHead)
                read.checkHead = [handed, check = limits.checkHead](const Connection& c, const HttpRequest& head,
                                                                    std::function<void(HttpHeadVerdict)> decide) {
                    handed->store(true);
                    check(c, head, std::move(decide));
                };
            readHttpRequest(connection, std::move(read),
                            [shared, connection, requests, hearRequests, handed](HttpReadOutcome outcome,
                                                                                 const QByteArray& buffer) {
                switch (outcome) {
                case HttpReadOutcome::dropped:
                    connection->cancel();
                    return;
                case HttpReadOutcome::tooLarge:
                    connection->writeAndClose(http::textReply(413, QByteArrayLiteral("Too large")));
                    return;
                case HttpReadOutcome::answered:
                    return;
                case HttpReadOutcome::complete:
                    break;
                }
                if (shared->onQueue && shared->onQueue(connection, buffer))
                    return;
                handed->store(true);
                std::vector<Request> gone;
                const bool post = requests->add({connection, buffer}, gone);
                for (const Request& one : gone)
                    one.connection->cancel();
                if (post)
                    runOnMain([hearRequests] { (*hearRequests)(); });
            });
        },
        [self, shared](const ByteStreamServer::ListenerState& state) {
            runOnMain([self, shared, state] {
                if (self)
                    shared->listenerState(state);
            });
        });
}

QByteArray httpFullReply(const QByteArray& text)
{
    return http::reply(503,
                       {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain; charset=utf-8")},
                        {QByteArrayLiteral("Retry-After"), QByteArrayLiteral("10")},
                        {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")}},
                       text);
}

QString httpListenerFailureText(const ByteStreamServer::ListenerState& state, const QString& host, int port)
{
    if (state.cannotBind)
        return host.isEmpty() ? QStringLiteral("Failed to bind port %1").arg(port)
                              : QStringLiteral("Failed to bind %1:%2").arg(host).arg(port);
    if (state.addressInUse)
        return QStringLiteral("Port %1 already in use").arg(port);
    return QStringLiteral("Error: ") + state.message;
}

QString absentHostAddressText(const QString& host, const QString& server)
{
    return QStringLiteral("%1 is not an address of this computer, so %2 listens on no address and tries again every "
                          "10 seconds. Choose a network interface, or Automatic to listen on all of them.")
        .arg(host.trimmed(), server);
}

}  // namespace corvallet
