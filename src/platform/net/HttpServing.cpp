#include "platform/net/HttpServing.h"

#include "foundation/MainThread.h"
#include "platform/net/HttpReply.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace corvallet {

void serveHttpOnMain(ByteStreamServer& server, const ByteStreamServer::Options& options, HttpReadLimits limits,
                     const QObject* owner, HttpMainThreadHandlers handlers)
{
    using Connection = HttpMainThreadHandlers::Connection;
    const QPointer<const QObject> self(owner);
    const auto shared = std::make_shared<const HttpMainThreadHandlers>(std::move(handlers));
    ByteStreamServer::Options served = options;
    if (shared->intake)
        served.intakeEvents = [self, shared](const ByteStreamServer::IntakeEvent& event) {
            runOnMain([self, shared, event] {
                if (self)
                    shared->intake(event);
            });
        };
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
    server.start(
        served,
        [self, shared, limits, closes, hearCloses](const Connection& connection) {
            // On the queue: the close of a stream must reach the main thread.
            connection->setClosedHandler([closes, hearCloses, weak = std::weak_ptr<ByteStreamConnection>(connection)] {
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
            readHttpRequest(connection, limits,
                            [self, shared, connection](HttpReadOutcome outcome, const QByteArray& buffer) {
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
                runOnMain([self, shared, connection, buffer] {
                    if (self)
                        shared->request(connection, buffer);
                    else
                        connection->cancel();
                });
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
