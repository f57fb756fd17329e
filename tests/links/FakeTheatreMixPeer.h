#pragma once

// A FAKE TheatreMix for the tests, written from TheatreMix's published OSC
// subscription protocol: it answers "/subscribe" with "/subscribeOK" and a
// lease, "/theatremix" with its version, ignores "/thump", and sends
// "/cuefired" to its subscriber on request. OSC is encoded here by hand from
// the published OSC 1.0 encoding rules, not with this project's codec. Not TheatreMix.

#include <QByteArray>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace corvallet::test {

class FakeTheatreMixPeer {
public:
    using Argument = std::variant<qint32, QByteArray>;

    explicit FakeTheatreMixPeer(int lease = 60) : m_lease(lease)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // sin_port stays 0, so the system picks a free port and getsockname() reads it back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        // Started last, because run() polls m_fd at once.
        m_thread = std::thread([this] { run(); });
    }
    ~FakeTheatreMixPeer()
    {
        // The thread sees the flag after a poll of at most 10 ms; joining before close() keeps it
        // off a closed or reused descriptor.
        m_running.store(false);
        m_thread.join();
        ::close(m_fd);
    }

    quint16 port() const { return m_port; }
    QStringList received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // Counts whole-address matches; received() takes m_mutex, so the caller must not hold it.
    int count(const QString& address) const { return int(received().count(address)); }
    void sendToSubscriber(const QByteArray& address, const std::vector<Argument>& arguments)
    {
        std::lock_guard lock(m_mutex);
        if (m_subscriber.sin_port != 0)
            sendMessage(m_subscriber, address, arguments);
    }
    // The port the subscriber sent from (where it is sent to); 0: none yet.
    quint16 subscriberPort() const
    {
        std::lock_guard lock(m_mutex);
        return ntohs(m_subscriber.sin_port);
    }
    // Skips encode(), so malformed OSC can be sent too; a datagram must have come in first to set
    // the address.
    void sendRawToSubscriber(const QByteArray& datagram)
    {
        std::lock_guard lock(m_mutex);
        ::sendto(m_fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&m_subscriber),
                 sizeof m_subscriber);
    }

    // The terminator goes in before the fill, so "abc" takes 4 bytes but "abcd" takes 8.
    static QByteArray padded(QByteArray text)
    {
        text.append('\0');
        while (text.size() % 4)
            text.append('\0');
        return text;
    }
    // "/subscribeOK" with the integer 60 gives 16 bytes of address, 4 of tags (",i") and 4 of
    // payload (00 00 00 3C), 24 in all.
    static QByteArray encode(const QByteArray& address, const std::vector<Argument>& arguments)
    {
        QByteArray tags(",");
        QByteArray payload;
        for (const Argument& argument : arguments) {
            if (const auto* i = std::get_if<qint32>(&argument)) {
                tags.append('i');
                const quint32 be = htonl(quint32(*i));
                payload.append(reinterpret_cast<const char*>(&be), 4);
            } else {
                tags.append('s');
                payload.append(padded(std::get<QByteArray>(argument)));
            }
        }
        return padded(address) + padded(tags) + payload;
    }

private:
    // Takes no lock itself: both callers already hold m_mutex, which is not recursive.
    void sendMessage(const sockaddr_in& to, const QByteArray& address, const std::vector<Argument>& arguments)
    {
        const QByteArray datagram = encode(address, arguments);
        ::sendto(m_fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    void run()
    {
        char buffer[2048];
        while (m_running.load()) {
            pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, 10) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0)
                continue;
            // Stops at the first zero byte or at the datagram's end, so arguments are not read.
            const QByteArray address(buffer, int(::strnlen(buffer, size_t(n))));
            // Held through the reply: a test that finds an address in received() also finds its
            // sender set and the answer already sent.
            std::lock_guard lock(m_mutex);
            m_received.append(QString::fromUtf8(address));
            m_subscriber = from;
            if (address == "/subscribe")
                sendMessage(from, "/subscribeOK", {qint32(m_lease)});
            else if (address == "/theatremix")
                sendMessage(from, "/theatremix", {QByteArray("3.2"), QByteArray("Pro")});
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    int m_lease;
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    mutable std::mutex m_mutex;
    QStringList m_received;
    sockaddr_in m_subscriber{};
};

}  // namespace corvallet::test
