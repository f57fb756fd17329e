#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace corvallet {

class SerialQueue;

// Name look-ups no one waits for. Each look-up runs on a detached thread of
// its own, so a resolver that does not answer holds only that thread: never a
// component's queue, and never the queue's end (Asio's own resolver runs on a
// thread that the end of its io_context joins, which is why connections do
// not use it). A name that is an address answers at once, with no thread.
class HostLookup {
public:
    // Blocking: the numeric addresses of `host` (trimmed), in the resolver's
    // order; empty when it has none.
    using Resolve = std::function<QStringList(const QString& host)>;
    static QStringList resolveAll(const QString& host);

    // One look-up whose answer goes to a queue while the asker still wants
    // it. drop() (from any thread, at the latest before the answer queue
    // ends) lets the look-up go: its answer is never delivered.
    class Request {
    public:
        virtual ~Request() = default;
        virtual void drop() = 0;
    };

    // Looks `host` up off the calling thread and hands the addresses to
    // `answer` as work of `answerQueue` (none: the system's resolver).
    static std::shared_ptr<Request> start(SerialQueue& answerQueue, const QString& host,
                                          std::function<void(const QStringList& addresses)> answer,
                                          Resolve resolve = {});

    // The one way the application's Qt networking turns a name into
    // addresses: Qt's own look-up runs in a pool that the application
    // object's end waits for however long the resolver takes, so no name goes
    // to Qt to look up. The future finishes on a detached thread with the
    // addresses (empty: none), or at once for an address or a name found
    // within the last minute. Await it (QCoro) or continue it with
    // `then(context, ...)`, which drops the answer once context is gone.
    static QFuture<QStringList> addresses(const QString& host);

    // The resolver addresses() asks from now on (none: the system's); hands
    // back the one before and forgets the names found. For tests that show
    // a component asks here and connects to the address it is given.
    static Resolve useResolver(Resolve resolve);
};

}  // namespace corvallet
