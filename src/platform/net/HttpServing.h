#pragma once

#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpRequestReader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace corvallet {

// The requests (and the heads to judge) of one network (an IPv6 /64, an
// IPv4 address) handed to the main thread at once: more of that network's
// wait on the server's side for the main thread's next take, so one take
// runs at most this many of each network's, and a network's request waits
// behind at most this many of every other's (see serveHttpOnMain).
inline constexpr std::size_t kMainSharePerNetwork = 8;
// And at most this many in all: the networks take turns, one each a round,
// so a crowd of many networks (a thousand IPv4 addresses) costs the main
// thread a bounded piece of work at a time, a screen's request waiting
// behind at most one of each of theirs.
inline constexpr std::size_t kMainTurnEntries = 64;

// What an HTTP server whose state lives on the main thread is told. Each
// handler runs on the main thread, and only while the server's owner lives.
struct HttpMainThreadHandlers {
    using Connection = std::shared_ptr<ByteStreamConnection>;
    // A connection closed (by either side).
    std::function<void(const Connection&)> closed;
    // One complete request (its head and body) to answer.
    std::function<void(const Connection&, const QByteArray& request)> request;
    // The outcome of the listener's start.
    std::function<void(const ByteStreamServer::ListenerState&)> listenerState;
    // A refusal or a stream given up (ByteStreamServer::IntakeEvent), on a
    // later turn of the main loop, gathered (GatheredIntake: one call for
    // each host's same event, with how often it came); optional.
    std::function<void(const ByteStreamServer::IntakeEvent&)> intake;
    // Optional, and the one exception to the main thread: asked first, on
    // the server's queue, about each complete request; true when it took the
    // request (answers it itself), which the main thread then never sees.
    std::function<bool(const Connection&, const QByteArray& request)> onQueue = {};
};

// What happened at a server's accept (refusals, streams given up), gathered
// on its queue for the main thread: every event since the last take, the
// same event of one host once with how often it came (IntakeEvent::times),
// so a crowd refused while the main thread is busy leaves it a few notices.
// At most kHosts entries: the events of hosts past them are told, each of
// its kind, as one entry with no host (of addresses not told one by one),
// never under another host's name. Any thread.
class GatheredIntake {
public:
    static constexpr std::size_t kHosts = 4096;

    GatheredIntake();
    ~GatheredIntake();
    GatheredIntake(const GatheredIntake&) = delete;
    GatheredIntake& operator=(const GatheredIntake&) = delete;

    // On the queue: whether the main thread is to be posted to (the first
    // event since the last take).
    bool add(const ByteStreamServer::IntakeEvent& event);
    // On the main thread: every entry since the last, in the order first
    // heard.
    std::vector<ByteStreamServer::IntakeEvent> take();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Starts (restarts) `server` on `options`: each connection's requests are read
// on the server's queue under `limits` and handed to the main thread (unless
// `onQueue` took them), gathered as the closes are: one piece of main-thread
// work hears every close since the last, and answers the requests since the
// last, the networks taking turns, at most kMainSharePerNetwork of each and
// kMainTurnEntries in all (the rest wait on the queue's side for the next
// piece, posted after it); a request whose
// connection closed before its turn is let go. A body
// above its route's bound is answered 413 there on the queue; a connection
// given up, or one whose request arrives after `owner` is gone, is cancelled;
// one its head check answered is left to that answer.
void serveHttpOnMain(ByteStreamServer& server, const ByteStreamServer::Options& options, HttpReadLimits limits,
                     const QObject* owner, HttpMainThreadHandlers handlers);

// A head judged on the main thread (HttpHeadCheck's `decide` called once,
// there or later), and a look at it on the server's queue first (true when it
// answered the head itself).
using HttpMainHeadJudge = std::function<void(const std::shared_ptr<ByteStreamConnection>& connection,
                                             const HttpRequest& head, std::function<void(HttpHeadVerdict)> decide)>;
using HttpQueueHeadCheck =
    std::function<bool(const std::shared_ptr<ByteStreamConnection>& connection, const HttpRequest& head)>;

// A head check for a server whose heads are the main thread's to judge: what
// `refuseOnQueue` answers never waits for it; the rest are gathered on the
// queue, and one piece of main-thread work judges the heads since the last,
// each network's in order, the networks taking turns (as serveHttpOnMain's
// requests, at most kMainSharePerNetwork of each and kMainTurnEntries in
// all), while `owner` lives. A head whose connection closed before its
// turn is let go unjudged (dropped), as the list grows too, so it holds no
// more than the connections open: a crowd sending heads and closing while
// the main thread is busy leaves it a few pieces of work, not one each.
HttpHeadCheck gatheredHeadCheck(const QObject* owner, HttpMainHeadJudge judge, HttpQueueHeadCheck refuseOnQueue = {});

// The answer to a stream or a connection a server's caps had no room for:
// 503 with `text` (plain text a page shows) and a Retry-After.
QByteArray httpFullReply(const QByteArray& text);

// The status text of a listener that did not start on `host` (empty: every
// address) and `port`.
QString httpListenerFailureText(const ByteStreamServer::ListenerState& state, const QString& host, int port);

// What a server's settings say while the address it is set to listen on is
// no address of this computer (a setting brought from another computer, a
// network left): it listens on no address until the address is back or
// another is chosen. `server` is the server's name ("Live Notes").
QString absentHostAddressText(const QString& host, const QString& server);

}  // namespace corvallet
