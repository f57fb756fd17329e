// The routing of OSCManager: each received message decoded, dropped as fader
// chatter, or handed to the remote control (OSCControlParser, the
// rate-limited remote-control log, commandReceived) or the console cue reader.
// Main thread.

#include "osc/OSCManager.h"

#include "log/AppLog.h"
#include "osc/KnownTargetsStore.h"
#include "osc/OSCControlParser.h"
#include "osc/OSCMessageView.h"

#include <utility>

namespace corvallet {

bool OSCManager::handleControlMessage(const QString& address, const QList<OSCArgument>& arguments,
                                      const QString& messageText, bool logUnrecognised)
{
    return handleControlCommand(parseControlCommand(address, arguments), messageText, logUnrecognised);
}

bool OSCManager::handleControlCommand(const std::optional<OSCControlCommand>& command, const QString& messageText,
                                      bool logUnrecognised)
{
    if (command) {
        logControl(messageText + QStringLiteral(" \u2192 ") + command->description());
        emit commandReceived(*command);
        return true;
    }
    if (logUnrecognised)
        logControl(messageText
                   + QStringLiteral(" \u2192 not a Corvallet command, or a value it needs (such as a department) was "
                                    "not recognised; ignored"));
    return false;
}

void OSCManager::logControl(const QString& text)
{
    const auto write = [this](const QString& line) {
        if (m_controlLog)
            m_controlLog(line);
        else
            applog::info(QStringLiteral("osc"), line);
    };
    // The text is cut to its own limit (the "…" beyond it), the prefix kept.
    const QString line = LogRateLimiter::singleLine(text);
    const QString cut = line.size() > controlLogLineLimit ? line.left(controlLogLineLimit) + QStringLiteral("\u2026")
                                                          : line;
    m_controlLogLimiter.log(QStringLiteral("control"), QStringLiteral("control: ") + cut, write);
}

void OSCManager::logIncoming(ListenerKind kind, const QString& message)
{
    m_incomingLog.log(text(kind) + QStringLiteral(" input: IN lines"), QStringLiteral("IN ") + message,
                      [](const QString& line) { applog::info(QStringLiteral("osc"), line); });
}

void OSCManager::handleMessage(ListenerKind kind, const QByteArray& data, const QString& senderHost,
                               std::optional<std::chrono::nanoseconds> arrivedAt)
{
    const auto view = OSCMessageView::decode(data);
    // Console fader chatter arrives many times a second and is dropped by
    // the routing unread; it is recognised in place so it costs no copies.
    // A message handler sees every message, chatter included.
    if (view && !m_messageHandler && isFaderChatter(*view))
        return;
    handleReadMessage(kind, data, view ? std::optional<OSCRoutedMessage>(view->toPacket()) : std::nullopt, senderHost,
                      arrivedAt);
}

void OSCManager::handleReadMessage(ListenerKind kind, const QByteArray& data, const std::optional<OSCPacket>& message,
                                   const QString& senderHost, std::optional<std::chrono::nanoseconds> arrivedAt)
{
    handleReadMessage(kind, data, message ? std::optional<OSCRoutedMessage>(*message) : std::nullopt, senderHost,
                      arrivedAt);
}

bool OSCManager::readsAsConsoleCue(const OSCRoutedMessage& message)
{
    // As dispatchMessage routes a cue input's message.
    return !message.faderChatter && !message.noteAddress && !message.command;
}

std::any OSCManager::readEarly(const std::optional<OSCRoutedMessage>& message, std::chrono::nanoseconds arrivedAt)
{
    if (!message || !readsAsConsoleCue(*message))
        return {};
    std::shared_ptr<const CueTaker> taker;
    {
        const std::lock_guard hold(m_sharedLock);
        taker = m_cueTaker;
    }
    if (!taker)
        return {};
    EarlyCues early;
    early.collected = m_cueReader->readCollected(message->packet.address, message->packet.arguments);
    const std::optional<std::chrono::nanoseconds> arrival =
        arrivedAt > std::chrono::nanoseconds(0) ? std::optional(arrivedAt) : std::nullopt;
    for (const LXCue& cue : early.collected.cues)
        early.taken.push_back((*taker)(cue, arrival));
    return early;
}

void OSCManager::deliverEarly(const EarlyCues& early)
{
    m_cueReader->deliver(early.collected);
    for (size_t i = 0; i < early.collected.cues.size(); ++i) {
        struct TakenScope {
            const std::any*& slot;
            ~TakenScope() { slot = nullptr; }
        } scope{m_cueTaken};
        m_cueTaken = &early.taken[i];
        emit cueReceived(early.collected.cues[i]);
    }
}

void OSCManager::handleReadMessage(ListenerKind kind, const QByteArray& data,
                                   const std::optional<OSCRoutedMessage>& message, const QString& senderHost,
                                   std::optional<std::chrono::nanoseconds> arrivedAt, const std::any& early)
{
    if (!message) {
        m_dropLog.log(text(kind) + QStringLiteral(" input: datagrams that are not OSC messages"),
                      text(kind) + QStringLiteral(" input dropped a datagram of ") + QString::number(data.size())
                          + QStringLiteral(" bytes from ") + senderHost
                          + QStringLiteral(": not an OSC message (address unreadable)"),
                      [](const QString& line) { applog::warn(QStringLiteral("osc"), line); });
        return;
    }
    if (!m_messageHandler && message->faderChatter)
        return;
    // Restored on the way out, so a message routed from inside another
    // keeps its own arrival.
    struct ArrivalScope {
        std::optional<std::chrono::nanoseconds>& slot;
        std::optional<std::chrono::nanoseconds> saved;
        ~ArrivalScope() { slot = saved; }
    } scope{m_messageArrival, std::exchange(m_messageArrival, arrivedAt)};
    struct EarlyScope {
        const EarlyCues*& slot;
        const EarlyCues* saved;
        ~EarlyScope() { slot = saved; }
    } earlyScope{m_early, std::exchange(m_early, std::any_cast<EarlyCues>(&early))};
    if (m_messageHandler)
        m_messageHandler(kind, message->packet, senderHost);
    dispatchMessage(kind, *message);
}

void OSCManager::announceLastMessages()
{
    if (std::exchange(m_lastMessagesAnnouncePending, true))
        return;
    m_scheduler.post([weak = std::weak_ptr<bool>(m_alive), this] {
        if (!weak.lock())
            return;
        m_lastMessagesAnnouncePending = false;
        emit lastMessagesChanged();
    });
}

void OSCManager::dispatchMessage(ListenerKind kind, const OSCRoutedMessage& routed)
{
    if (routed.faderChatter)
        return;
    const OSCPacket& message = routed.packet;
    const QString& text = routed.text;
    if (routed.noteAddress) {
        logIncoming(kind, text);
        handleControlCommand(routed.command, text, kind == ListenerKind::control);
        return;
    }
    if (kind == ListenerKind::control) {
        m_lastControlMessage = text;
        m_lastControlMessageTime = QDateTime::currentDateTimeUtc();
        announceLastMessages();
        handleControlCommand(routed.command, text, true);
        return;
    }
    m_lastCueMessage = text;
    m_lastCueMessageTime = QDateTime::currentDateTimeUtc();
    announceLastMessages();
    logIncoming(kind, text);
    if (handleControlCommand(routed.command, text, false))
        return;
    if (m_lastSenderHost && m_knownTargets)
        m_knownTargets->record(*m_lastSenderHost, message.address.startsWith(QStringLiteral("/eos"))
                                                      ? KnownTargetKind::eos
                                                      : KnownTargetKind::ma3);
    // Read on the cue queue already (its cues in the take): handed on.
    if (const EarlyCues* early = std::exchange(m_early, nullptr)) {
        deliverEarly(*early);
        return;
    }
    handleConsoleCueMessage(message.address, message.arguments);
}

}  // namespace corvallet
