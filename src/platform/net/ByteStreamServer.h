#pragma once

#include "platform/net/HttpIntakeLimits.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace boost::system {
class error_code;
}

namespace corvallet {

class SerialQueue;

// A message many connections send as it is (a document every device asks
// for), kept as bytes and, from a few pages on, in an in-memory file of its
// own: a connection hands the file's pages to the system (sendfile) instead
// of copying the bytes for each. Without the file (short, or the system
// refused one) the bytes are sent as any message's. Immutable; any thread.
class SharedMessage {
public:
    explicit SharedMessage(QByteArray bytes);
    ~SharedMessage();
    SharedMessage(const SharedMessage&) = delete;
    SharedMessage& operator=(const SharedMessage&) = delete;

    const QByteArray& bytes() const { return m_bytes; }
    // The file holding bytes() from its start; -1 when there is none.
    int fileDescriptor() const { return m_file; }
    // The read end of a pipe holding `prefix`, then bytes() from `skip` on,
    // filled once, at the first ask for that form (a reply's edited head):
    // each connection tees its pages to the socket, which neither copies
    // them nor looks them up in a file again. One form per message; -1 for
    // another form, a message without a file, or when the system gives no
    // pipe that large.
    int pipeFor(const QByteArray& prefix, std::size_t skip) const;

private:
    QByteArray m_bytes;
    int m_file = -1;
    mutable std::mutex m_pipeLock;
    mutable bool m_pipeTried = false;
    mutable int m_pipe = -1;
    mutable QByteArray m_pipePrefix;
    mutable std::size_t m_pipeSkip = 0;
};

// One accepted TCP connection of a ByteStreamServer. Every call may come from
// any thread; the socket work runs on the server's queue, and every handler
// given here is called there. Writes are whole messages, sent in the order
// given; nothing of a later message is sent before an earlier one is out.
// The owner may keep the connection after its server is gone: the server
// closed it on the way out, and calls made afterwards do nothing (their
// handlers are dropped unanswered).
class ByteStreamConnection : public std::enable_shared_from_this<ByteStreamConnection> {
public:
    using ReadHandler = std::function<void(const QByteArray& bytes)>;
    using WriteHandler = std::function<void(bool written)>;

    ~ByteStreamConnection();
    ByteStreamConnection(const ByteStreamConnection&) = delete;
    ByteStreamConnection& operator=(const ByteStreamConnection&) = delete;

    // Unique within the process.
    quint64 id() const { return m_id; }
    // The peer's numeric address (IPv4-mapped IPv6 addresses as plain IPv4),
    // fixed at accept.
    const QString& remoteHost() const { return m_remoteHost; }
    // The network the peer's address belongs to, as the caps share them: an
    // IPv6 address's /64 ("2001:db8:0:1::/64"; one device may take any
    // address of it), an IPv4 address itself.
    const QString& remoteNetwork() const { return m_remoteNetwork; }

    // Asks for at least 1 and at most `maxBytes` bytes. The handler receives
    // them, or an empty array when the peer closed, an error occurred or the
    // connection was cancelled (after which it is closed).
    void read(std::size_t maxBytes, ReadHandler handler);

    // Queues one whole message. The handler (optional) learns whether all of
    // it was written. A message that would raise the bytes waiting to be
    // written above the queue limit cancels the connection instead: a peer
    // that stops reading cannot make the server buffer without end.
    void write(QByteArray message, WriteHandler handler = {});
    // Queues the message and closes the connection once everything queued
    // has been written (or failed); with a reply turn armed, the turn decides
    // (see armReplyTurn).
    void writeAndClose(QByteArray message);
    // The same with a shared message, sent from its file.
    void writeAndClose(std::shared_ptr<const SharedMessage> message);
    // On the queue, as the answer to the request just read: as
    // writeAndClose, but at once rather than after work already posted (so
    // nothing else may be on its way to this connection).
    void replyOnQueue(const std::shared_ptr<const SharedMessage>& message);

    // How a reply turn sends the message that ends it: `prefix`, then the
    // message from byte `skip` on (the message's bytes are not copied).
    struct ReplyEdit {
        QByteArray prefix;
        std::size_t skip = 0;
    };
    // One exchange of a request-and-reply protocol on a connection that
    // outlives it (HTTP persistent connections). The next writeAndClose()
    // hands its message to `finish`: none closes the connection after the
    // message as usual; an edit sends the edited message and keeps the
    // connection open, and `next` runs on the queue once the message is
    // written. A write() before then (a stream or an upgrade takes the
    // connection over) drops the turn, as does a close.
    struct ReplyTurn {
        std::function<std::optional<ReplyEdit>(const QByteArray& message)> finish;
        std::function<void()> next;
    };
    // On the queue (from a read handler or runOnQueue); replaces a turn
    // armed before.
    void armReplyTurn(ReplyTurn turn);
    // On the queue: whether the connection waits for its owner's next
    // request with nothing of it received. When a new connection would
    // exceed a connection cap, in all or for its host, the connection idle
    // longest (of that host, for the host's cap) is closed to make room
    // instead of the new one being refused.
    void setIdle(bool idle);
    // On the queue: whether the connection waits for the head of a request
    // that has not all come (from accept until the owner says otherwise, and
    // again whenever it sets it). When a new connection of another network
    // would exceed the cap in all, a network holding more than its fair
    // share (the cap shared among the networks connected) gives way first:
    // of the networks over it, the one holding the most loses a connection
    // that is idle or waiting longest (of its addresses, the one holding the
    // most), however long the others have held theirs. Within a network at
    // its own cap its addresses share it the same way.
    void setAwaitingHead(bool awaiting);
    // On the queue: whether the connection waits for the rest of a body
    // that anyone may be sending (nothing in its head showed it to be a
    // session's): such a wait is shared as a head's is (setAwaitingHead),
    // counted from when it began. setAwaitingHead(false) ends it too.
    void setAwaitingBody(bool awaiting);
    // On the queue: a whole head came on this connection, so its host has
    // spoken (see hostHasSpoken), and it no longer awaits one.
    void markHeadIn();
    // Whether a connection of this connection's host has sent a whole head
    // since the host's first connection now open was accepted. Any thread.
    bool hostHasSpoken() const;
    // Closes at once: queued writes are dropped, a pending read gets its
    // empty answer.
    void cancel();

    // Bytes queued and not yet written; 16 MiB unless set.
    void setQueueLimit(std::size_t bytes);
    // Cancels the connection when `delay` passes before clearDeadline().
    void setDeadline(std::chrono::milliseconds delay);
    void clearDeadline();
    // Called once, on the queue, when the connection has closed for any
    // reason. Set it before anything can close the connection (in the
    // accept handler).
    void setClosedHandler(std::function<void()> handler);

    // Safe from any thread; an answer given off the queue may be stale.
    bool isOpen() const;

    // Who a stream is for: anyone (`open`), or a device that showed it holds
    // a session of the server's owner (it gave the PIN).
    enum class StreamClaim { open, session };
    // Counts this connection as a long-lived stream against its server's
    // stream caps, from now until it closes. An open stream counts against
    // the open streams in all, of its address and of its network
    // (remoteNetwork: a /64 is one host); at the cap in all, a network
    // holding more than its fair share of them (the cap shared among the
    // networks holding any, this one's counted) and more than this one's
    // would hold with it gives one up: of such networks the one holding the
    // most (of equals, the one that claimed last), and of its addresses the
    // one holding the most, has its newest open stream cancelled, and its
    // slot is this one's; where no network holds more than this one would
    // (strangers holding one each), the newest stream of one over its share
    // that would hold as many gives way, so a new screen always gets in:
    // of such, the newest of those open Options::streamSettle already, else
    // the oldest of those let in since, so a screen just let in is never the
    // first to give way; of each, a stream of a host given up lately that
    // came back first, then one let into free room, then one that traded
    // its way in. A network that gave a stream up takes none back this way
    // within streamSettle, nor ever the place of a stream that traded its
    // way in (the stranger a screen displaced never takes the screen's). At
    // its network's cap the network's addresses share it alike: an address
    // holding more than its share of it and more than this one's would hold
    // with it gives up its newest (of such addresses, the one holding the
    // most), else, the same way, one holding as many (a /64's
    // addresses holding one each give way to a new one). A session stream takes a place of the room
    // only sessions may take (in all and per address), else one as an open
    // stream; it is never given up to another. False, and nothing counted,
    // when the address holds its own cap, when at its network's cap no other
    // address of it holds a stream, when at the cap in all no other network
    // holds an open stream over its share, or when the connection is closed;
    // a second claim answers true.
    // Refusals and streams given up are reported (Options::intakeEvents).
    // Any thread: the count is taken at once, so streams accepted together
    // never overshoot.
    bool claimStreamSlot(StreamClaim claim = StreamClaim::open);
    // Open connections of this connection's remote host, this one included
    // while it is open. Any thread.
    std::size_t hostConnectionCount() const;
    // Runs `work` on the queue after what was asked of the connection
    // before; dropped when the server is gone.
    void runOnQueue(std::function<void()> work);

    // How far writing has come, for telling a peer that stopped reading from
    // one that reads slowly or a queue that is busy. Any thread.
    // Bytes of the messages the system has taken so far.
    std::uint64_t bytesSent() const;
    // A write waits for the peer: the system took nothing more of it (its
    // buffers for this connection are full) and has not taken any since.
    // Bytes waiting only for the queue's turn never count.
    bool waitsForPeer() const;

    struct Impl;  // opaque

private:
    friend class ByteStreamServer;
    friend struct ByteStreamHostLedger;
    ByteStreamConnection(quint64 id, QString remoteHost, QString remoteNetwork, std::unique_ptr<Impl> impl);
    void closeNow();
    static void pumpWrites(const std::shared_ptr<ByteStreamConnection>& conn);
    static void armStall(const std::shared_ptr<ByteStreamConnection>& conn);
    static void armDeadline(const std::shared_ptr<ByteStreamConnection>& conn,
                            std::chrono::steady_clock::time_point at);
    std::size_t teeFront(int socket, boost::system::error_code& ec);
    // On the queue: queues one message (edited by `edit`); false when it
    // closed the connection instead (above the queue limit).
    bool enqueue(QByteArray message, ReplyEdit edit, WriteHandler handler,
                 std::shared_ptr<const SharedMessage> file = nullptr, std::function<void()> next = {});
    void replyAndClose(QByteArray message, std::shared_ptr<const SharedMessage> file);
    void failFrontWrite();

    const quint64 m_id;
    const QString m_remoteHost;
    const QString m_remoteNetwork;
    std::unique_ptr<Impl> m_impl;
};

// A raw TCP byte-stream server on a SerialQueue, shared by the application's
// local web servers: it listens, accepts up to a number of connections (in
// all, per remote address and per network) and hands each to its owner, and
// keeps the count of the connections its owner holds open as streams. It
// knows nothing of what the bytes mean.
class ByteStreamServer {
public:
    // What the caps turned away or took back, for the owner to tell.
    struct IntakeEvent {
        enum class Kind {
            // A new connection closed at accept.
            connectionRefused,
            // A claim of a stream slot refused (claimStreamSlot false).
            streamRefused,
            // A stream cancelled to make room for another host's
            // connection or stream.
            streamGivenUp,
        };
        Kind kind = Kind::connectionRefused;
        // The host refused, or the one that gave its stream up, and its
        // network (remoteNetwork).
        QString host;
        QString network;
        // What that host (its network, for the network's cap or the cap in
        // all) held of the cap reached, before.
        std::size_t held = 0;
        // The cap reached: the host's own, its network's, or the server's
        // in all.
        bool perHost = false;
        bool perNetwork = false;
        std::size_t cap = 0;
        // At the cap in all: the networks it is shared among, the
        // newcomer's counted.
        std::size_t hosts = 0;
        // streamGivenUp: the host room was made for.
        QString forHost;
        // How many such events this one tells (gathered for the main
        // thread; GatheredIntake); `host` empty: of hosts past those told
        // one by one.
        std::size_t times = 1;
    };
    // Called on the queue for what happens at accept, and on the claimer's
    // thread for claimStreamSlot(); it must not call back into the server.
    using IntakeHandler = std::function<void(const IntakeEvent& event)>;

    struct Options {
        // 0 lets the system choose (tests); see boundPort().
        quint16 port = 0;
        // A numeric address or a name to bind; empty binds every interface
        // (IPv6 any with IPv4 mapped, else IPv4 any).
        QString host;
        // Connections beyond this, in all, from one remote address or from
        // one network (remoteNetwork), are refused as soon as they are
        // accepted (answered `fullReply`, then closed), unless one can be
        // closed to make room: of the address, an idle one (see
        // ByteStreamConnection::setIdle); of the network, one idle or
        // waiting (setAwaitingHead, setAwaitingBody) of an address over its
        // fair share of the network's cap (the address holding the most),
        // else an idle one; in all, one idle or waiting of a network over
        // its fair share (the network holding the most, of it the address
        // holding the most), else an idle one, else a network holding more
        // than its fair share of the connections (see HostShare) and more
        // than the new one's would with it gives up an open stream (of such
        // networks, the one holding the most). A connection closed while it
        // waits for the rest of a request is answered `fullReply` too. A
        // connection holding a session's stream counts against no share, of
        // its address, its network or in all. Never more than the process
        // may open: the cap in all is lowered to fit the limit on open files
        // (raised first as far as the system lets it), and then the streams'
        // caps in all and a network's connections to half of it (sessions'
        // streams to an eighth).
        std::size_t maxConnections = 64;
        std::size_t maxConnectionsPerHost = 64;
        std::size_t maxConnectionsPerNetwork = 64;
        // The caps of claimStreamSlot(): open streams in all, per address
        // and per network; the room only sessions may take, in all and per
        // address.
        std::size_t maxStreams = 64;
        std::size_t maxStreamsPerHost = 64;
        std::size_t maxStreamsPerNetwork = 64;
        std::size_t sessionStreams = 0;
        std::size_t sessionStreamsPerHost = 0;
        // The whole answer (an HTTP reply) a connection refused at accept
        // gets before it is closed; empty: closed without one.
        QByteArray fullReply;
        // Told of every refusal and every stream given up; none: nobody is.
        IntakeHandler intakeEvents;
        // A connection whose peer takes nothing of a message for
        // stalledWriteBound, or one message of which is still being written
        // messageWriteBound after its first byte, is closed (a stream is
        // many messages: bounded by its peer's reading, not its length).
        // Meanwhile it counts as waiting, closed first to make room as an
        // idle one is, unless it holds a session's stream.
        std::chrono::milliseconds stalledWriteBound{10000};
        std::chrono::milliseconds messageWriteBound{60000};
        // Where hosts holding as many as a newcomer would trade places at a
        // full stream cap: a stream open less than this gives way only once
        // none open longer would, and a network (an address, within its
        // network's cap) that gave a stream up takes none back by trading
        // for this long (see claimStreamSlot).
        std::chrono::milliseconds streamSettle{10000};

        // The listener's part of a web server's intake limits.
        void applyLimits(const HttpIntakeLimits& limits)
        {
            maxConnections = limits.maxConnections;
            maxConnectionsPerHost = limits.maxConnectionsPerHost;
            maxConnectionsPerNetwork = limits.maxConnectionsPerNetwork;
            maxStreams = limits.maxStreams;
            maxStreamsPerHost = limits.maxStreamsPerHost;
            maxStreamsPerNetwork = limits.maxStreamsPerNetwork;
            sessionStreams = limits.sessionStreams;
            sessionStreamsPerHost = limits.sessionStreamsPerHost;
            streamSettle = limits.streamSettle;
        }
    };

    // On the queue. `ready` false carries the failure: `addressInUse` and a
    // readable message.
    struct ListenerState {
        bool ready = false;
        bool addressInUse = false;
        // The host to bind is no address of this computer, or a name that
        // does not resolve.
        bool cannotBind = false;
        quint16 port = 0;
        QString message;
    };

    using AcceptHandler = std::function<void(const std::shared_ptr<ByteStreamConnection>& connection)>;
    using StateHandler = std::function<void(const ListenerState& state)>;

    explicit ByteStreamServer(SerialQueue& queue);
    // Closes the listener and every connection, waiting on the queue, which
    // must outlive the server.
    ~ByteStreamServer();
    ByteStreamServer(const ByteStreamServer&) = delete;
    ByteStreamServer& operator=(const ByteStreamServer&) = delete;

    // Starts (restarts) listening on the queue; the outcome reaches `state`
    // there. A listener already running is closed first; its connections
    // stay open.
    void start(const Options& options, AcceptHandler accept, StateHandler state);
    // Closes the listener; open connections stay (closeAll ends them).
    void stop();
    // Cancels every open connection.
    void closeAll();

    // The port the running listener is bound to; 0 when none. Any thread.
    quint16 boundPort() const;
    // Open connections. Any thread.
    std::size_t connectionCount() const;

    struct Impl;  // opaque

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace corvallet
