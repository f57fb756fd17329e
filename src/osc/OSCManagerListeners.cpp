// The receiving side of OSCManager: binding with back-off, the watchdog,
// per-sender bookkeeping, and one-datagram sending.

#include "osc/OSCManager.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "log/AppLog.h"
#include "osc/OSCMessageView.h"
#include "platform/net/HostDatagramSender.h"
#include "platform/net/UdpPortHub.h"

#include <algorithm>
#include <cerrno>

namespace corvallet {

namespace {

// Waits before a bind, indexed by rebindAttempt: 0 gives 350 ms, 1 gives 1000, 2 gives 2000, and 3
// or more stays at 5000. A change in length needs the clamp in restartListener changed too.
constexpr int kRebindBackoffMS[] = {350, 1000, 2000, 5000};

void warnOSC(const QString& line)
{
    applog::warn(QStringLiteral("osc"), line);
}

}  // namespace

QString OSCManager::Connection::endpointText() const
{
    return host + QLatin1Char(':') + QString::number(port);
}

bool OSCManager::isEnabled(ListenerKind kind) const
{
    return kind == ListenerKind::cue ? m_cueInputEnabled : m_remoteControlEnabled;
}

std::uint16_t OSCManager::configuredPort(ListenerKind kind) const
{
    return kind == ListenerKind::cue ? m_cueInputPort : m_remoteControlPort;
}

PortRegistry::Owner OSCManager::owner(ListenerKind kind) const
{
    return kind == ListenerKind::cue ? PortRegistry::Owner::oscCueInput : PortRegistry::Owner::oscRemoteControl;
}

std::uint16_t OSCManager::boundPort(ListenerKind kind) const
{
    // Reads 0 while the input is not listening, whatever port is configured.
    return input(kind).listening ? input(kind).boundPort : 0;
}

int OSCManager::connectionCount(ListenerKind kind) const
{
    return int(input(kind).connections.size());
}

bool OSCManager::isRebindPending(ListenerKind kind) const
{
    return input(kind).rebindWork.isPending();
}

int OSCManager::rebindAttempt(ListenerKind kind) const
{
    return input(kind).rebindAttempt;
}

// Nothing is bound when this returns: each enabled input gets its bind scheduled 350 ms ahead, and
// a disabled one is just stopped.
void OSCManager::start()
{
    restartCueListener(true);
    restartControlListener(true);
    if (!m_portWatchdog)
        m_portWatchdog = std::make_unique<Timer>(m_scheduler);
    // The weak pointer to m_alive turns a tick that fires after the manager is gone into a no-op;
    // it is tested before any member is touched.
    m_portWatchdog->scheduleRepeating(watchdogInterval, [weak = std::weak_ptr<bool>(m_alive), this] {
        if (weak.lock())
            portWatchdogTick();
    });
}

void OSCManager::restartCueListener(bool resetAttempts)
{
    restartListener(ListenerKind::cue, resetAttempts);
}

void OSCManager::restartControlListener(bool resetAttempts)
{
    restartListener(ListenerKind::control, resetAttempts);
}

void OSCManager::stopCueInput()
{
    stopInput(ListenerKind::cue);
}

void OSCManager::stopControlInput()
{
    stopInput(ListenerKind::control);
}

// The one way into a bind. It drops any pending attempt, closes what is open and schedules a fresh
// bind, so calling it repeatedly leaves at most one attempt waiting per input. Passing false for
// resetAttempts keeps the failure count and with it the longer wait.
void OSCManager::restartListener(ListenerKind kind, bool resetAttempts)
{
    Input& in = input(kind);
    in.rebindWork.cancel();
    in.rebindWork = DelayedWork();
    if (resetAttempts)
        in.rebindAttempt = 0;
    // Stopping comes before the enabled check, so a restart of an input that was just switched off
    // closes it and leaves it closed.
    stopInput(kind);
    if (!isEnabled(kind))
        return;
    const int delay = kRebindBackoffMS[std::min(3, in.rebindAttempt)];
    // Enabled state and port are read when the work runs, not when it is scheduled, so a setting
    // changed during the wait is honoured.
    in.rebindWork = m_scheduler.schedule(std::chrono::milliseconds(delay), [weak = std::weak_ptr<bool>(m_alive), this, kind] {
        if (!weak.lock())
            return;
        Input& target = input(kind);
        // Cleared before binding, because a failing bind stores the next attempt in this same
        // field; clearing afterwards would throw that attempt away.
        target.rebindWork = DelayedWork();
        if (isEnabled(kind))
            bindListener(kind, configuredPort(kind));
    });
}

// Can be called on an input that is already stopped: nothing is then logged for connections, and
// the setters emit no signal for unchanged values. It also blanks the status message, so a caller
// with a message to show must set it after this returns.
void OSCManager::stopInput(ListenerKind kind)
{
    Input& in = input(kind);
    // Taken out of the input before logging, so the connection list is already empty while the
    // closing lines are written.
    const auto connections = std::exchange(in.connections, {});
    for (const auto& c : connections)
        logConnection(kind,
                      text(kind) + QStringLiteral(" connection from ") + c->endpointText() + QStringLiteral(" closed"));
    // Dropping the listener also makes receiveDatagram ignore datagrams that were posted to the
    // main thread but not yet handled.
    if (in.listener) {
        in.listener->cancel();
        in.listener.reset();
    }
    setListening(kind, false);
    setStatusMessage(kind, QString());
    in.boundPort = 0;
    m_ports.release(owner(kind));
}

void OSCManager::bindListener(ListenerKind kind, std::uint16_t port)
{
    Input& in = input(kind);
    UdpSubscriptionRequest request;
    request.port = port;
    // The datagram is captured by value for the main thread, since the reference need not outlast
    // this call. Whether the manager still exists is checked there, just before it is used.
    auto handler = [weak = std::weak_ptr<bool>(m_alive), this, kind](const UdpDatagram& datagram) {
        // On the input's queue: only hand over to the main thread.
        runOnMain([weak, this, kind, datagram] {
            if (weak.lock())
                receiveDatagram(kind, datagram);
        });
    };
    auto subscription = UdpPortHub::shared().subscribe(request, *in.queue, std::move(handler));
    // Both failure paths count the attempt and schedule a retry; they differ in that
    // listenerFailed also reports to analytics.
    if (!subscription) {
        // The socket could not even be made: the creation failed. A socket
        // that cannot bind is the listener's failed state.
        if (subscription.error().message.startsWith(QStringLiteral("socket()")))
            listenerCreationFailed(kind, port, subscription.error());
        else
            listenerFailed(kind, port, subscription.error());
        return;
    }
    // Stored before listenerReady runs, as an input without a listener discards what it receives.
    // The port passed on is the one the subscription reports, not the one requested.
    in.listener = std::make_unique<UdpSubscription>(std::move(*subscription));
    listenerReady(kind, in.listener->port());
}

void OSCManager::listenerReady(ListenerKind kind, std::uint16_t port)
{
    Input& in = input(kind);
    in.boundPort = port;
    setListening(kind, true);
    setStatusMessage(kind, QString());
    // A working bind ends the back-off, so a later failure starts counting from 1 again.
    in.rebindAttempt = 0;
    applog::info(QStringLiteral("osc"), text(kind) + QStringLiteral(" listener ready on ") + QString::number(port));
    m_ports.claim(owner(kind), PortRegistry::Proto::udp, port);
}

// Records the failure, then leaves closing and retrying to restartListener. The order matters at
// the end: count, restart, status text.
void OSCManager::listenerFailed(ListenerKind kind, std::uint16_t port, const Error& error)
{
    Input& in = input(kind);
    applog::error(QStringLiteral("osc"),
                  text(kind) + QStringLiteral(" listener FAILED on ") + QString::number(port) + QStringLiteral(": ")
                      + error.message + QStringLiteral(", cancelling and rebinding"),
                  true);
    if (m_analytics) {
        m_analytics(QStringLiteral("listener_failed"),
                    QVariantMap{{QStringLiteral("kind"), text(kind)},
                                {QStringLiteral("port"), int(port)},
                                {QStringLiteral("in_use"), isAddressInUse(error)}});
    }
    setListening(kind, false);
    m_ports.release(owner(kind));
    if (in.listener) {
        in.listener->cancel();
        in.listener.reset();
    }
    // Raised before the restart, which picks its wait from it. From 0, the first failure waits
    // 1000 ms, the second 2000, the third and later ones 5000.
    in.rebindAttempt += 1;
    restartListener(kind, false);
    // Set last, because the restart goes through stopInput, which clears the status message.
    setStatusMessage(kind, listenerStatusText(port, error));
}

// No subscription exists on this path, so there is no listener to cancel here. Counting and
// retrying follow the same back-off as listenerFailed.
void OSCManager::listenerCreationFailed(ListenerKind kind, std::uint16_t port, const Error& error)
{
    Input& in = input(kind);
    setListening(kind, false);
    applog::error(QStringLiteral("osc"),
                  text(kind) + QStringLiteral(" listener error on ") + QString::number(port) + QStringLiteral(": ")
                      + error.message,
                  true);
    in.rebindAttempt += 1;
    restartListener(kind, false);
    // After the restart for the same reason as in listenerFailed: set earlier, it would be wiped.
    setStatusMessage(kind, listenerStatusText(port, error));
}

bool OSCManager::isAddressInUse(const Error& error)
{
    // The error code is compared as an errno value.
    return error.code == EADDRINUSE;
}

QString OSCManager::listenerStatusText(std::uint16_t port, const Error& error)
{
    if (isAddressInUse(error))
        return QStringLiteral("Port ") + QString::number(port) + QStringLiteral(" is already in use.");
    return QStringLiteral("Couldn't listen on port ") + QString::number(port) + QLatin1Char('.');
}

// Emits on a real change, and after the new value is stored, so a slot that reads the state back
// sees the new one.
void OSCManager::setListening(ListenerKind kind, bool listening)
{
    Input& in = input(kind);
    if (in.listening == listening)
        return;
    in.listening = listening;
    if (kind == ListenerKind::cue)
        emit cueInputListeningChanged();
    else
        emit remoteControlListeningChanged();
}

// Both inputs share one signal, so a receiver has to read both messages to learn which changed.
void OSCManager::setStatusMessage(ListenerKind kind, const QString& text)
{
    Input& in = input(kind);
    if (in.statusMessage == text)
        return;
    in.statusMessage = text;
    emit statusMessagesChanged();
}

// Picks up an input that is enabled but neither listening nor waiting for a bind. An input in
// back-off has work pending and is left alone, so the watchdog does not shorten its wait.
void OSCManager::portWatchdogTick()
{
    if (m_cueInputEnabled && !m_cue.listening && !m_cue.rebindWork.isPending()) {
        applog::warn(QStringLiteral("osc"),
                     QStringLiteral("Cue input not listening on ") + QString::number(m_cueInputPort)
                         + QStringLiteral(", watchdog rebinding"),
                     true);
        // True puts the failure count back to 0, so this bind comes after 350 ms. The status text
        // follows the call because the restart clears it.
        restartCueListener(true);
        setStatusMessage(ListenerKind::cue, QStringLiteral("OSC-in port ") + QString::number(m_cueInputPort)
                                                + QStringLiteral(" unavailable, retrying\u2026"));
    }
    if (m_remoteControlEnabled && !m_control.listening && !m_control.rebindWork.isPending()) {
        applog::warn(QStringLiteral("osc"),
                     QStringLiteral("Remote control not listening on ") + QString::number(m_remoteControlPort)
                         + QStringLiteral(", watchdog rebinding"),
                     true);
        restartControlListener(true);
        setStatusMessage(ListenerKind::control, QStringLiteral("OSC control port ")
                                                    + QString::number(m_remoteControlPort)
                                                    + QStringLiteral(" unavailable, retrying\u2026"));
    }
}

// Finds or creates the sender's connection, refreshes its time, then passes a whole, non-empty
// payload on. Truncated and empty datagrams still count as a sign of life from their sender.
void OSCManager::receiveDatagram(ListenerKind kind, const UdpDatagram& datagram)
{
    Input& in = input(kind);
    // A datagram that was already on its way when the input stopped.
    if (!in.listener)
        return;
    const auto now = m_scheduler.clock().now();
    // A sender is its address and source port together, so two programs on one host sending from
    // different ports count as two connections.
    auto it = std::find_if(in.connections.begin(), in.connections.end(), [&](const auto& c) {
        return c->host == datagram.senderAddress && c->port == datagram.senderPort;
    });
    std::shared_ptr<Connection> connection;
    if (it == in.connections.end()) {
        // A new sender: accepted as a connection of its own.
        connection = std::make_shared<Connection>();
        connection->host = datagram.senderAddress;
        connection->port = datagram.senderPort;
        // Set before reaping, so the newcomer is neither idle nor the longest silent and keeps its
        // place when others are closed.
        connection->lastSeen = now;
        in.connections.append(connection);
        // Reaping is prompted by a new sender. Between new senders, a connection past the idle
        // limit stays in the list and in connectionCount.
        reapConnections(kind);
    } else {
        connection = *it;
    }
    // Control senders are left out, so a remote control does not show up as the detected console.
    if (kind == ListenerKind::cue)
        noteSender(datagram.senderAddress);
    connection->lastSeen = now;

    if (datagram.truncated) {
        const QString limit = QString::number(UdpPortHub::receiveBufferSize);
        // The first text leaves the sender out and the second names it, so overlong datagrams from
        // many senders fall under one entry per input.
        m_dropLog.log(text(kind) + QStringLiteral(" input: datagrams longer than ") + limit + QStringLiteral(" bytes"),
                      text(kind) + QStringLiteral(" datagram from ") + connection->endpointText()
                          + QStringLiteral(" is longer than ") + limit + QStringLiteral(" bytes, dropped"),
                      warnOSC);
        return;
    }
    if (!datagram.payload.isEmpty())
        handleMessage(kind, datagram.payload, datagram.senderAddress);
}

// Unreadable data is logged and dropped here; the rest reaches the handler, if one is set, and
// then the routing.
void OSCManager::handleMessage(ListenerKind kind, const QByteArray& data, const QString& senderHost)
{
    const auto view = OSCMessageView::decode(data);
    if (!view) {
        m_dropLog.log(text(kind) + QStringLiteral(" input: datagrams that are not OSC messages"),
                      text(kind) + QStringLiteral(" input dropped a datagram of ") + QString::number(data.size())
                          + QStringLiteral(" bytes from ") + senderHost
                          + QStringLiteral(": not an OSC message (address unreadable)"),
                      warnOSC);
        return;
    }
    // Console fader chatter arrives many times a second and is dropped by
    // the routing unread; it is recognised in place so it costs no copies.
    // A message handler sees every message, chatter included.
    if (!m_messageHandler && isFaderChatter(*view))
        return;
    // The owned copy is made once the chatter is out of the way; the handler and the routing share
    // it.
    const OSCPacket message = view->toPacket();
    if (m_messageHandler)
        m_messageHandler(kind, message, senderHost);
    dispatchMessage(kind, message);
}

// Loopback and empty hosts are ignored, so a program on this machine does not replace a detected
// console. The signal goes out when the host differs from the one before, not per datagram.
void OSCManager::noteSender(const QString& host)
{
    if (host.isEmpty() || host == QStringLiteral("::1") || host == QStringLiteral("127.0.0.1"))
        return;
    m_lastSenderHost = host;
    if (m_detectedConsoleHost != host) {
        m_detectedConsoleHost = host;
        emit detectedConsoleHostChanged();
    }
}

// Closes by two rules: first whoever has been silent longer than connectionIdleLimit, then, if
// more than maxConnectionsPerKind remain, the longest silent of those until the limit is met.
void OSCManager::reapConnections(ListenerKind kind)
{
    Input& in = input(kind);
    const auto now = m_scheduler.clock().now();
    QList<std::shared_ptr<Connection>> marked;
    QList<std::shared_ptr<Connection>> unmarked;
    for (const auto& c : in.connections) {
        // Silence of exactly the limit still counts as open.
        if (now - c->lastSeen > connectionIdleLimit)
            marked.append(c);
        else
            unmarked.append(c);
    }
    if (unmarked.size() > maxConnectionsPerKind) {
        // Oldest first, so the excess is cut from the front: three over the limit closes the three
        // longest silent. The stable sort lets senders with equal times go in order of arrival.
        std::stable_sort(unmarked.begin(), unmarked.end(),
                         [](const auto& a, const auto& b) { return a->lastSeen < b->lastSeen; });
        for (qsizetype i = 0; i < unmarked.size() - maxConnectionsPerKind; ++i)
            marked.append(unmarked.at(i));
    }
    if (marked.isEmpty())
        return;
    // The count first, so a window that cuts the list short still says it;
    // then each sender in list order, as they arrived.
    const QList<std::shared_ptr<Connection>> closing = [&] {
        QList<std::shared_ptr<Connection>> list;
        for (const auto& c : in.connections) {
            if (marked.contains(c))
                list.append(c);
        }
        return list;
    }();
    // Nothing has been removed yet, so the open count is worked out by subtraction: 10 connections
    // with 3 closing reports 7 open.
    logConnection(kind, QStringLiteral("Reaped ") + QString::number(closing.size()) + QStringLiteral(" idle ")
                            + text(kind) + QStringLiteral(" connection(s); ")
                            + QString::number(in.connections.size() - closing.size()) + QStringLiteral(" open"));
    // Walks its own list, since closeConnection removes entries from in.connections.
    for (const auto& c : closing)
        closeConnection(kind, c);
}

void OSCManager::closeConnection(ListenerKind kind, const std::shared_ptr<Connection>& connection)
{
    Input& in = input(kind);
    // Matches the same connection object, not an equal endpoint. Closing one that is no longer
    // listed does nothing and logs nothing.
    if (in.connections.removeAll(connection) > 0)
        logConnection(kind, text(kind) + QStringLiteral(" connection from ") + connection->endpointText()
                                + QStringLiteral(" closed"));
}

// A sender that changes its source port with every datagram opens and reaps
// a connection each time: these lines share the remote control's rate.
void OSCManager::logConnection(ListenerKind kind, const QString& line)
{
    // The first text is the same for all senders of an input, so opening a new source port does
    // not get a sender a fresh allowance.
    m_connectionLog.log(text(kind) + QStringLiteral(" input: connection lines"), line,
                        [](const QString& l) { applog::info(QStringLiteral("osc"), l); });
}

// State feedback goes out through here as well, so with a feedback port of 0 its messages are
// dropped without a log line.
void OSCManager::sendDatagram(const QByteArray& datagram, const QString& host, std::uint16_t port)
{
    // Port 0 names no receiver; refused before anything is made.
    if (port == 0 || datagram.isEmpty())
        return;
    m_sender->send(datagram, host, port);
}

}  // namespace corvallet
