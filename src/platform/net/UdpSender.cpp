// Boost 1.74's Asio needs <utility> ahead of it under C++20.
#include <utility>
#include "platform/net/CloseOnExec.h"

#include "platform/net/UdpSender.h"

#include "foundation/SerialQueue.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cassert>
#include <cstring>
#include <optional>

namespace asio = boost::asio;
using asio::ip::udp;

namespace corvallet {

namespace {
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
    if (ec || text.contains(QChar(0)))
        return makeError(QStringLiteral("net"), EINVAL, QStringLiteral("not an IPv4 address: ") + text);
    return address;
}

// Remembers the first of several problems.
void keepFirst(std::optional<Error>& first, Expected<void> result)
{
    if (!result && !first)
        first = result.error();
}
}  // namespace

struct UdpSender::Impl {
    Impl(Scheduler& owner, Opening how)
        : queue(dynamic_cast<SerialQueue*>(&owner)),
          ownContext(queue ? nullptr : std::make_unique<asio::io_context>()),
          socket(queue ? queue->ioContext() : *ownContext),
          opening(how)
    {
    }

    bool onItsQueue() const { return !queue || queue->isCurrent(); }

    SerialQueue* queue;
    std::unique_ptr<asio::io_context> ownContext;
    udp::socket socket;
    Opening opening;
};

UdpSender::UdpSender(Scheduler& queue, Opening opening) : m_impl(std::make_unique<Impl>(queue, opening)) {}

UdpSender::~UdpSender()
{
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
        close();
        return error;
    }
    return {};
}

Expected<void> UdpSender::open(const Setup& setup)
{
    assert(m_impl->onItsQueue());
    udp::socket& socket = m_impl->socket;
    std::optional<Error> problem;
    boost::system::error_code ec;
    if (!socket.is_open()) {
        socket.open(udp::v4(), ec);
        if (ec)
            return failure("socket()", ec);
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
    if (m_impl->opening == Opening::explicitly)
        return makeError(QStringLiteral("net"), ENOTCONN, QStringLiteral("the socket is not open"));
    return open();
}

void UdpSender::close()
{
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
    const auto destination = parseAddress(address);
    if (!destination)
        return destination.error();
    boost::system::error_code ec;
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

bool UdpSender::isIPv4Address(const QString& text)
{
    if (text.isEmpty() || text != text.trimmed())
        return false;
    return parseAddress(text).hasValue();
}

}  // namespace corvallet
