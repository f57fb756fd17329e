// Boost 1.74's Asio needs <utility> ahead of it under C++20.
#include <utility>
#include "platform/net/CloseOnExec.h"

#include "platform/net/TcpConnection.h"

#include "foundation/SerialQueue.h"
#include "platform/net/HostLookup.h"
#include "platform/net/NetCallbackSlot.h"
#include "platform/net/QueuedConnectionLife.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;

namespace corvallet {

// State shared by the public object, its queued work and the completion handlers. Work runs from
// begin() through look-up and connect to becomeReady(); then one read and at most one write are
// kept going until close() sets finished. The completion handlers hold only a weak pointer and
// check finished, so one that arrives late does nothing.
struct TcpConnection::Impl : std::enable_shared_from_this<TcpConnection::Impl> {
    // A readChunkSize below 1 becomes 1: a read into an empty buffer completes at once with no
    // bytes, and armRead would spin.
    Impl(SerialQueue& owner, QString hostText, quint16 portNumber, Options opts)
        : queue(owner),
          host(std::move(hostText)),
          port(portNumber),
          options(opts),
          socket(owner.ioContext()),
          connectTimer(owner.ioContext()),
          buffer(static_cast<std::size_t>(std::max(1, opts.readChunkSize)))
    {
    }

    // Everything below runs on the queue.
    void begin();
    void becomeReady();
    void fail(const QString& error);
    void close();
    void armRead();
    void enqueue(const QByteArray& bytes);
    void writeNext();
    void setState(NetConnectionState next, const QString& error = QString())
    {
        {
            // state() and errorText() read these fields under the same lock; it is released before
            // a handler is called, so a handler may call them.
            std::lock_guard lock(stateMutex);
            current = next;
            if (next == NetConnectionState::failed)
                lastError = error;
        }
        // Before start() the owner's handlers may not be installed yet (send
        // and cancel may come first): what happens then is told at start.
        if (!started) {
            unreported.emplace_back(next, error);
            return;
        }
        callbacks.reportState(next, error);
    }

    SerialQueue& queue;
    const QString host;
    const quint16 port;
    const Options options;
    NetCallbackSlot callbacks;

    tcp::socket socket;
    // The name's look-up, let go at close (never waited for).
    std::shared_ptr<HostLookup::Request> lookup;
    asio::steady_timer connectTimer;
    std::vector<char> buffer;
    std::deque<QByteArray> outgoing;
    // Sum of the sizes in outgoing; a message being written still counts until its write
    // completes.
    qint64 pendingBytes = 0;
    bool writing = false;
    bool started = false;
    bool finished = false;
    bool isReady = false;
    std::vector<std::pair<NetConnectionState, QString>> unreported;

    mutable std::mutex stateMutex;
    NetConnectionState current = NetConnectionState::preparing;
    QString lastError;
};

namespace {
QString tcpConnectionErrorText(const boost::system::error_code& ec)
{
    // eof belongs to Asio's own error category, so its number is not an errno and strerror would
    // give an unrelated text.
    if (ec == asio::error::eof)
        return QStringLiteral("connection closed by the peer");
    return QString::fromLocal8Bit(std::strerror(ec.value()));
}
}  // namespace

void TcpConnection::Impl::begin()
{
    // The handlers are installed by now: a failure or cancel that came
    // first is told, and the connection does not begin.
    for (const auto& [state, error] : std::exchange(unreported, {}))
        callbacks.reportState(state, error);
    if (finished)
        return;
    setState(NetConnectionState::preparing);
    std::weak_ptr<Impl> weak = shared_from_this();
    if (options.connectTimeout.count() > 0) {
        connectTimer.expires_after(options.connectTimeout);
        // One deadline covers look-up and connect together. isReady is checked because the expiry
        // may already be queued when becomeReady cancels the timer.
        connectTimer.async_wait([weak](const boost::system::error_code& ec) {
            const auto self = weak.lock();
            if (self && !ec && !self->finished && !self->isReady)
                self->fail(QStringLiteral("connection timed out"));
        });
    }
    lookup = HostLookup::start(queue, host, [weak](const QStringList& addresses) {
            const auto self = weak.lock();
            if (!self || self->finished)
                return;
            std::vector<tcp::endpoint> endpoints;
            for (const QString& text : addresses) {
                boost::system::error_code bad;
                const auto address = asio::ip::make_address(text.toStdString(), bad);
                if (!bad)
                    endpoints.emplace_back(address, self->port);
            }
            // Texts that are no numeric address were skipped above, so this also catches a list in
            // which none could be parsed.
            if (endpoints.empty()) {
                self->fail(QStringLiteral("cannot resolve ") + self->host);
                return;
            }
            asio::async_connect(self->socket, endpoints,
                [weak](const boost::system::error_code& connectError, const tcp::endpoint&) {
                    const auto again = weak.lock();
                    if (!again || again->finished)
                        return;
                    if (connectError) {
                        again->fail(tcpConnectionErrorText(connectError));
                        return;
                    }
                    // async_connect opens the socket itself, so there is no descriptor to mark
                    // before it has run.
                    closeOnExec(again->socket.native_handle());
                    again->becomeReady();
                });
        });
}

void TcpConnection::Impl::becomeReady()
{
    boost::system::error_code ignored;
    connectTimer.cancel(ignored);
    socket.set_option(tcp::no_delay(true), ignored);
    isReady = true;
    setState(NetConnectionState::ready);
    if (finished)
        return;
    // Messages sent before the connection was ready wait in outgoing and begin to leave now.
    writeNext();
    armRead();
}

void TcpConnection::Impl::fail(const QString& error)
{
    if (finished)
        return;
    // Closing first sets finished, so operations cancelled here cannot report a second error, and
    // the handler finds the socket already closed.
    close();
    setState(NetConnectionState::failed, error);
}

// Tells the owner nothing: fail() and cancel() report after it, release() does not. It may run on
// a socket that was never opened, hence the ignored errors.
void TcpConnection::Impl::close()
{
    finished = true;
    isReady = false;
    // The waiting messages stay until the end: a write in flight reads the
    // front one until its cancelled completion has run.
    boost::system::error_code ignored;
    if (lookup)
        lookup->drop();
    connectTimer.cancel(ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

// One read at a time fills the shared buffer. The bytes are copied into a QByteArray for the
// handler, and the next read is armed only after it returns.
void TcpConnection::Impl::armRead()
{
    if (finished)
        return;
    std::weak_ptr<Impl> weak = shared_from_this();
    socket.async_read_some(asio::buffer(buffer), [weak](const boost::system::error_code& ec, std::size_t length) {
        const auto self = weak.lock();
        if (!self || self->finished)
            return;
        if (ec) {
            self->fail(tcpConnectionErrorText(ec));
            return;
        }
        if (length > 0)
            self->callbacks.deliver(QByteArray(self->buffer.data(), static_cast<qsizetype>(length)));
        self->armRead();
    });
}

void TcpConnection::Impl::enqueue(const QByteArray& bytes)
{
    if (finished || bytes.isEmpty())
        return;
    // Passing the limit fails the whole connection instead of dropping the message: with a limit
    // of 1000 and 900 pending, 100 more bytes are accepted and 101 are not.
    if (pendingBytes + bytes.size() > options.maxPendingSendBytes) {
        fail(QStringLiteral("send buffer full"));
        return;
    }
    outgoing.push_back(bytes);
    pendingBytes += bytes.size();
    if (isReady)
        writeNext();
}

// Only one async_write may run at a time, since it can take several partial writes and a second
// would mix its bytes in. Each completion starts the next message, so the order of enqueue is
// kept.
void TcpConnection::Impl::writeNext()
{
    if (writing || finished || outgoing.empty())
        return;
    writing = true;
    std::weak_ptr<Impl> weak = shared_from_this();
    // The front stays in the deque until written, which keeps its bytes alive.
    asio::async_write(socket, asio::buffer(outgoing.front().constData(), static_cast<std::size_t>(outgoing.front().size())),
        [weak](const boost::system::error_code& ec, std::size_t) {
            const auto self = weak.lock();
            if (!self || self->finished)
                return;
            self->writing = false;
            if (ec) {
                self->fail(tcpConnectionErrorText(ec));
                return;
            }
            self->pendingBytes -= self->outgoing.front().size();
            self->outgoing.pop_front();
            self->writeNext();
        });
}

TcpConnection::TcpConnection(SerialQueue& queue, QString host, quint16 port) : TcpConnection(queue, std::move(host), port, Options{}) {}

TcpConnection::TcpConnection(SerialQueue& queue, QString host, quint16 port, Options options)
    : m_impl(std::make_shared<Impl>(queue, std::move(host), port, options))
{
}

// Leaves m_impl empty and reports no cancelled state: the handlers are detached before the close
// is queued.
TcpConnection::~TcpConnection()
{
    queuedconnection::release(std::move(m_impl));
}

void TcpConnection::start(NetStateHandler stateHandler, ReceiveHandler receiveHandler)
{
    queuedconnection::start(m_impl, std::move(stateHandler), std::move(receiveHandler));
}

void TcpConnection::send(QByteArray bytes)
{
    // Returns without waiting for the write. A message sent right before cancel() or destruction
    // can be lost, as close() does not wait for outgoing.
    m_impl->queue.async([impl = m_impl, bytes = std::move(bytes)] { impl->enqueue(bytes); });
}

void TcpConnection::cancel()
{
    // After a failure this still reports cancelled, and state() changes to it while errorText()
    // keeps the failure's text.
    m_impl->queue.async([impl = m_impl] {
        impl->close();
        impl->setState(NetConnectionState::cancelled);
    });
}

// host and port are const from construction on, so reading them takes no lock.
const QString& TcpConnection::host() const
{
    return m_impl->host;
}

quint16 TcpConnection::port() const
{
    return m_impl->port;
}

NetConnectionState TcpConnection::state() const
{
    std::lock_guard lock(m_impl->stateMutex);
    return m_impl->current;
}

QString TcpConnection::errorText() const
{
    std::lock_guard lock(m_impl->stateMutex);
    return m_impl->lastError;
}

}  // namespace corvallet
