// The routing of OSCManager: each received message decoded, dropped as fader
// chatter, or handed to the remote control (OSCControlParser, the
// rate-limited remote-control log, commandReceived) or the console cue reader.
// Main thread.

#include "osc/OSCManager.h"

#include "foundation/Clock.h"
#include "log/AppLog.h"
#include "osc/KnownTargetsStore.h"
#include "osc/OSCControlParser.h"
#include "osc/OSCMessageView.h"
#include "platform/net/HostKey.h"

#include <algorithm>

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

namespace {

// An ASCII address into `into`, its room used again where it is its own.
void assignAscii(std::string_view address, QString& into)
{
    const auto size = qsizetype(address.size());
    if (!into.isDetached() || into.capacity() < size) {
        into = QString::fromLatin1(address.data(), size);
        return;
    }
    into.resize(size);
    QChar* out = into.data();
    for (qsizetype i = 0; i < size; ++i)
        out[i] = QLatin1Char(address[std::size_t(i)]);
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

OSCInput::EarlyRead OSCManager::readEarly(const OSCMessageView& view, const QString& host,
                                          std::chrono::nanoseconds arrivedAt, std::any& answer)
{
    const Taker* taker = m_cueTaker.load(std::memory_order_acquire);
    if (!taker || OSCRoutedMessage::isFaderChatter(view))
        return OSCInput::EarlyRead::none;
    const std::lock_guard hold(m_earlyLock);
    // An ASCII address that can ask for no command (a console's) is read
    // as its routing would without working the message out; any other is
    // worked out whole.
    std::optional<OSCRoutedMessage> whole;
    const std::string_view address = view.address();
    if (isAscii(address)) {
        assignAscii(address, m_earlyAddress);
        if (OSCControlParser::addressMayAskForCommand(m_earlyAddress))
            whole.emplace(view.toPacket());
        else if (OSCRoutedMessage::isNoteAddressIgnoringCase(m_earlyAddress))
            return OSCInput::EarlyRead::none;
    } else {
        whole.emplace(view.toPacket());
    }
    if (whole && !readsAsConsoleCue(*whole))
        return OSCInput::EarlyRead::none;
    if (!whole) {
        m_earlyArguments.clear();
        for (const OSCArgumentView& argument : view.arguments()) {
            const std::string_view text = argument.stringValue();
            if (argument.kind() == OSCArgument::Kind::string && !m_textRoom.empty() && isAscii(text)
                && qsizetype(text.size()) <= m_textRoom.back().capacity()) {
                QString made = std::move(m_textRoom.back());
                m_textRoom.pop_back();
                assignAscii(text, made);
                m_earlyArguments.append(OSCArgument::string(std::move(made)));
            } else {
                m_earlyArguments.append(argument.toOwned());
            }
        }
    }
    EarlyCues* early = std::any_cast<EarlyCues>(&answer);
    if (!early)
        early = &answer.emplace<EarlyCues>();
    // While a desk is known (its address set, else
    // a place it earned), what its cues are read as is said by its own
    // messages only: another's cues are read, and change nothing of it.
    const UdpHostBudget::Standing standing = m_takeCues.standing(host);
    early->fromDesk = standing.listed;
    const bool tellsConsole = standing.tellsDesks;
    m_cueReader->readCollected(whole ? whole->packet.address : m_earlyAddress,
                               whole ? whole->packet.arguments : m_earlyArguments, early->collected, tellsConsole);
    const std::optional<std::chrono::nanoseconds> arrival =
        arrivedAt > std::chrono::nanoseconds(0) ? std::optional(arrivedAt) : std::nullopt;
    // Cues enter the take within their host's share of it, judged before
    // they are stamped (the desk's without bound).
    if (!early->collected.cues.empty()
        && m_takeCues.judge(host, arrival.value_or(monotonicNow()), takeCueCost(view.size()))
               == UdpHostBudget::Verdict::refused) {
        // What was read stays in the answer's room, for the next message.
        m_earlyArguments.clear();
        return OSCInput::EarlyRead::refused;
    }
    if (early->taken.size() < early->collected.cues.size())
        early->taken.resize(early->collected.cues.size());
    for (std::size_t i = 0; i < early->collected.cues.size(); ++i)
        taker->take(early->collected.cues[i], arrival, early->taken[i]);
    // Let go of while the cues still hold what they kept of it, so the
    // last of it goes where they go (the main thread).
    m_earlyArguments.clear();
    return early->collected.cues.empty() ? OSCInput::EarlyRead::read : OSCInput::EarlyRead::taken;
}

void OSCManager::earlyAnswerTaken(std::any& answer)
{
    EarlyCues* early = std::any_cast<EarlyCues>(&answer);
    if (!early)
        return;
    const Taker* taker = m_cueTaker.load(std::memory_order_acquire);
    if (taker && taker->taken)
        for (std::size_t i = 0; i < std::min(early->taken.size(), early->collected.cues.size()); ++i)
            taker->taken(early->taken[i]);
    early->collected.clear();
}

void OSCManager::topUpTextRoom()
{
    // The texts the reader used up are made again here, outside the lock
    // the reader takes (the heap may keep this thread waiting).
    std::size_t missing = 0;
    {
        const std::lock_guard hold(m_earlyLock);
        missing = kTextRoom - std::min(kTextRoom, m_textRoom.size());
    }
    if (missing == 0)
        return;
    std::vector<QString> made(missing);
    for (QString& text : made)
        text.reserve(kTextRoomCharacters);
    const std::lock_guard hold(m_earlyLock);
    if (m_textRoom.capacity() < kTextRoom)
        m_textRoom.reserve(kTextRoom);
    for (QString& text : made)
        if (m_textRoom.size() < kTextRoom)
            m_textRoom.push_back(std::move(text));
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
    struct SenderScope {
        QString& slot;
        QString saved;
        ~SenderScope() { slot = saved; }
    } senderScope{m_messageSender, std::exchange(m_messageSender, senderHost)};
    struct EarlyScope {
        const EarlyCues*& slot;
        const EarlyCues* saved;
        ~EarlyScope() { slot = saved; }
    } earlyScope{m_early, std::exchange(m_early, std::any_cast<EarlyCues>(&early))};
    if (m_messageHandler)
        m_messageHandler(kind, message->packet, senderHost);
    // A Record or Stop tells the take's desk before it is acted on.
    if (message->command && !message->faderChatter
        && (message->command->kind == OSCControlCommand::Case::record
            || message->command->kind == OSCControlCommand::Case::stop))
        noteTransport(message->command->kind, senderHost);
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
    // A console is listed as seen once its cues are expected (configured,
    // or it holds a desk's place it earned): a flooding crowd's addresses
    // never are. The list only offers hosts to choose; it makes none a desk.
    // Whether it is known was found on the reader with the message, else
    // read from what the budget published (the main thread waits for no
    // judging).
    const auto fromDesk = [&] {
        return m_early ? m_early->fromDesk : m_takeCues.isListed(senderShareKey(*m_lastSenderHost));
    };
    if (m_lastSenderHost && m_knownTargets && fromDesk())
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
