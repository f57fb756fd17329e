// Boost 1.74's Asio needs <utility> ahead of it under C++20.
#include <utility>
#include "platform/net/CloseOnExec.h"

#include "platform/net/UdpConnection.h"

#include "foundation/SerialQueue.h"
#include "platform/net/HostLookup.h"
#include "platform/net/NetCallbackSlot.h"
#include "platform/net/QueuedConnectionLife.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <sys/socket.h>

namespace asio = boost::asio;
using asio::ip::udp;

namespace corvallet {

// Shared state behind the public object. begin() looks the name up, connectTo() opens the socket
// and sends what waited, then armReceive() and drain() take turns until close(). Pending look-ups,
// waits and timers capture only a weak pointer, so they do not keep alive a connection its owner
// has let go.
struct UdpConnection::Impl : std::enable_shared_from_this<UdpConnection::Impl> {
    // A size limit of zero or less still gives a one-byte buffer; cast straight to size_t, -1
    // would ask for a gigantic vector.
    Impl(SerialQueue& owner, QString hostText, quint16 portNumber, Options opts)
        : queue(owner),
          host(std::move(hostText)),
          port(portNumber),
          options(opts),
          socket(owner.ioContext()),
          retryTimer(owner.ioContext()),
          buffer(static_cast<std::size_t>(std::max(1, opts.maxDatagramSize)))
    {
    }

    // Everything below runs on the queue.
    void begin();
    void connectTo(const udp::endpoint& endpoint);
    void fail(const QString& error);
    void close();
    void armReceive();
    void drain();
    void transmit(const QByteArray& datagram);

    SerialQueue& queue;
    const QString host;
    const quint16 port;
    const Options options;
    NetCallbackSlot callbacks;

    udp::socket socket;
    // The name's look-up, let go at close (never waited for).
    std::shared_ptr<HostLookup::Request> lookup;
    asio::steady_timer retryTimer;
    std::vector<char> buffer;
    // Sends given before ready, oldest first; transmit() bounds the number by maxWaitingSends.
    std::deque<QByteArray> waiting;
    bool started = false;
    bool finished = false;  // failed or cancelled: the socket is closed for good
    bool isReady = false;

    // Written on the queue but read from any calling thread, hence atomic; remoteAddress is a
    // QString and needs textMutex for the same reason.
    std::atomic<quint16> localPort{0};
    std::atomic<quint64> dropped{0};
    mutable std::mutex textMutex;
    QString remoteAddress;
};

namespace {
QString udpConnectionErrorText(const boost::system::error_code& ec)
{
    return QString::fromLocal8Bit(std::strerror(ec.value()));
}
}  // namespace

void UdpConnection::Impl::begin()
{
    // finished never goes back to false, so a begin() that comes after close() starts no look-up.
    if (finished)
        return;
    callbacks.reportState(NetConnectionState::preparing);
    std::weak_ptr<Impl> weak = shared_from_this();
    lookup = HostLookup::start(queue, host, [weak](const QStringList& addresses) {
        const auto self = weak.lock();
        if (!self || self->finished)
            return;
        // The first answer, as the system orders them.
        boost::system::error_code bad;
        const auto address = addresses.isEmpty() ? asio::ip::address() : asio::ip::make_address(addresses.first().toStdString(), bad);
        if (addresses.isEmpty() || bad) {
            self->fail(QStringLiteral("cannot resolve ") + self->host);
            return;
        }
        self->connectTo(udp::endpoint(address, self->port));
    });
}

void UdpConnection::Impl::connectTo(const udp::endpoint& endpoint)
{
    boost::system::error_code ec;
    socket.open(endpoint.protocol(), ec);
    if (!ec) {
        // The descriptor exists only from open() on, so it is prepared here, before connect and
        // the first wait.
        closeOnExec(socket.native_handle());
        socket.non_blocking(true, ec);
    }
    // Connecting a UDP socket sends nothing; it fixes the peer, so plain send() and recv() work
    // without an address.
    if (!ec)
        socket.connect(endpoint, ec);
    if (ec) {
        fail(udpConnectionErrorText(ec));
        return;
    }
    // Port and address are stored before ready is reported, so a state handler that asks for them
    // gets the final values. A local endpoint that cannot be read gives port 0 and does not fail
    // the connection.
    const udp::endpoint local = socket.local_endpoint(ec);
    localPort.store(ec ? 0 : local.port());
    {
        std::lock_guard lock(textMutex);
        remoteAddress = QString::fromStdString(endpoint.address().to_string());
    }
    // Must be set before the loop below: transmit() would otherwise put each datagram back into
    // waiting, and the loop could go on without end.
    isReady = true;
    callbacks.reportState(NetConnectionState::ready);
    // A handler has just run, so finished is looked at again before the socket is used.
    if (finished)
        return;
    while (!waiting.empty() && !finished) {
        const QByteArray datagram = waiting.front();
        waiting.pop_front();
        transmit(datagram);
    }
    armReceive();
}

void UdpConnection::Impl::fail(const QString& error)
{
    if (finished)
        return;
    // The socket is closed before the handler hears of the failure. A second fail() stops at the
    // check above, so only the first reason is reported.
    close();
    callbacks.reportState(NetConnectionState::failed, error);
}

void UdpConnection::Impl::close()
{
    finished = true;
    isReady = false;
    waiting.clear();
    boost::system::error_code ignored;
    if (lookup)
        lookup->drop();
    retryTimer.cancel(ignored);
    // Closing ends a pending wait with operation_aborted, which the wait's handler ignores.
    socket.close(ignored);
}

void UdpConnection::Impl::armReceive()
{
    if (finished)
        return;
    std::weak_ptr<Impl> weak = shared_from_this();
    // The wait only tells that something can be read, and it fires once; drain() does the reading
    // and then arms the next wait.
    socket.async_wait(udp::socket::wait_read, [weak](const boost::system::error_code& ec) {
        const auto self = weak.lock();
        if (!self || self->finished || ec == asio::error::operation_aborted)
            return;
        if (ec) {
            self->retryTimer.expires_after(self->options.receiveRetryDelay);
            self->retryTimer.async_wait([weak](const boost::system::error_code& timerError) {
                if (const auto again = weak.lock(); again && !timerError)
                    again->armReceive();
            });
            return;
        }
        self->drain();
    });
}

void UdpConnection::Impl::drain()
{
    const int fd = socket.native_handle();
    // A bounded number per wake, so a flood cannot hold the queue.
    for (int i = 0; i < 64 && !finished; ++i) {
        // MSG_TRUNC: the result is the datagram's real length.
        const ssize_t length = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        // An interrupted call uses up one of the 64 rounds; an empty socket ends the loop and
        // leads back to waiting.
        if (length < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            // ECONNREFUSED and the like: the peer is not there yet. Try later.
            std::weak_ptr<Impl> weak = shared_from_this();
            // Only the timer arms the next wait on this path, after 250 ms by default, so an error
            // that keeps coming back does not spin the queue.
            retryTimer.expires_after(options.receiveRetryDelay);
            retryTimer.async_wait([weak](const boost::system::error_code& timerError) {
                if (const auto again = weak.lock(); again && !timerError)
                    again->armReceive();
            });
            return;
        }
        // With a 1500-byte buffer, a 1501-byte datagram gives length 1501 and is dropped, while
        // one of exactly 1500 is handed on.
        if (static_cast<std::size_t>(length) > buffer.size()) {
            dropped.fetch_add(1);
            continue;
        }
        // An empty datagram is valid UDP, but it is neither handed on nor counted as dropped.
        if (length == 0)
            continue;
        callbacks.deliver(QByteArray(buffer.data(), static_cast<qsizetype>(length)));
    }
    // When the 64 rounds ran out with data left, the new wait completes soon after, and work
    // already queued gets its turn in between.
    armReceive();
}

void UdpConnection::Impl::transmit(const QByteArray& datagram)
{
    if (finished) {
        dropped.fetch_add(1);
        return;
    }
    if (!isReady) {
        // With the default 64 places the 65th early send is dropped, so the earliest ones are
        // kept.
        if (static_cast<int>(waiting.size()) >= options.maxWaitingSends) {
            dropped.fetch_add(1);
            return;
        }
        waiting.push_back(datagram);
        return;
    }
    const ssize_t sent = ::send(socket.native_handle(), datagram.constData(), static_cast<std::size_t>(datagram.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    // A refused or full send loses this datagram only: UDP promises no more.
    if (sent < 0)
        dropped.fetch_add(1);
}

UdpConnection::UdpConnection(SerialQueue& queue, QString host, quint16 port) : UdpConnection(queue, std::move(host), port, Options{}) {}

UdpConnection::UdpConnection(SerialQueue& queue, QString host, quint16 port, Options options)
    : m_impl(std::make_shared<Impl>(queue, std::move(host), port, options))
{
}

UdpConnection::~UdpConnection()
{
    queuedconnection::release(std::move(m_impl));
}

void UdpConnection::start(NetStateHandler stateHandler, ReceiveHandler receiveHandler)
{
    queuedconnection::start(m_impl, std::move(stateHandler), std::move(receiveHandler));
}

void UdpConnection::send(QByteArray datagram)
{
    // The task holds its own reference to the Impl, so it stays valid even when the public object
    // is destroyed before the task runs.
    m_impl->queue.async([impl = m_impl, datagram = std::move(datagram)] { impl->transmit(datagram); });
}

void UdpConnection::cancel()
{
    m_impl->queue.async([impl = m_impl] {
        // close() and not fail(), so this path reports cancelled without a failed before it.
        impl->close();
        impl->callbacks.reportState(NetConnectionState::cancelled);
    });
}

const QString& UdpConnection::host() const
{
    return m_impl->host;
}

quint16 UdpConnection::port() const
{
    return m_impl->port;
}

quint16 UdpConnection::localPort() const
{
    return m_impl->localPort.load();
}

QString UdpConnection::remoteAddress() const
{
    std::lock_guard lock(m_impl->textMutex);
    return m_impl->remoteAddress;
}

quint64 UdpConnection::droppedCount() const
{
    return m_impl->dropped.load();
}

}  // namespace corvallet
