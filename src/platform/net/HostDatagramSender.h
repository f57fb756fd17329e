#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class Clock;
class SerialQueue;

// Sends single UDP datagrams to a host given by name or dotted IPv4 address,
// from a sending queue, one fresh socket per datagram. Names are looked up on
// a lookup queue of the sender's own, never on the sending queue, so whatever
// else that queue does (handing received datagrams on) never waits for a name
// server. Datagrams to one host leave in the order they were given; a datagram
// to another host, or to an address, does not wait for that host's lookup.
// Answers are kept a short while, keyed by the host's text; forget() drops
// them (the owner calls it when a host setting changes). A name without an
// IPv4 address sends nothing.
//
// Threads: send() and forget() from any thread; failure handlers run on the
// sending queue. Lifetime: the sending queue must outlive the sender.
// Destroying the sender drops the datagrams still waiting for a lookup and
// never waits for a lookup in progress (its thread finishes by itself).
class HostDatagramSender {
public:
    // Blocking: the first IPv4 address of a host name, or nothing.
    using Lookup = std::function<std::optional<QString>(const QString& host)>;
    // Why a datagram did not go ("cannot resolve <host>", the socket's error).
    using Failure = std::function<void(const QString& message)>;

    struct Options {
        // none: the system's resolver (lookupIPv4).
        Lookup lookup;
        // Ages the kept answers; none: the monotonic clock.
        const Clock* clock = nullptr;
        std::chrono::nanoseconds answerLifetime = std::chrono::seconds(30);
    };

    HostDatagramSender(SerialQueue& sendQueue, const QString& lookupQueueLabel, Options options);
    ~HostDatagramSender();
    HostDatagramSender(const HostDatagramSender&) = delete;
    HostDatagramSender& operator=(const HostDatagramSender&) = delete;

    // Queues one datagram for `host` (surrounding spaces ignored) and `port`.
    void send(const QByteArray& datagram, const QString& host, quint16 port, Failure failure = {});
    // Drops every kept answer: later datagrams look their host up again.
    void forget();

    // The first IPv4 address of `host` (trimmed): an address as it is, a name
    // through the system's resolver; nothing when it has none. Blocking.
    static std::optional<QString> lookupIPv4(const QString& host);

private:
    struct State;
    struct Mailbox;

    SerialQueue& m_sendQueue;
    std::shared_ptr<State> m_state;
    std::shared_ptr<Mailbox> m_mailbox;
};

}  // namespace corvallet
