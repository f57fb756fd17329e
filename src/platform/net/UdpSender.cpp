// Boost 1.74's Asio needs <utility> ahead of it under C++20.
#include <utility>
#include "platform/net/CloseOnExec.h"

#include "platform/net/UdpSender.h"

#include "foundation/SerialQueue.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace asio = boost::asio;
using asio::ip::udp;

namespace corvallet {

namespace {
// The number is kept beside the text, so a caller can tell failures apart without reading the
// message.
Error failure(const QString& what, const boost::system::error_code& ec)
{
    return makeError(QStringLiteral("net"), ec.value(), what + QStringLiteral(" failed: ") + QString::fromLocal8Bit(std::strerror(ec.value())));
}

Error failure(const char* what, const boost::system::error_code& ec)
{
    return failure(QString::fromLatin1(what), ec);
}

Expected<asio::ip::address_v4> parseAddress(const QString& text)
{
    boost::system::error_code ec;
    const auto address = asio::ip::make_address_v4(text.trimmed().toStdString(), ec);
    // The parser stops at the first null character, so an address followed by one and more text
    // would otherwise pass. Spaces around the address are accepted here.
    if (ec || text.contains(QChar(0)))
        return makeError(QStringLiteral("net"), EINVAL, QStringLiteral("not an IPv4 address: ") + text);
    return address;
}

// The local address and port of every open sender of this process.
struct OwnSenders {
    // Held for every access to endpoints, since senders on different queues enter and leave while
    // isOwnSender() reads.
    std::mutex mutex;
    std::vector<std::pair<asio::ip::address_v4, quint16>> endpoints;
};
OwnSenders& ownSenders()
{
    static OwnSenders senders;
    return senders;
}

bool isThisComputersAddress(const asio::ip::address_v4& address)
{
    // The whole loopback range counts, without asking the system.
    if (address.is_loopback())
        return true;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        // An interface can be listed without an address, and the cast below holds for IPv4 entries
        // only.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        // The system gives the address in network byte order, to_uint() in the host's.
        found = ntohl(in->sin_addr.s_addr) == address.to_uint();
    }
    ::freeifaddrs(list);
    return found;
}

// Remembers the first of several problems.
void keepFirst(std::optional<Error>& first, Expected<void> result)
{
    if (!result && !first)
        first = result.error();
}
}  // namespace

// The socket is built on the io_context of the owner when that is a SerialQueue, otherwise on a
// private one. The member order matters: queue and ownContext must be set before the socket that
// is made from them, and the socket must be destroyed before ownContext.
struct UdpSender::Impl {
    Impl(Scheduler& owner, Opening how)
        : queue(dynamic_cast<SerialQueue*>(&owner)),
          ownContext(queue ? nullptr : std::make_unique<asio::io_context>()),
          socket(queue ? queue->ioContext() : *ownContext),
          opening(how)
    {
    }

    // For an owner that is not a SerialQueue there is no thread to compare with, so this holds on
    // any.
    bool onItsQueue() const { return !queue || queue->isCurrent(); }

    // Binds an unbound socket (any address, a port of the system's choice,
    // as its first datagram would) and enters its endpoint among this
    // process's senders, once per opening.
    void enterOwnEndpoint()
    {
        if (!ownOutput || entered || !socket.is_open())
            return;
        boost::system::error_code ec;
        udp::endpoint local = socket.local_endpoint(ec);
        // Port 0 means the socket is not bound yet. Binding it here makes the system choose the
        // port now, so it can be entered before the first datagram leaves. A socket bound to a
        // local address already has its port and skips this.
        if (!ec && local.port() == 0) {
            socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
            local = socket.local_endpoint(ec);
        }
        if (ec || local.port() == 0 || !local.address().is_v4())
            return;
        entered = std::pair{local.address().to_v4(), local.port()};
        OwnSenders& own = ownSenders();
        const std::lock_guard lock(own.mutex);
        own.endpoints.push_back(*entered);
    }
    void leaveOwnEndpoints()
    {
        if (!entered)
            return;
        OwnSenders& own = ownSenders();
        const std::lock_guard lock(own.mutex);
        if (const auto it = std::find(own.endpoints.begin(), own.endpoints.end(), *entered); it != own.endpoints.end())
            own.endpoints.erase(it);
        // Lets the next opening enter its own endpoint, which will usually have another port.
        entered.reset();
    }

    SerialQueue* queue;
    std::unique_ptr<asio::io_context> ownContext;
    udp::socket socket;
    Opening opening;
    bool ownOutput = false;
    std::optional<std::pair<asio::ip::address_v4, quint16>> entered;
};

UdpSender::UdpSender(Scheduler& queue, Opening opening) : m_impl(std::make_unique<Impl>(queue, opening)) {}

UdpSender::~UdpSender()
{
    // Also takes the endpoint out of the process-wide list, which outlives this sender.
    close();
}

Expected<void> UdpSender::open()
{
    assert(m_impl->onItsQueue());
    if (m_impl->socket.is_open())
        return {};
    boost::system::error_code ec;
    m_impl->socket.open(udp::v4(), ec);
    if (ec)
        return failure("socket()", ec);
    closeOnExec(m_impl->socket.native_handle());
    m_impl->socket.set_option(asio::socket_base::broadcast(true), ec);
    if (ec) {
        const Error error = failure("setsockopt(SO_BROADCAST)", ec);
        // A socket left open here would make the next open() return success without broadcast
        // being allowed.
        close();
        return error;
    }
    return {};
}

Expected<void> UdpSender::open(const Setup& setup)
{
    assert(m_impl->onItsQueue());
    udp::socket& socket = m_impl->socket;
    // Keeps the first problem while the later steps run, since each of them overwrites ec.
    std::optional<Error> problem;
    boost::system::error_code ec;
    if (!socket.is_open()) {
        socket.open(udp::v4(), ec);
        if (ec)
            return failure("socket()", ec);
        // Read only when the socket is opened here: on a socket that is already open, a changed
        // ownOutput has no effect until close() and another open.
        m_impl->ownOutput = setup.ownOutput;
        closeOnExec(socket.native_handle());
        if (!setup.localAddress.isEmpty()) {
            const auto local = parseAddress(setup.localAddress);
            if (local)
                socket.bind(udp::endpoint(*local, 0), ec);
            if (!local)
                problem = local.error();
            else if (ec)
                problem = failure(QStringLiteral("bind to ") + setup.localAddress, ec);
        }
    }
    socket.set_option(asio::socket_base::broadcast(setup.broadcast), ec);
    if (ec && !problem)
        problem = failure("setsockopt(SO_BROADCAST)", ec);
    // The socket is open by now, so the setters get past ensureOpen() even with
    // Opening::explicitly.
    keepFirst(problem, setMulticastLoopback(setup.multicastLoopback));
    keepFirst(problem, setMulticastInterface(setup.multicastInterface));
    socket.non_blocking(setup.nonBlocking, ec);
    if (ec && !problem)
        problem = failure("ioctl(FIONBIO)", ec);
    if (problem)
        return *problem;
    return {};
}

Expected<void> UdpSender::ensureOpen()
{
    if (m_impl->socket.is_open())
        return {};
    // Keeps a sender that is opened explicitly from coming back with default options after a
    // close().
    if (m_impl->opening == Opening::explicitly)
        return makeError(QStringLiteral("net"), ENOTCONN, QStringLiteral("the socket is not open"));
    return open();
}

void UdpSender::close()
{
    // The endpoint leaves the list before the socket closes. The other way round, the system could
    // give the port to another program while isOwnSender() still claimed it.
    m_impl->leaveOwnEndpoints();
    m_impl->ownOutput = false;
    boost::system::error_code ignored;
    if (m_impl->socket.is_open())
        m_impl->socket.close(ignored);
}

bool UdpSender::isOpen() const
{
    return m_impl->socket.is_open();
}

Expected<void> UdpSender::setMulticastInterface(const QString& interfaceAddress)
{
    if (auto opened = ensureOpen(); !opened)
        return opened;
    // The unspecified address is what hands the choice of interface back to the system.
    asio::ip::address_v4 address = asio::ip::address_v4::any();
    if (!interfaceAddress.trimmed().isEmpty()) {
        const auto parsed = parseAddress(interfaceAddress);
        if (!parsed)
            return parsed.error();
        address = *parsed;
    }
    boost::system::error_code ec;
    m_impl->socket.set_option(asio::ip::multicast::outbound_interface(address), ec);
    if (ec)
        return failure("setsockopt(IP_MULTICAST_IF)", ec);
    return {};
}

// The value belongs to the open socket and is not part of Setup, so it has to be set again after a
// close(). Asio's option takes 0 to 255 hops and throws outside that range instead of filling ec.
Expected<void> UdpSender::setMulticastTTL(int hops)
{
    if (auto opened = ensureOpen(); !opened)
        return opened;
    boost::system::error_code ec;
    m_impl->socket.set_option(asio::ip::multicast::hops(hops), ec);
    if (ec)
        return failure("setsockopt(IP_MULTICAST_TTL)", ec);
    return {};
}

Expected<void> UdpSender::setMulticastLoopback(bool enabled)
{
    if (auto opened = ensureOpen(); !opened)
        return opened;
    boost::system::error_code ec;
    m_impl->socket.set_option(asio::ip::multicast::enable_loopback(enabled), ec);
    if (ec)
        return failure("setsockopt(IP_MULTICAST_LOOP)", ec);
    return {};
}

Expected<void> UdpSender::sendTo(const QByteArray& payload, const QString& address, quint16 port)
{
    if (auto opened = ensureOpen(); !opened)
        return opened;
    // Parsed before the endpoint is entered, so a bad address neither binds the socket nor adds to
    // the list.
    const auto destination = parseAddress(address);
    if (!destination)
        return destination.error();
    // Known as this process's before anything leaves it.
    m_impl->enterOwnEndpoint();
    boost::system::error_code ec;
    // The buffer only points into payload, which is enough because the call returns after the
    // system has taken the datagram or refused it. An empty payload goes out as an empty datagram.
    m_impl->socket.send_to(asio::buffer(payload.constData(), static_cast<std::size_t>(payload.size())),
                           udp::endpoint(*destination, port), 0, ec);
    if (ec)
        return failure("sendto()", ec);
    return {};
}

quint16 UdpSender::localPort() const
{
    boost::system::error_code ec;
    if (!m_impl->socket.is_open())
        return 0;
    const auto endpoint = m_impl->socket.local_endpoint(ec);
    // Also 0 for a socket that is open but not bound yet, as after open() without a local address
    // and before anything is sent.
    return ec ? 0 : endpoint.port();
}

QString UdpSender::localAddress() const
{
    boost::system::error_code ec;
    if (!m_impl->socket.is_open())
        return {};
    const auto endpoint = m_impl->socket.local_endpoint(ec);
    return ec ? QString() : QString::fromStdString(endpoint.address().to_string());
}

bool UdpSender::isOwnSender(const QString& address, quint16 port)
{
    const auto sender = parseAddress(address);
    if (!sender || port == 0)
        return false;
    // Set when a sender on this port is bound to no particular address, so the port alone cannot
    // decide. If such a sender has port 50000, a datagram from port 50000 of another computer
    // matches here and is turned down by the address check at the end.
    bool boundToAny = false;
    {
        OwnSenders& own = ownSenders();
        const std::lock_guard lock(own.mutex);
        for (const auto& [local, localPort] : own.endpoints) {
            if (localPort != port)
                continue;
            // An exact match settles it without asking the system for its addresses.
            if (local == *sender)
                return true;
            boundToAny = boundToAny || local.is_unspecified();
        }
    }
    // Asked after the lock is released, so senders entering or leaving do not wait for the
    // system's list of interfaces.
    return boundToAny && isThisComputersAddress(*sender);
}

bool UdpSender::isIPv4Address(const QString& text)
{
    // parseAddress() trims its text, so surrounding spaces have to be refused before it is called.
    if (text.isEmpty() || text != text.trimmed())
        return false;
    return parseAddress(text).hasValue();
}

}  // namespace corvallet
