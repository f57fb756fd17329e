#include "platform/net/HttpServing.h"

#include "foundation/MainThread.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequest.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace corvallet {

namespace {

// Work for the main thread about connections, gathered on the server's queue:
// one piece of main-thread work takes every entry since the last, in the
// order they came (so in order per connection). An entry whose connection
// closed before its turn is the taker's to let go; as the list grows those
// are let go at once (`gone`), so it holds no more than the connections open.
template <typename Entry>
struct GatheredForMain {
    std::mutex mutex;
    std::vector<Entry> pending;
    std::size_t pruneAt = 256;
    bool posted = false;

    // On the queue: whether the main thread is to be posted to.
    bool add(Entry entry, std::vector<Entry>& gone)
    {
        const std::lock_guard lock(mutex);
        pending.push_back(std::move(entry));
        if (pending.size() >= pruneAt) {
            const auto closed = std::stable_partition(pending.begin(), pending.end(),
                                                      [](const Entry& e) { return e.connection->isOpen(); });
            gone.assign(std::make_move_iterator(closed), std::make_move_iterator(pending.end()));
            pending.erase(closed, pending.end());
            pruneAt = std::max<std::size_t>(256, pending.size() * 2);
        }
        return !std::exchange(posted, true);
    }
    // On the main thread.
    std::vector<Entry> take()
    {
        std::vector<Entry> taken;
        const std::lock_guard lock(mutex);
        taken.swap(pending);
        pruneAt = 256;
        posted = false;
        return taken;
    }
};

}  // namespace

HttpHeadCheck gatheredHeadCheck(const QObject* owner, HttpMainHeadJudge judge, HttpQueueHeadCheck refuseOnQueue)
{
    struct Waiting {
        std::shared_ptr<ByteStreamConnection> connection;
        HttpRequest head;
        std::function<void(HttpHeadVerdict)> decide;
    };
    const QPointer<const QObject> self(owner);
    const auto heads = std::make_shared<GatheredForMain<Waiting>>();
    const auto judgeHeads = [self, heads, judge = std::move(judge)] {
        for (Waiting& one : heads->take()) {
            if (!self || !one.connection->isOpen())
                one.decide({HttpHeadVerdict::Kind::drop});
            else
                judge(one.connection, one.head, std::move(one.decide));
        }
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
            runOnMain(judgeHeads);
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
        // What happened at accept, gathered on the queue as the closes are:
        // one piece of main-thread work hears every event since the last, the
        // same event of one host told with how often it came, so a crowd
        // refused at the caps while the main thread is busy leaves it a few
        // notices and the list no more than one entry a host (4,096 hosts
        // at most, the rest told as the last of their kind).
        struct Intake {
            struct Told {
                ByteStreamServer::IntakeEvent event;
                std::size_t times = 0;
            };
            std::mutex mutex;
            std::vector<Told> pending;
            QHash<QString, std::size_t> at;
            bool posted = false;
        };
        constexpr std::size_t kIntakeHosts = 4096;
        const auto intake = std::make_shared<Intake>();
        const auto hearIntake = [self, shared, intake] {
            std::vector<Intake::Told> heard;
            {
                const std::lock_guard lock(intake->mutex);
                heard.swap(intake->pending);
                intake->at.clear();
                intake->posted = false;
            }
            for (const Intake::Told& told : heard) {
                for (std::size_t i = 0; i < told.times && self; ++i)
                    shared->intake(told.event);
            }
        };
        served.intakeEvents = [intake, hearIntake](const ByteStreamServer::IntakeEvent& event) {
            const QString key = QString::number(int(event.kind)) + QLatin1Char(' ') + event.host + QLatin1Char(' ')
                                + event.network + QLatin1Char(' ') + QString::number(event.perHost)
                                + QLatin1Char(' ') + QString::number(event.perNetwork) + QLatin1Char(' ') + QString::number(event.cap);
            bool post = false;
            {
                const std::lock_guard lock(intake->mutex);
                auto found = intake->at.constFind(key);
                if (found == intake->at.cend() && intake->pending.size() >= kIntakeHosts) {
                    // Past the hosts counted one by one: the last of its kind.
                    const auto last = std::find_if(intake->pending.rbegin(), intake->pending.rend(),
                                                   [&](const Intake::Told& t) { return t.event.kind == event.kind; });
                    if (last != intake->pending.rend())
                        ++last->times;
                } else if (found == intake->at.cend()) {
                    intake->at.insert(key, intake->pending.size());
                    intake->pending.push_back({event, 1});
                } else {
                    Intake::Told& told = intake->pending[*found];
                    told.event = event;
                    ++told.times;
                }
                post = !std::exchange(intake->posted, true);
            }
            if (post)
                runOnMain(hearIntake);
        };
    }
    // The closes the main thread is still to hear of, gathered on the queue:
    // one piece of work on the main thread hears every close since the
    // last, however many connections a stranger opens and closes while it
    // is busy. Only a connection still held by someone (the main thread's
    // streams) is there to hear of; those nobody holds are let go as the
    // list grows, so it holds no more than the connections held open.
    struct Closes {
        std::mutex mutex;
        std::vector<std::weak_ptr<ByteStreamConnection>> pending;
        std::size_t pruneAt = 256;
        bool posted = false;
    };
    const auto closes = std::make_shared<Closes>();
    const auto hearCloses = [self, shared, closes] {
        std::vector<std::weak_ptr<ByteStreamConnection>> heard;
        {
            const std::lock_guard lock(closes->mutex);
            heard.swap(closes->pending);
            closes->pruneAt = 256;
            closes->posted = false;
        }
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
    const auto requests = std::make_shared<GatheredForMain<Request>>();
    const auto hearRequests = [self, shared, requests] {
        for (const Request& one : requests->take()) {
            if (self && one.connection->isOpen())
                shared->request(one.connection, one.buffer);
            else
                one.connection->cancel();
        }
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
                bool post = false;
                {
                    const std::lock_guard lock(closes->mutex);
                    closes->pending.push_back(weak);
                    if (closes->pending.size() >= closes->pruneAt) {
                        std::erase_if(closes->pending, [](const auto& w) { return w.expired(); });
                        closes->pruneAt = std::max<std::size_t>(256, closes->pending.size() * 2);
                    }
                    post = !std::exchange(closes->posted, true);
                }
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
                    runOnMain(hearRequests);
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
