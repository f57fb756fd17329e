// The QLab link's transport: its send connection, the main link's shared reply
// listener, the choice of link for each reply, the handshake
// with its retries and reopening, and the keep-alive.
#include "links/QLabManager.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "links/QLabReplySource.h"
#include "osc/OSCMessageBuilders.h"
#include "platform/net/UdpConnection.h"
#include "platform/net/UdpPortHub.h"
#include "platform/net/UdpReaderLosses.h"

#include <atomic>
#include <mutex>

namespace corvallet {

// Shared by the main thread and the receive queue through a shared_ptr, so work still queued can
// use it after the link has let go. The lock guards the stopped flag and the subscription
// together; the port is atomic so that replyListeningPort can read it without the lock.
struct QLabManager::ReplyListening {
    std::mutex lock;
    bool stopped = false;
    UdpSubscription subscription;
    std::atomic<quint16> port{0};
};

namespace {
constexpr std::chrono::seconds kQLabUnexpectedSourceLogInterval{30};
}  // namespace

void QLabManager::send(const QByteArray& datagram)
{
    if (m_sendConn)
        m_sendConn->send(datagram);
}

void QLabManager::sendAddress(const QString& address)
{
    send(oscAddressMessage(address));
}

// Opens or reopens the send socket. The handshake does not start here but in handleSendState, once
// the connection reports ready. m_handshakeAttempts is left alone, so the count runs on across a
// reopen.
void QLabManager::openSendConnection()
{
    if (m_qlabPort < 1)
        return;
    // Whatever was open goes first: its socket closes on the queue before the
    // new one opens there.
    m_sendConn.reset();
    stopOwnPortHandOver();
    // Marks this connection. Its states and replies reach the main thread later, when another
    // connection may have taken its place; those that carry an older number are ignored.
    const quint64 generation = ++m_sendGeneration;
    m_sendConn = std::make_unique<UdpConnection>(*m_sendQ, m_host, m_qlabPort);
    QPointer<QLabManager> weak(this);
    // Replies that come back to the send connection's own port belong to
    // this link, wherever they come from (one host: the connection's peer,
    // or one sending as it): read on the send queue, they wait in a bounded
    // share for the main thread, what is over said once.
    UdpMainHandOver<QByteArray>::Options handing;
    handing.limits = UdpHandOverLimits::restOnly(kOwnPortShare, kOwnPortShare, 64);
    handing.what = QStringLiteral("QLab link's own port");
    handing.kinds[0] = QStringLiteral("replies");
    handing.write = [weak](const QString& line) {
        if (weak)
            weak->logLine(QStringLiteral("WARN"), line);
    };
    m_ownPortHandOver = UdpMainHandOver<QByteArray>::make(std::move(handing), [weak, generation](QByteArray& datagram) {
        if (weak && weak->m_sendConn && weak->m_sendGeneration == generation)
            weak->routeReply(datagram);
    });
    // The state callback moves to the main thread before it touches the link's state. The datagram
    // callback holds the hand-over itself, not the link, and files everything under m_host, so all
    // these replies count against one share.
    m_sendConn->start(
        [weak, generation](NetConnectionState state, const QString& error) {
            runOnMain(weak.data(), [weak, generation, state, error] {
                if (weak)
                    weak->handleSendState(generation, static_cast<int>(state), error);
            });
        },
        [handOver = m_ownPortHandOver, peer = m_host](const QByteArray& datagram) {
            handOver->put(peer, UdpLane::rest, 0, datagram, std::size_t(datagram.size()));
        });
}

void QLabManager::stopOwnPortHandOver()
{
    if (m_ownPortHandOver)
        m_ownPortHandOver->stop();
    m_ownPortHandOver.reset();
}

void QLabManager::handleSendState(quint64 generation, int stateValue, const QString& error)
{
    // Tested before anything else: a cancelled state that arrives late from a replaced connection
    // would otherwise disconnect the new one.
    if (!m_sendConn || generation != m_sendGeneration)
        return;
    switch (static_cast<NetConnectionState>(stateValue)) {
    case NetConnectionState::failed:
        logLine(QStringLiteral("ERROR"), QStringLiteral("Send socket failed: ") + error, true);
        disconnectLink();
        // Set after disconnectLink, so the failure text stands whatever that call leaves in the
        // status.
        m_statusMessage = QStringLiteral("Connection failed: ") + error;
        changedState();
        break;
    case NetConnectionState::ready:
        // While the main link's listener has an error, the status is left as it is. The handshake
        // still goes out once, but handshakeTick then stops the retries.
        if (!mainLink().m_listenerError) {
            m_statusMessage = QStringLiteral("Waiting for QLab…");
            changedState();
        }
        sendHandshake();
        startHandshakeTimer();
        startKeepAliveTimer();
        break;
    case NetConnectionState::cancelled:
        disconnectLink();
        break;
    case NetConnectionState::preparing:
        break;
    }
}

// Does nothing while a listener is in place without an error, so it can be called repeatedly.
// After a failure it tears the old listener down, gathers the local addresses again for
// dispatchReply and tries the port anew.
void QLabManager::ensureReplyListener()
{
    if (m_replyListening && !m_listenerError)
        return;
    if (m_replyListening) {
        stopReplyListening();
        if (m_replyHandOver)
            m_replyHandOver->stop();
        m_replyHandOver.reset();
    }
    m_listenerError.reset();
    m_localIPs = gatherLocalAddresses();
    startReplyListener();
}

void QLabManager::startReplyListener()
{
    if (m_replyPort < 1)
        return;
    const quint64 generation = ++m_listenerGeneration;
    // What a sender on the venue network sends to the reply port is read on
    // the receive queue and waits in its host's share for the main thread.
    if (m_replyHandOver)
        m_replyHandOver->stop();
    UdpMainHandOver<InboundReply>::Options handing;
    handing.limits = UdpHandOverLimits::restOnly(64, 1024, 64);
    handing.what = QStringLiteral("QLab reply port ") + QString::number(m_replyPort);
    handing.kinds[0] = QStringLiteral("datagrams");
    QPointer<QLabManager> owner(this);
    handing.write = [owner](const QString& line) {
        if (owner)
            owner->logLine(QStringLiteral("WARN"), line);
    };
    m_replyHandOver = UdpMainHandOver<InboundReply>::make(std::move(handing), [owner](InboundReply& reply) {
        if (owner)
            owner->handleInboundReply(reply.datagram, reply.senderAddress, reply.senderPort);
    });
    // Subscribed on the receive queue; each datagram is read on the port's
    // reader as it comes off the socket (its time shared among the sending
    // hosts while it is behind) and put straight in its sender's share, so
    // QLab's reply waits behind no round of a crowd's in a queue between; no
    // sender is followed, so a crowd of addresses or of one address's ports
    // costs no list. What the reader lets go unread, or the system drops, is
    // said with the sender.
    UdpReaderLosses::renew(
        m_replyLosses, QStringLiteral("QLab reply listener"),
        [owner](const QString& line) {
            if (owner)
                owner->logLine(QStringLiteral("WARN"), line);
        },
        m_scheduler);
    auto listening = std::make_shared<ReplyListening>();
    m_replyListening = listening;
    QPointer<QLabManager> weak(this);
    const auto report = [weak, generation](NetConnectionState state, const QString& error) {
        runOnMain(weak.data(), [weak, generation, state, error] {
            if (weak)
                weak->handleListenerState(generation, static_cast<int>(state), error);
        });
    };
    // Runs on the receive queue, so it reads no member of the link: what it needs is captured
    // here, and the outcome goes back to the main thread through report.
    m_recvQ->async([listening, port = m_replyPort, &queue = *m_recvQ, handOver = m_replyHandOver, report,
                    losses = m_replyLosses] {
        UdpSubscriptionRequest request;
        request.port = port;
        losses->readOnReader(request);
        auto subscribed = UdpPortHub::shared().subscribe(request, queue, [handOver](const UdpDatagram& datagram) {
            // A truncated datagram is an incomplete OSC message and an empty one holds none, so
            // neither takes up room in a share.
            if (datagram.truncated || datagram.payload.isEmpty())
                return;
            // The payload lies in the reader's buffer: the share keeps a copy.
            handOver->put(datagram.senderAddress, UdpLane::rest, 0,
                          InboundReply{QByteArray(datagram.payload.constData(), datagram.payload.size()),
                                       datagram.senderAddress, datagram.senderPort},
                          std::size_t(datagram.payload.size()));
        });
        if (!subscribed) {
            report(NetConnectionState::failed, subscribed.error().message);
            return;
        }
        {
            // stopReplyListening may have run while the port was being opened. If so, the stopped
            // flag is already true and this task cancels its own subscription; if not, the
            // subscription is stored for a later stop to cancel. The lock leaves no gap between
            // the two.
            const std::lock_guard hold(listening->lock);
            if (listening->stopped) {
                subscribed->cancel();
                return;
            }
            listening->port.store(subscribed->port());
            listening->subscription = std::move(*subscribed);
        }
        report(NetConnectionState::ready, QString());
    });
}

// Zero while there is no listener, and also until the receive queue has stored the port it got, or
// when opening it failed.
quint16 QLabManager::replyListeningPort() const
{
    return m_replyListening ? m_replyListening->port.load() : 0;
}

void QLabManager::stopReplyListening()
{
    // Raised even when nothing is listening, so a report already on its way to the main thread is
    // out of date on arrival.
    ++m_listenerGeneration;
    if (m_replyLosses)
        m_replyLosses->stop();
    if (!m_replyListening)
        return;
    {
        const std::lock_guard hold(m_replyListening->lock);
        m_replyListening->stopped = true;
        m_replyListening->subscription.cancel();
    }
    m_replyListening.reset();
}

void QLabManager::handleListenerState(quint64 generation, int stateValue, const QString& error)
{
    if (!m_replyListening || generation != m_listenerGeneration)
        return;
    const QString port = QString::number(m_replyPort);
    switch (static_cast<NetConnectionState>(stateValue)) {
    case NetConnectionState::failed:
        // m_replyListening stays set after a failure, so this error is what tells
        // ensureReplyListener to rebuild and handshakeTick to stop retrying.
        m_listenerError = error;
        m_statusMessage = QStringLiteral("Reply port ") + port + QStringLiteral(" in use: ") + error;
        logLine(QStringLiteral("ERROR"), QStringLiteral("Reply listener failed on ") + port + QStringLiteral(": ") + error, true);
        if (m_services->analytics)
            m_services->analytics(QStringLiteral("integration_failed"),
                                  QVariantMap{{QStringLiteral("kind"), QStringLiteral("QLab")},
                                              {QStringLiteral("reason"), QStringLiteral("reply_port_unavailable")},
                                              {QStringLiteral("port"), static_cast<int>(m_replyPort)}});
        changedState();
        break;
    case NetConnectionState::ready:
        logLine(QStringLiteral("INFO"), QStringLiteral("Reply listener ready on ") + port);
        break;
    default:
        break;
    }
}

// Builds the sender text for the log. An IPv6 address holds colons of its own, so it goes in
// brackets to keep the port apart.
void QLabManager::handleInboundReply(const QByteArray& datagram, const QString& senderAddress, quint16 senderPort)
{
    const QString text = senderAddress.contains(QLatin1Char(':'))
                             ? QStringLiteral("[") + senderAddress + QStringLiteral("]:") + QString::number(senderPort)
                             : senderAddress + QLatin1Char(':') + QString::number(senderPort);
    dispatchReply(datagram, senderAddress, text);
}

// Shares one reply port among several links by matching the sender to their hosts. This link is a
// candidate with or without a send connection, an extra one only while its connection is open.
void QLabManager::dispatchReply(const QByteArray& datagram, const QString& sourceAddress, const QString& sourceText)
{
    std::vector<QLabManager*> candidates{this};
    for (const auto& instance : m_extraInstances) {
        if (instance->m_sendConn)
            candidates.push_back(instance.get());
    }
    const std::optional<QString> source = QLabReplySource::replySourceHost(sourceAddress);
    if (!source) {
        // A sender address that yields no host cannot be matched, so the reply goes to this link.
        routeReply(datagram);
        return;
    }
    // Filled in the order of the candidates, so an index found here picks the right link. With two
    // extra links of which only the second is open, index 1 means that second one.
    QStringList hosts;
    for (QLabManager* candidate : candidates)
        hosts << candidate->m_host;
    const std::optional<int> index = QLabReplySource::instanceIndexForReplySource(*source, hosts, m_localIPs);
    if (index) {
        candidates[static_cast<std::size_t>(*index)]->routeReply(datagram);
        return;
    }
    logUnexpectedReplySource(sourceText, hosts.join(QStringLiteral(", ")));
}

void QLabManager::logUnexpectedReplySource(const QString& sourceText, const QString& hosts)
{
    const std::chrono::nanoseconds now = monoNow();
    // The first stray reply is logged at once, then none until more than 30 seconds have passed:
    // strays at 0, 20 and 45 seconds give lines at 0 and 45.
    if (m_lastUnexpectedSourceLog && now - *m_lastUnexpectedSourceLog <= kQLabUnexpectedSourceLogInterval)
        return;
    m_lastUnexpectedSourceLog = now;
    logLine(QStringLiteral("WARN"),
            QStringLiteral("Ignored a reply from ") + sourceText + QStringLiteral(". QLab is set to ") + hosts + QStringLiteral(". ")
                + QStringLiteral("Something else on the network is sending on the reply port; if that IS your QLab, ")
                + QStringLiteral("set the QLab computer IP to match where it replies from."),
            true);
}

// One listener serves this link and the extra ones, so it goes only when none of them has a send
// connection. A link that is closing must drop its own connection before this call.
void QLabManager::releaseReplyListenerIfUnused()
{
    if (m_sendConn)
        return;
    for (const auto& instance : m_extraInstances) {
        if (instance->m_sendConn)
            return;
    }
    if (m_replyListening) {
        stopReplyListening();
        if (m_replyHandOver)
            m_replyHandOver->stop();
        m_replyHandOver.reset();
    }
    m_listenerError.reset();
}

void QLabManager::sendHandshake()
{
    ++m_handshakeAttempts;
    const quint16 replyPort = mainLink().m_replyPort;
    if (m_handshakeAttempts == 1 && replyPort != defaultReplyPort)
        logLine(QStringLiteral("WARN"),
                QStringLiteral("Reply port is set to ") + QString::number(replyPort)
                    + QStringLiteral(". QLab 5.5 refuses /udpReplyPort and replies to 53001, so replies will be missed."),
                true);
    // The reply port goes out ahead of the question whose answer should come there. UDP does not
    // report a loss, so handshakeTick sends the pair again while the link is not connected.
    send(oscIntMessage(QStringLiteral("/udpReplyPort"), replyPort));
    sendAddress(QStringLiteral("/workspaces"));
    logLine(QStringLiteral("INFO"), QStringLiteral("Handshake sent to ") + m_host + QLatin1Char(':') + QString::number(m_qlabPort)
                                        + QStringLiteral(" (attempt ") + QString::number(m_handshakeAttempts)
                                        + QStringLiteral("), awaiting /reply/workspaces on ") + QString::number(replyPort));
}

void QLabManager::startHandshakeTimer()
{
    m_handshakeTimer = std::make_unique<Timer>(m_scheduler);
    QPointer<QLabManager> weak(this);
    m_handshakeTimer->scheduleRepeating(handshakeInterval, [weak] {
        if (weak)
            weak->handshakeTick();
    });
}

void QLabManager::handshakeTick()
{
    // Ends the retries once the link is connected, switched off, refused or without a working
    // reply listener. A later ready state starts the timer again.
    if (!m_enabled || m_isConnected || m_authFailed || mainLink().m_listenerError) {
        // A Timer may go inside its own handler: its state outlives the call.
        m_handshakeTimer.reset();
        return;
    }
    // Each socket gets four tries: the ready state sends attempt 1, ticks send 2, 3 and 4, the
    // next tick reopens, and the new ready state sends 5. The test for less than 1 is needed
    // because 0 % 4 is also 0.
    if (m_handshakeAttempts < 1 || m_handshakeAttempts % 4 != 0) {
        sendHandshake();
        return;
    }
    logLine(QStringLiteral("INFO"), QStringLiteral("No reply after ") + QString::number(m_handshakeAttempts)
                                        + QStringLiteral(" attempts, reopening the send socket"));
    openSendConnection();
}

void QLabManager::startKeepAliveTimer()
{
    m_keepAliveTimer = std::make_unique<Timer>(m_scheduler);
    QPointer<QLabManager> weak(this);
    m_keepAliveTimer->scheduleRepeating(keepAliveInterval, [weak] {
        if (weak)
            weak->keepAliveTick();
    });
}

void QLabManager::keepAliveTick()
{
    // The timer starts with the socket, before the link is connected, so early ticks do nothing.
    if (!m_isConnected)
        return;
    // UDP may lose a request, so the reply port and the whole set of subscriptions are sent again
    // each time.
    send(oscIntMessage(QStringLiteral("/udpReplyPort"), mainLink().m_replyPort));
    subscribeToEvents();
}

}  // namespace corvallet
