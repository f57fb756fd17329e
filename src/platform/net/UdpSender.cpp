// Boost 1.74's Asio needs <utility> ahead of it under C++20.
#include <utility>

#include "platform/net/UdpSender.h"

#include "foundation/SerialQueue.h"

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cassert>
#include <cstring>

namespace asio = boost::asio;
using asio::ip::udp;

namespace corvallet {

namespace {
Error failure(const char* what, const boost::system::error_code& ec)
{
    return makeError(QStringLiteral("net"), ec.value(),
                     QString::fromLatin1(what) + QStringLiteral(" failed: ") + QString::fromLocal8Bit(std::strerror(ec.value())));
}

Expected<asio::ip::address_v4> parseAddress(const QString& text)
{
    boost::system::error_code ec;
    const auto address = asio::ip::make_address_v4(text.trimmed().toStdString(), ec);
    if (ec)
        return makeError(QStringLiteral("net"), EINVAL, QStringLiteral("not an IPv4 address: ") + text);
    return address;
}
}  // namespace

struct UdpSender::Impl {
    explicit Impl(SerialQueue& owner) : queue(owner), socket(owner.ioContext()) {}
    SerialQueue& queue;
    udp::socket socket;
};

UdpSender::UdpSender(SerialQueue& queue) : m_impl(std::make_unique<Impl>(queue)) {}

UdpSender::~UdpSender()
{
    close();
}

Expected<void> UdpSender::open()
{
    assert(m_impl->queue.isCurrent());
    if (m_impl->socket.is_open())
        return {};
    boost::system::error_code ec;
    m_impl->socket.open(udp::v4(), ec);
    if (ec)
        return failure("socket()", ec);
    m_impl->socket.set_option(asio::socket_base::broadcast(true), ec);
    if (ec) {
        const Error error = failure("setsockopt(SO_BROADCAST)", ec);
        close();
        return error;
    }
    return {};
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
    if (auto opened = open(); !opened)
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
    if (auto opened = open(); !opened)
        return opened;
    boost::system::error_code ec;
    m_impl->socket.set_option(asio::ip::multicast::hops(hops), ec);
    if (ec)
        return failure("setsockopt(IP_MULTICAST_TTL)", ec);
    return {};
}

Expected<void> UdpSender::setMulticastLoopback(bool enabled)
{
    if (auto opened = open(); !opened)
        return opened;
    boost::system::error_code ec;
    m_impl->socket.set_option(asio::ip::multicast::enable_loopback(enabled), ec);
    if (ec)
        return failure("setsockopt(IP_MULTICAST_LOOP)", ec);
    return {};
}

Expected<void> UdpSender::sendTo(const QByteArray& payload, const QString& address, quint16 port)
{
    if (auto opened = open(); !opened)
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

}  // namespace corvallet
